// mov in all its forms and jmp through memory, through the real binary: for each
// source line the exact bytes, what objdump reads back from them, and (where its
// encoding is the same) what NASM makes of the same instruction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

struct Row {
    const char *source;  // one statement
    const char *bytes;   // what it assembles to
    const char *meaning; // the instruction, as the normalised objdump text reads
    const char *nasm;    // the same instruction for NASM (bits 32); "" where NASM encodes it
                         // differently (mov reg,reg as 89 /r, shortest displacements)
};

// The data in front of the code: b (size 1) at 2000h, w (size 2) at 2001h, d (size 4)
// at 2003h and c (a colon label, size 4) at 2007h. org and disp keep the file offsets
// at 0, so the code starts at file offset 7 with address 2007h.
const char *const kPrelude = "org 2000h\n"
                             "disp 2000h\n"
                             "b db 0\n"
                             "w dw 0\n"
                             "d dd 0\n"
                             "c:\n";
constexpr std::uint32_t kPrelude_Size = 7;
constexpr std::uint32_t kCode_Address = 0x2007;

const std::vector<Row> kRows = {
    // register from register: the destination's size class, 8B /r
    {"mov eax, ebx", "8B C3", "mov eax,ebx", ""},
    {"mov ax, bx", "66 8B C3", "mov ax,bx", ""},
    {"mov al, bl", "8A C3", "mov al,bl", ""},
    {"mov esp, ebp", "8B E5", "mov esp,ebp", ""},
    {"mov edi, ecx", "8B F9", "mov edi,ecx", ""},
    {"mov dh, ah", "8A F4", "mov dh,ah", ""},
    {"mov si, sp", "66 8B F4", "mov si,sp", ""},
    {"MOV EDX, ESI", "8B D6", "mov edx,esi", ""},
    // register from immediate: low bits of the value in the register's size
    {"mov ecx, 5", "B9 05 00 00 00", "mov ecx,0x5", "mov ecx, 5"},
    {"mov cx, 1234h", "66 B9 34 12", "mov cx,0x1234", "mov cx, 1234h"},
    {"mov cl, 5", "B1 05", "mov cl,0x5", "mov cl, 5"},
    {"mov al, 0FFh", "B0 FF", "mov al,0xff", "mov al, 0FFh"},
    // negative immediates: the two's complement in the destination's size
    {"mov eax, -1", "B8 FF FF FF FF", "mov eax,0xffffffff", "mov eax, -1"},
    {"mov al, -128", "B0 80", "mov al,0x80", "mov al, -128"},
    {"mov cx, -32768", "66 B9 00 80", "mov cx,0x8000", "mov cx, -32768"},
    {"mov dx, -0FFh", "66 BA 01 FF", "mov dx,0xff01", "mov dx, -0FFh"},
    // a register has no value to negate: the minus before it is skipped as other bytes
    {"mov eax, -ebx", "8B C3", "mov eax,ebx", ""},
    {"mov al, -ah", "8A C4", "mov al,ah", ""},
    {"push -ecx", "51", "push ecx", ""},
    {"add eax, -ecx", "01 C8", "add eax,ecx", ""},
    {"mov dword ptr [ebx], -2", "C7 03 FE FF FF FF", "mov dword ptr [ebx],0xfffffffe",
     "mov dword [ebx], -2"},
    {"mov byte ptr [ebp-1], -1", "C6 45 FF FF", "mov byte ptr [ebp-0x1],0xff",
     "mov byte [ebp-1], -1"},
    {"mov ah, 7", "B4 07", "mov ah,0x7", "mov ah, 7"},
    {"mov edi, 0FFFFFFFFh", "BF FF FF FF FF", "mov edi,0xffffffff", "mov edi, 0FFFFFFFFh"},
    {"mov eax, 100", "B8 64 00 00 00", "mov eax,0x64", "mov eax, 100"},
    // register from absolute memory: A0/A1 for al/ax/eax, else 8A/8B with ModRM 05
    {"mov eax, [1000h]", "A1 00 10 00 00", "mov eax,[0x1000]", "mov eax, [1000h]"},
    {"mov ax, [1000h]", "66 A1 00 10 00 00", "mov ax,[0x1000]", "mov ax, [1000h]"},
    {"mov al, [1000h]", "A0 00 10 00 00", "mov al,[0x1000]", "mov al, [1000h]"},
    {"mov ecx, [1000h]", "8B 0D 00 10 00 00", "mov ecx,dword ptr [0x1000]", "mov ecx, [1000h]"},
    {"mov dx, [1000h]", "66 8B 15 00 10 00 00", "mov dx,word ptr [0x1000]", "mov dx, [1000h]"},
    {"mov bl, [1000h]", "8A 1D 00 10 00 00", "mov bl,byte ptr [0x1000]", "mov bl, [1000h]"},
    {"mov eax, [ 1000h ]", "A1 00 10 00 00", "mov eax,[0x1000]", "mov eax, [1000h]"},
    // absolute memory from register: A2/A3 for al/ax/eax, else 88/89
    {"mov [1000h], eax", "A3 00 10 00 00", "mov [0x1000],eax", "mov [1000h], eax"},
    {"mov [1000h], ax", "66 A3 00 10 00 00", "mov [0x1000],ax", "mov [1000h], ax"},
    {"mov [1000h], al", "A2 00 10 00 00", "mov [0x1000],al", "mov [1000h], al"},
    {"mov [1000h], cl", "88 0D 00 10 00 00", "mov byte ptr [0x1000],cl", "mov [1000h], cl"},
    {"mov [1000h], esi", "89 35 00 10 00 00", "mov dword ptr [0x1000],esi", "mov [1000h], esi"},
    {"mov [1000h], di", "66 89 3D 00 10 00 00", "mov word ptr [0x1000],di", "mov [1000h], di"},
    // absolute memory from immediate: keyword, else 32 bits for a number
    {"mov [1000h], 5", "C7 05 00 10 00 00 05 00 00 00", "mov dword ptr [0x1000],0x5",
     "mov dword [1000h], 5"},
    {"mov word ptr [1000h], 5", "66 C7 05 00 10 00 00 05 00", "mov word ptr [0x1000],0x5",
     "mov word [1000h], 5"},
    {"mov byte ptr [1000h], 5", "C6 05 00 10 00 00 05", "mov byte ptr [0x1000],0x5",
     "mov byte [1000h], 5"},
    // the mov keyword clears the flags of the statement before
    {"mov [1000h], 6", "C7 05 00 10 00 00 06 00 00 00", "mov dword ptr [0x1000],0x6",
     "mov dword [1000h], 6"},
    {"mov byte ptr [1000h], -1", "C6 05 00 10 00 00 FF", "mov byte ptr [0x1000],0xff",
     "mov byte [1000h], -1"},
    {"mov word ptr [1000h], 0FFFFh", "66 C7 05 00 10 00 00 FF FF", "mov word ptr [0x1000],0xffff",
     "mov word [1000h], 0FFFFh"},
    // labels in brackets: the label's size decides for an immediate without a keyword
    {"mov [b], 7", "C6 05 00 20 00 00 07", "mov byte ptr [0x2000],0x7", "mov byte [2000h], 7"},
    {"mov [w], 7", "66 C7 05 01 20 00 00 07 00", "mov word ptr [0x2001],0x7",
     "mov word [2001h], 7"},
    {"mov [d], 7", "C7 05 03 20 00 00 07 00 00 00", "mov dword ptr [0x2003],0x7",
     "mov dword [2003h], 7"},
    {"mov [c], 7", "C7 05 07 20 00 00 07 00 00 00", "mov dword ptr [0x2007],0x7",
     "mov dword [2007h], 7"},
    {"mov dword ptr [b], 7", "C7 05 00 20 00 00 07 00 00 00", "mov dword ptr [0x2000],0x7",
     "mov dword [2000h], 7"},
    {"mov word ptr [d], 7", "66 C7 05 03 20 00 00 07 00", "mov word ptr [0x2003],0x7",
     "mov word [2003h], 7"},
    {"mov byte ptr [c], 7", "C6 05 07 20 00 00 07", "mov byte ptr [0x2007],0x7",
     "mov byte [2007h], 7"},
    {"mov [ w ], 1234h", "66 C7 05 01 20 00 00 34 12", "mov word ptr [0x2001],0x1234",
     "mov word [2001h], 1234h"},
    // with a register the register's size decides, not the label's
    {"mov eax, [b]", "A1 00 20 00 00", "mov eax,[0x2000]", "mov eax, [2000h]"},
    {"mov cl, [d]", "8A 0D 03 20 00 00", "mov cl,byte ptr [0x2003]", "mov cl, [2003h]"},
    {"mov [w], ebx", "89 1D 01 20 00 00", "mov dword ptr [0x2001],ebx", "mov [2001h], ebx"},
    {"mov [d], al", "A2 03 20 00 00", "mov [0x2003],al", "mov [2003h], al"},
    // size keywords: byte beats word beats dword, wherever they stand; ptr changes nothing
    {"mov word byte [1000h], 5", "C6 05 00 10 00 00 05", "mov byte ptr [0x1000],0x5",
     "mov byte [1000h], 5"},
    {"mov byte word [1000h], 5", "C6 05 00 10 00 00 05", "mov byte ptr [0x1000],0x5",
     "mov byte [1000h], 5"},
    {"mov dword word [1000h], 5", "66 C7 05 00 10 00 00 05 00", "mov word ptr [0x1000],0x5",
     "mov word [1000h], 5"},
    {"mov ptr [1000h], 5", "C7 05 00 10 00 00 05 00 00 00", "mov dword ptr [0x1000],0x5",
     "mov dword [1000h], 5"},
    {"mov [1000h], byte 5", "C6 05 00 10 00 00 05", "mov byte ptr [0x1000],0x5",
     "mov byte [1000h], 5"},
    {"mov dword [b], word 5", "66 C7 05 00 20 00 00 05 00", "mov word ptr [0x2000],0x5",
     "mov word [2000h], 5"},
    {"mov dword byte [ebx], 5", "C6 03 05", "mov byte ptr [ebx],0x5", "mov byte [ebx], 5"},
    {"mov [ecx], word 5", "66 C7 01 05 00", "mov word ptr [ecx],0x5", "mov word [ecx], 5"},
    {"mov word dword [ebx+4], 5", "66 C7 43 04 05 00", "mov word ptr [ebx+0x4],0x5",
     "mov word [ebx+4], 5"},
    {"mov BYTE PTR [ecx], 5", "C6 01 05", "mov byte ptr [ecx],0x5", "mov byte [ecx], 5"},
    {"mov dword ptr [eax], bl", "88 18", "mov byte ptr [eax],bl", "mov [eax], bl"},
    {"mov byte ptr [1000h], eax", "A3 00 10 00 00", "mov [0x1000],eax", "mov [1000h], eax"},
    {"mov word ptr eax, [ebx]", "8B 03", "mov eax,dword ptr [ebx]", "mov eax, [ebx]"},
    // register indirect, with the esp (SIB 24) and ebp (mod 01, zero byte) rules
    {"mov eax, [ebx]", "8B 03", "mov eax,dword ptr [ebx]", "mov eax, [ebx]"},
    {"mov eax, [esp]", "8B 04 24", "mov eax,dword ptr [esp]", "mov eax, [esp]"},
    {"mov eax, [ebp]", "8B 45 00", "mov eax,dword ptr [ebp+0x0]", "mov eax, [ebp]"},
    {"mov eax, [ ebx ]", "8B 03", "mov eax,dword ptr [ebx]", "mov eax, [ebx]"},
    {"mov cl, [edi]", "8A 0F", "mov cl,byte ptr [edi]", "mov cl, [edi]"},
    {"mov si, [eax]", "66 8B 30", "mov si,word ptr [eax]", "mov si, [eax]"},
    {"mov al, [ebx]", "8A 03", "mov al,byte ptr [ebx]", "mov al, [ebx]"},
    {"mov [esi], dx", "66 89 16", "mov word ptr [esi],dx", "mov [esi], dx"},
    {"mov [esp], eax", "89 04 24", "mov dword ptr [esp],eax", "mov [esp], eax"},
    {"mov [ebp], cl", "88 4D 00", "mov byte ptr [ebp+0x0],cl", "mov [ebp], cl"},
    {"mov [ecx], 5", "C7 01 05 00 00 00", "mov dword ptr [ecx],0x5", "mov dword [ecx], 5"},
    {"mov byte ptr [ecx], 5", "C6 01 05", "mov byte ptr [ecx],0x5", "mov byte [ecx], 5"},
    {"mov word ptr [ebp], 5", "66 C7 45 00 05 00", "mov word ptr [ebp+0x0],0x5",
     "mov word [ebp], 5"},
    {"mov dword ptr [esp], 5", "C7 04 24 05 00 00 00", "mov dword ptr [esp],0x5",
     "mov dword [esp], 5"},
    // memory expressions, the rows of the ModRM table for mov eax
    {"mov eax, [ebx+4]", "8B 43 04", "mov eax,dword ptr [ebx+0x4]", "mov eax, [ebx+4]"},
    {"mov eax, [ebx+100h]", "8B 83 00 01 00 00", "mov eax,dword ptr [ebx+0x100]",
     "mov eax, [ebx+100h]"},
    {"mov eax, [ebx+80h]", "8B 83 80 00 00 00", "mov eax,dword ptr [ebx+0x80]",
     "mov eax, [ebx+80h]"},
    {"mov eax, [ebp+8]", "8B 45 08", "mov eax,dword ptr [ebp+0x8]", "mov eax, [ebp+8]"},
    {"mov eax, [esp+8]", "8B 44 24 08", "mov eax,dword ptr [esp+0x8]", "mov eax, [esp+8]"},
    {"mov eax, [ebx+esi]", "8B 04 33", "mov eax,dword ptr [ebx+esi*1]", "mov eax, [ebx+esi]"},
    {"mov eax, [ebx+esi*4]", "8B 04 B3", "mov eax,dword ptr [ebx+esi*4]", "mov eax, [ebx+esi*4]"},
    {"mov eax, [ebp+esi*2]", "8B 44 75 00", "mov eax,dword ptr [ebp+esi*2+0x0]",
     "mov eax, [ebp+esi*2]"},
    {"mov eax, [esi*4+10h]", "8B 04 B5 10 00 00 00", "mov eax,dword ptr [esi*4+0x10]",
     "mov eax, [esi*4+10h]"},
    {"mov eax, [ebx+esi*8+10h]", "8B 44 F3 10", "mov eax,dword ptr [ebx+esi*8+0x10]",
     "mov eax, [ebx+esi*8+10h]"},
    {"mov eax, [ebx+esi+1000h]", "8B 84 33 00 10 00 00", "mov eax,dword ptr [ebx+esi*1+0x1000]",
     "mov eax, [ebx+esi+1000h]"},
    // the short displacement rule: 0..7Fh one byte, 80h and above 32 bits
    {"mov eax, [ebx+7Fh]", "8B 43 7F", "mov eax,dword ptr [ebx+0x7f]", "mov eax, [ebx+7Fh]"},
    {"mov eax, [ebx+0FFh]", "8B 83 FF 00 00 00", "mov eax,dword ptr [ebx+0xff]",
     "mov eax, [ebx+0FFh]"},
    {"mov eax, [ebx+0]", "8B 43 00", "mov eax,dword ptr [ebx+0x0]", "mov eax, [byte ebx+0]"},
    {"mov eax, [ebx+0FFFFFFF0h]", "8B 83 F0 FF FF FF", "mov eax,dword ptr [ebx-0x10]", ""},
    {"mov eax, [ebx+esi+7Fh]", "8B 44 33 7F", "mov eax,dword ptr [ebx+esi*1+0x7f]",
     "mov eax, [ebx+esi+7Fh]"},
    {"mov eax, [ebx+esi+80h]", "8B 84 33 80 00 00 00", "mov eax,dword ptr [ebx+esi*1+0x80]",
     "mov eax, [ebx+esi+80h]"},
    // esp and ebp as base, ebp as index
    {"mov eax, [esp+4]", "8B 44 24 04", "mov eax,dword ptr [esp+0x4]", "mov eax, [esp+4]"},
    {"mov eax, [esp+esi]", "8B 04 34", "mov eax,dword ptr [esp+esi*1]", "mov eax, [esp+esi]"},
    {"mov eax, [ebp+esi]", "8B 44 35 00", "mov eax,dword ptr [ebp+esi*1+0x0]",
     "mov eax, [ebp+esi]"},
    {"mov eax, [ebp+esi*4+4]", "8B 44 B5 04", "mov eax,dword ptr [ebp+esi*4+0x4]",
     "mov eax, [ebp+esi*4+4]"},
    {"mov eax, [esp+100h]", "8B 84 24 00 01 00 00", "mov eax,dword ptr [esp+0x100]",
     "mov eax, [esp+100h]"},
    {"mov eax, [ebx+ebp]", "8B 04 2B", "mov eax,dword ptr [ebx+ebp*1]", "mov eax, [ebx+ebp]"},
    {"mov eax, [ebp*2+8]", "8B 04 6D 08 00 00 00", "mov eax,dword ptr [ebp*2+0x8]",
     "mov eax, [nosplit ebp*2+8]"},
    // an esp index without a scale moves into the base
    {"mov eax, [ebx+esp]", "8B 04 1C", "mov eax,dword ptr [esp+ebx*1]", "mov eax, [esp+ebx]"},
    {"mov eax, [ebx+esp+8]", "8B 44 1C 08", "mov eax,dword ptr [esp+ebx*1+0x8]",
     "mov eax, [esp+ebx+8]"},
    // the order of the factors: of two registers without a scale the first is the base
    {"mov eax, [4+ebx]", "8B 43 04", "mov eax,dword ptr [ebx+0x4]", "mov eax, [ebx+4]"},
    {"mov eax, [esi+ebx]", "8B 04 1E", "mov eax,dword ptr [esi+ebx*1]", "mov eax, [esi+ebx]"},
    {"mov eax, [esi+ebx*4]", "8B 04 9E", "mov eax,dword ptr [esi+ebx*4]", "mov eax, [esi+ebx*4]"},
    {"mov eax, [esi*8+ebp]", "8B 44 F5 00", "mov eax,dword ptr [ebp+esi*8+0x0]",
     "mov eax, [ebp+esi*8]"},
    {"mov eax, [4*esi+ebx]", "8B 04 B3", "mov eax,dword ptr [ebx+esi*4]", "mov eax, [ebx+esi*4]"},
    {"mov eax, [10h+4*esi+ebx]", "8B 44 B3 10", "mov eax,dword ptr [ebx+esi*4+0x10]",
     "mov eax, [ebx+esi*4+10h]"},
    {"mov eax, [ebx+10h+esi*4]", "8B 44 B3 10", "mov eax,dword ptr [ebx+esi*4+0x10]",
     "mov eax, [ebx+esi*4+10h]"},
    {"mov eax, [ 10h + ebx + esi * 4 ]", "8B 44 B3 10", "mov eax,dword ptr [ebx+esi*4+0x10]",
     "mov eax, [ebx+esi*4+10h]"},
    {"mov eax, [16+2*edi]", "8B 04 7D 10 00 00 00", "mov eax,dword ptr [edi*2+0x10]",
     "mov eax, [nosplit edi*2+16]"},
    {"MOV EAX, [EBX+ESI*4]", "8B 04 B3", "mov eax,dword ptr [ebx+esi*4]", "mov eax, [ebx+esi*4]"},
    // scales: 1 takes the bits 00; a later scale replaces an earlier one
    {"mov eax, [ebx+esi*1]", "8B 04 33", "mov eax,dword ptr [ebx+esi*1]", "mov eax, [ebx+esi]"},
    // subtracted displacements: -128..-1 in one byte, and the terms summed
    {"mov eax, [ebp-4]", "8B 45 FC", "mov eax,dword ptr [ebp-0x4]", "mov eax, [ebp-4]"},
    {"mov eax, [ebx+esi*4-8]", "8B 44 B3 F8", "mov eax,dword ptr [ebx+esi*4-0x8]",
     "mov eax, [ebx+esi*4-8]"},
    {"mov [esi-0Ch], ecx", "89 4E F4", "mov dword ptr [esi-0xc],ecx", "mov [esi-0Ch], ecx"},
    {"mov eax, [ebx-128]", "8B 43 80", "mov eax,dword ptr [ebx-0x80]", "mov eax, [ebx-128]"},
    {"mov eax, [ebx-129]", "8B 83 7F FF FF FF", "mov eax,dword ptr [ebx-0x81]",
     "mov eax, [ebx-129]"},
    {"mov eax, [ - 8 + ebp ]", "8B 45 F8", "mov eax,dword ptr [ebp-0x8]", "mov eax, [ebp-8]"},
    {"mov eax, [ebx+200-300]", "8B 43 9C", "mov eax,dword ptr [ebx-0x64]", "mov eax, [ebx-100]"},
    {"mov eax, [ebx+8-4]", "8B 43 04", "mov eax,dword ptr [ebx+0x4]", "mov eax, [ebx+4]"},
    {"mov eax, [esp-4]", "8B 44 24 FC", "mov eax,dword ptr [esp-0x4]", "mov eax, [esp-4]"},
    {"mov eax, [esi*4-8]", "8B 04 B5 F8 FF FF FF", "mov eax,dword ptr [esi*4-0x8]",
     "mov eax, [esi*4-8]"},
    {"mov ecx, [-4]", "8B 0D FC FF FF FF", "mov ecx,dword ptr [0xfffffffc]", ""},
    // written without a minus, a large displacement keeps 32 bits
    {"mov eax, [ebx+0FFFFFFFCh]", "8B 83 FC FF FF FF", "mov eax,dword ptr [ebx-0x4]", ""},
    {"mov eax, [ebx+esi*4*2]", "8B 04 73", "mov eax,dword ptr [ebx+esi*2]", "mov eax, [ebx+esi*2]"},
    // an index with a scale alone: no base, a zero 32-bit displacement
    {"mov eax, [esi*4]", "8B 04 B5 00 00 00 00", "mov eax,dword ptr [esi*4+0x0]",
     "mov eax, [esi*4]"},
    {"mov [2*edi], cx", "66 89 0C 7D 00 00 00 00", "mov word ptr [edi*2+0x0],cx",
     "mov [nosplit edi*2], cx"},
    // other registers and directions, and immediates to memory expressions
    {"mov ecx, [ebx+4]", "8B 4B 04", "mov ecx,dword ptr [ebx+0x4]", "mov ecx, [ebx+4]"},
    {"mov [ebx+4], ecx", "89 4B 04", "mov dword ptr [ebx+0x4],ecx", "mov [ebx+4], ecx"},
    {"mov [ebx+4], cx", "66 89 4B 04", "mov word ptr [ebx+0x4],cx", "mov [ebx+4], cx"},
    {"mov [ebx+4], cl", "88 4B 04", "mov byte ptr [ebx+0x4],cl", "mov [ebx+4], cl"},
    {"mov [ebx+esi*4+8], dx", "66 89 54 B3 08", "mov word ptr [ebx+esi*4+0x8],dx",
     "mov [ebx+esi*4+8], dx"},
    {"mov esi, [edi+ebp*8+7Fh]", "8B 74 EF 7F", "mov esi,dword ptr [edi+ebp*8+0x7f]",
     "mov esi, [edi+ebp*8+7Fh]"},
    {"mov cl, [ebx+esi]", "8A 0C 33", "mov cl,byte ptr [ebx+esi*1]", "mov cl, [ebx+esi]"},
    {"mov ax, [esi*2+8]", "66 8B 04 75 08 00 00 00", "mov ax,word ptr [esi*2+0x8]",
     "mov ax, [nosplit esi*2+8]"},
    {"mov [esi*2+8], al", "88 04 75 08 00 00 00", "mov byte ptr [esi*2+0x8],al",
     "mov [nosplit esi*2+8], al"},
    {"mov dword ptr [ebx+esi*4+8], 1", "C7 44 B3 08 01 00 00 00",
     "mov dword ptr [ebx+esi*4+0x8],0x1", "mov dword [ebx+esi*4+8], 1"},
    {"mov byte ptr [ebx+4], 5", "C6 43 04 05", "mov byte ptr [ebx+0x4],0x5", "mov byte [ebx+4], 5"},
    {"mov word ptr [ebx+esi], 5", "66 C7 04 33 05 00", "mov word ptr [ebx+esi*1],0x5",
     "mov word [ebx+esi], 5"},
    {"mov [ebx+1000h], 5", "C7 83 00 10 00 00 05 00 00 00", "mov dword ptr [ebx+0x1000],0x5",
     "mov dword [ebx+1000h], 5"},
    {"mov [ebx+esi*2+8], 12345678h", "C7 44 73 08 78 56 34 12",
     "mov dword ptr [ebx+esi*2+0x8],0x12345678", "mov dword [ebx+esi*2+8], 12345678h"},
    {"mov [ebp+esi*2], 5", "C7 44 75 00 05 00 00 00", "mov dword ptr [ebp+esi*2+0x0],0x5",
     "mov dword [ebp+esi*2], 5"},
    {"mov [esp+4], 5", "C7 44 24 04 05 00 00 00", "mov dword ptr [esp+0x4],0x5",
     "mov dword [esp+4], 5"},
    {"mov byte ptr [esi*4+10h], 0FFh", "C6 04 B5 10 00 00 00 FF", "mov byte ptr [esi*4+0x10],0xff",
     "mov byte [esi*4+10h], 0FFh"},
    {"mov word ptr [esi*8], 7", "66 C7 04 F5 00 00 00 00 07 00", "mov word ptr [esi*8+0x0],0x7",
     "mov word [esi*8], 7"},
    // jmp through memory: FF /4, never a short displacement
    {"jmp [ebx+4]", "FF A3 04 00 00 00", "jmp dword ptr [ebx+0x4]", "jmp [dword ebx+4]"},
    {"jmp [ebx+100h]", "FF A3 00 01 00 00", "jmp dword ptr [ebx+0x100]", "jmp [ebx+100h]"},
    {"jmp [ebx+80h]", "FF A3 80 00 00 00", "jmp dword ptr [ebx+0x80]", "jmp [ebx+80h]"},
    {"jmp [ebp+8]", "FF A5 08 00 00 00", "jmp dword ptr [ebp+0x8]", "jmp [dword ebp+8]"},
    {"jmp [ebp-4]", "FF A5 FC FF FF FF", "jmp dword ptr [ebp-0x4]", "jmp [dword ebp-4]"},
    {"jmp [esp+8]", "FF A4 24 08 00 00 00", "jmp dword ptr [esp+0x8]", "jmp [dword esp+8]"},
    {"jmp [ebx+esi]", "FF 24 33", "jmp dword ptr [ebx+esi*1]", "jmp [ebx+esi]"},
    {"jmp [ebx+esi*4]", "FF 24 B3", "jmp dword ptr [ebx+esi*4]", "jmp [ebx+esi*4]"},
    {"jmp [ebp+esi*2]", "FF 64 75 00", "jmp dword ptr [ebp+esi*2+0x0]", "jmp [ebp+esi*2]"},
    {"jmp [esi*4+10h]", "FF 24 B5 10 00 00 00", "jmp dword ptr [esi*4+0x10]", "jmp [esi*4+10h]"},
    {"jmp [ebx+esi*8+10h]", "FF A4 F3 10 00 00 00", "jmp dword ptr [ebx+esi*8+0x10]",
     "jmp [dword ebx+esi*8+10h]"},
    {"jmp [ebx+esi+1000h]", "FF A4 33 00 10 00 00", "jmp dword ptr [ebx+esi*1+0x1000]",
     "jmp [ebx+esi+1000h]"},
    {"jmp [ebx+0]", "FF A3 00 00 00 00", "jmp dword ptr [ebx+0x0]", "jmp [dword ebx+0]"},
    {"jmp [esi*4]", "FF 24 B5 00 00 00 00", "jmp dword ptr [esi*4+0x0]", "jmp [esi*4]"},
    {"jmp [ebx+esp]", "FF 24 1C", "jmp dword ptr [esp+ebx*1]", "jmp [esp+ebx]"},
    {"jmp [ 8 + EDI * 2 + ECX ]", "FF A4 79 08 00 00 00", "jmp dword ptr [ecx+edi*2+0x8]",
     "jmp [dword ecx+edi*2+8]"},
    // jmp through a register, a number or a label: the same builder
    {"jmp [eax]", "FF 20", "jmp dword ptr [eax]", "jmp [eax]"},
    {"jmp [esp]", "FF 24 24", "jmp dword ptr [esp]", "jmp [esp]"},
    {"jmp [ebp]", "FF 65 00", "jmp dword ptr [ebp+0x0]", "jmp [ebp]"},
    {"jmp [ 1000h ]", "FF 25 00 10 00 00", "jmp dword ptr [0x1000]", "jmp [1000h]"},
    {"jmp [d]", "FF 25 03 20 00 00", "jmp dword ptr [0x2003]", "jmp [2003h]"},
};

std::string Concatenated(const std::vector<Row> &rows, bool nasm_only) {
    std::string all;
    for (const Row &r : rows)
        if (!nasm_only || r.nasm[0] != '\0') all += From_Hex(r.bytes);
    return all;
}

// Compares `actual` with the rows' bytes one row at a time and stops at the first
// row that differs (the rows after it would be misaligned).
void Expect_Rows(const std::vector<Row> &rows, const std::string &actual, bool nasm_only) {
    std::size_t at = 0;
    for (const Row &r : rows) {
        if (nasm_only && r.nasm[0] == '\0') continue;
        const std::string want = From_Hex(r.bytes);
        const std::string got = actual.substr(std::min(at, actual.size()), want.size());
        if (got != want) {
            ADD_FAILURE() << (nasm_only ? r.nasm : r.source) << ": expected " << Hex_Bytes(want)
                          << ", got " << Hex_Bytes(got) << " at offset " << at;
            return;
        }
        at += want.size();
    }
    EXPECT_EQ(at, actual.size()) << "bytes left after the last row";
}

std::string Source(const std::vector<Row> &rows) {
    std::string src = kPrelude;
    for (const Row &r : rows)
        src += std::string(r.source) + "\n";
    return src;
}

bool Nasm_Available() {
    return std::system("command -v nasm >/dev/null 2>&1") == 0;
}

TEST(Mov_Table, Every_Form_Assembles_To_Its_Bytes_Without_Reports) {
    Run_Result r = Run_Kex({"m.asm", "out.bin"}, {{"m.asm", Source(kRows)}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("m.asm", ""), r.console));
    ASSERT_GE(r.output.size(), kPrelude_Size);
    EXPECT_TRUE(Bytes_Equal(std::string(kPrelude_Size, '\0'), r.output.substr(0, kPrelude_Size)));
    Expect_Rows(kRows, r.output.substr(kPrelude_Size), false);
}

TEST(Mov_Table, Objdump_Reads_Each_Row_As_The_Source_Says) {
    KEX_REQUIRE_OBJDUMP();
    const std::vector<std::string> lines = Objdump_Intel(Concatenated(kRows, false), kCode_Address);
    ASSERT_EQ(lines.size(), kRows.size());
    for (std::size_t i = 0; i < kRows.size(); ++i)
        EXPECT_EQ(lines[i], kRows[i].meaning) << kRows[i].source;
}

TEST(Mov_Table, Nasm_Encodes_The_Same_Instructions_Alike) {
    if (!Nasm_Available()) GTEST_SKIP() << "nasm not found (apt-get install -y nasm)";
    std::string src = "bits 32\n";
    for (const Row &r : kRows)
        if (r.nasm[0] != '\0') src += std::string(r.nasm) + "\n";
    Run_Options options;
    options.program = "nasm";
    options.argv0 = "nasm";
    Run_Result r =
        Run_Kex_With(options, {"-f", "bin", "-w-all", "n.asm", "-o", "out.bin"}, {{"n.asm", src}});
    ASSERT_EQ(r.exit_code, 0) << r.console;
    Expect_Rows(kRows, r.output, true);
}

} // namespace
