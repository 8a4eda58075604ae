// Every form of the instruction set, one row each, through the real binary and
// checked three ways: the exact bytes; what objdump (and Zydis) read back from
// those bytes; and what NASM (bits 32) makes of the same instruction, forced to the
// same form where it would choose another ("strict", "near"). The rows where NASM
// cannot be brought to our bytes say what NASM makes instead and why we differ.
//
// The expected bytes are written from the instruction reference (opcode, ModRM
// reg field or /digit, immediate size), never taken from an assembler's output.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "e2e/zydis_decode.h"

namespace {

// Holds one table of instruction forms and checks it from several sides. The row builders feed
// Groups(), All_Rows() flattens the groups, and Lay_Out() turns the rows into the expected image
// with each row's address. That image is compared with the assembler's output and, with a few
// listed exceptions, NASM's, and is itself decoded by Zydis and objdump. The rows are assembled as
// one program, so labels must be unique across the table and a row's address depends on the rows
// before it. Kex_Source() puts the data labels in front; the NASM lines use plain addresses
// instead.
struct Row {
    // Apart from the filler "nop", a source may occur once in the table. Rows_Are_Well_Formed
    // checks this, and a repeated label would also clash in the shared program.
    std::string source;          // one statement, with the labels it needs (lines split by '\n')
    // The placeholder is needed where a fixed address is the target, as the distance then changes
    // whenever a row is added earlier in the table. Branches to a label of their own row have a
    // constant distance and are written out.
    std::string bytes;           // hex; "{rel32 ADDR}" stands for the rel32 to hex address ADDR
                                 // from the end of the row
    std::string meaning;         // one instruction as the normalised objdump text reads it;
                                 // "{+N}" stands for the row's own address plus N (hex)
    std::string nasm;            // the same statement for NASM (bits 32), forced to this form
    // Filled together with why or not at all. Lay_Out uses these bytes in place of the row's own
    // when it builds the image expected from NASM.
    std::string nasm_bytes = ""; // when NASM cannot be made to encode it alike: its bytes
    std::string why = "";        // ... and why ours differ
};

// The name identifies a group in the message for an empty one; beyond that the grouping has no
// effect on the tests, which run over the flattened rows.
struct Group {
    std::string name;
    std::vector<Row> rows;
};

// The data in front of the code: b (size 1) at 2000h, w (size 2) at 2001h, d (size
// 4) at 2003h, and the colon label c at 2007h, where the code starts (file offset 7).
const char *const kPrelude = "org 2000h\n"
                             "disp 2000h\n"
                             "b db 0\n"
                             "w dw 0\n"
                             "d dd 0\n"
                             "c:\n";
// 1 + 2 + 4 bytes for b, w and d. It is the part of the output that is cut off before the rows are
// compared, so it must change together with kPrelude.
constexpr std::uint32_t kPrelude_Size = 7;
// 2000h + 7. The rows spell out 2000h, 2001h, 2003h and 2007h in their bytes, texts and NASM
// lines, so a change to the prelude means changing those rows as well.
constexpr std::uint32_t kCode_Address = 0x2007;

// The condition codes with every alias: opcode low nibble, objdump's name.
struct Condition {
    // Appended to "j", "set" and "cmov" to give the mnemonic as written in the source.
    const char *suffix;
    // Added to a base opcode: 0F 80h for near jumps, 70h for short ones, 0F 90h for setcc and 0F
    // 40h for cmovcc. For "g" (0Fh) that gives 8F, 7F, 9F and 4F.
    int code;
    // Aliases share one encoding, so a decoder cannot tell which was written; "nae", "c" and "b"
    // are all read back as "b".
    const char *objdump;
};
// Thirty spellings for the sixteen codes. The branch, setcc and cmovcc builders each loop over
// this list, so an alias added here gets its rows in all three.
const std::vector<Condition> kConditions = {
    {"o", 0x0, "o"},   {"no", 0x1, "no"}, {"b", 0x2, "b"},   {"c", 0x2, "b"},   {"nae", 0x2, "b"},
    {"ae", 0x3, "ae"}, {"nb", 0x3, "ae"}, {"nc", 0x3, "ae"}, {"e", 0x4, "e"},   {"z", 0x4, "e"},
    {"ne", 0x5, "ne"}, {"nz", 0x5, "ne"}, {"be", 0x6, "be"}, {"na", 0x6, "be"}, {"a", 0x7, "a"},
    {"nbe", 0x7, "a"}, {"s", 0x8, "s"},   {"ns", 0x9, "ns"}, {"p", 0xA, "p"},   {"pe", 0xA, "p"},
    {"np", 0xB, "np"}, {"po", 0xB, "np"}, {"l", 0xC, "l"},   {"nge", 0xC, "l"}, {"ge", 0xD, "ge"},
    {"nl", 0xD, "ge"}, {"le", 0xE, "le"}, {"ng", 0xE, "le"}, {"g", 0xF, "g"},   {"nle", 0xF, "g"},
};

// Two digits even for small values, as From_Hex reads the result as part of a byte string: 5
// becomes "05". The parameter is an int so that the stream prints a number and not a character.
std::string Hex2(int value) {
    std::ostringstream s;
    s << std::uppercase << std::hex << std::setw(2) << std::setfill('0') << (value & 0xFF);
    return s.str();
}

// add is written out in full, with the limits of each immediate form; the other seven operations
// of the family follow by formula from their base opcode.
std::vector<Row> Arithmetic_Rows() {
    // The byte immediate is sign-extended, so 128 cannot use it: 80h would be read as -128.
    // Whether a value fits is judged at the operand's size, which is why 65535 is -1 for ax (83 /0
    // FF) but needs four bytes for ebx. With eax the byte form wins when it fits (3 bytes against
    // 5), and the accumulator opcode is left for the larger values. For al the accumulator form 04
    // ib is expected throughout.
    std::vector<Row> rows = {
        // add: every operand form, the register-register form as r/m,reg (01 /r)
        {"add eax, ebx", "01 D8", "add eax,ebx", "add eax, ebx"},
        {"add al, bl", "00 D8", "add al,bl", "add al, bl"},
        {"add ax, bx", "66 01 D8", "add ax,bx", "add ax, bx"},
        {"add esp, ebp", "01 EC", "add esp,ebp", "add esp, ebp"},
        {"add ebx, [esi]", "03 1E", "add ebx,dword ptr [esi]", "add ebx, [esi]"},
        {"add bl, [esi]", "02 1E", "add bl,byte ptr [esi]", "add bl, [esi]"},
        {"add cx, [esi]", "66 03 0E", "add cx,word ptr [esi]", "add cx, [esi]"},
        {"add [esi], ebx", "01 1E", "add dword ptr [esi],ebx", "add [esi], ebx"},
        {"add [esi], bl", "00 1E", "add byte ptr [esi],bl", "add [esi], bl"},
        {"add [esi], cx", "66 01 0E", "add word ptr [esi],cx", "add [esi], cx"},
        // immediates: a signed byte takes 83 /0 ib, judged at the operand's size
        {"add ebx, 5", "83 C3 05", "add ebx,0x5", "add ebx, strict byte 5"},
        {"add ebx, 127", "83 C3 7F", "add ebx,0x7f", "add ebx, strict byte 127"},
        {"add ebx, 128", "81 C3 80 00 00 00", "add ebx,0x80", "add ebx, strict dword 128"},
        {"add ebx, -128", "83 C3 80", "add ebx,0xffffff80", "add ebx, strict byte -128"},
        {"add ebx, -129", "81 C3 7F FF FF FF", "add ebx,0xffffff7f", "add ebx, strict dword -129"},
        {"add ebx, 255", "81 C3 FF 00 00 00", "add ebx,0xff", "add ebx, strict dword 255"},
        {"add ebx, 256", "81 C3 00 01 00 00", "add ebx,0x100", "add ebx, strict dword 256"},
        {"add ebx, 65535", "81 C3 FF FF 00 00", "add ebx,0xffff", "add ebx, strict dword 65535"},
        {"add ebx, 65536", "81 C3 00 00 01 00", "add ebx,0x10000", "add ebx, strict dword 65536"},
        {"add ebx, 0FFFFFFFFh", "83 C3 FF", "add ebx,0xffffffff", "add ebx, strict byte -1"},
        {"add ebx, 0FFFFFF80h", "83 C3 80", "add ebx,0xffffff80", "add ebx, strict byte -128"},
        {"add ebx, 0FFFFFF7Fh", "81 C3 7F FF FF FF", "add ebx,0xffffff7f",
         "add ebx, strict dword 0FFFFFF7Fh"},
        // ... otherwise the accumulator takes its short form
        {"add eax, 5", "83 C0 05", "add eax,0x5", "add eax, strict byte 5"},
        {"add eax, 128", "05 80 00 00 00", "add eax,0x80", "add eax, strict dword 128"},
        {"add eax, -129", "05 7F FF FF FF", "add eax,0xffffff7f", "add eax, strict dword -129"},
        {"add eax, 0FFFFFF80h", "83 C0 80", "add eax,0xffffff80", "add eax, strict byte -128"},
        {"add ax, 5", "66 83 C0 05", "add ax,0x5", "add ax, strict byte 5"},
        {"add ax, 255", "66 05 FF 00", "add ax,0xff", "add ax, strict word 255"},
        {"add ax, 0FFFFh", "66 83 C0 FF", "add ax,0xffff", "add ax, strict byte -1"},
        {"add ax, 65535", "66 83 C0 FF", "add ax,0xffff", "add ax, strict byte -1"},
        {"add ax, -129", "66 05 7F FF", "add ax,0xff7f", "add ax, strict word -129"},
        {"add bx, 256", "66 81 C3 00 01", "add bx,0x100", "add bx, strict word 256"},
        {"add bx, 0FF80h", "66 83 C3 80", "add bx,0xff80", "add bx, strict byte -128"},
        {"add al, 5", "04 05", "add al,0x5", "add al, 5"},
        {"add al, 0FFh", "04 FF", "add al,0xff", "add al, 0FFh"},
        {"add al, -128", "04 80", "add al,0x80", "add al, -128"},
        {"add bl, 5", "80 C3 05", "add bl,0x5", "add bl, 5"},
        {"add bl, 255", "80 C3 FF", "add bl,0xff", "add bl, 255"},
        {"add bl, -1", "80 C3 FF", "add bl,0xff", "add bl, -1"},
        // memory and an immediate: the size from the qualifier, a data label, else 32
        {"add [ebx], 5", "83 03 05", "add dword ptr [ebx],0x5", "add dword [ebx], strict byte 5"},
        {"add [ebx], 1000", "81 03 E8 03 00 00", "add dword ptr [ebx],0x3e8",
         "add dword [ebx], 1000"},
        {"add byte ptr [ebx], 5", "80 03 05", "add byte ptr [ebx],0x5", "add byte [ebx], 5"},
        {"add word ptr [ebx], 5", "66 83 03 05", "add word ptr [ebx],0x5",
         "add word [ebx], strict byte 5"},
        {"add word ptr [ebx], 1000", "66 81 03 E8 03", "add word ptr [ebx],0x3e8",
         "add word [ebx], 1000"},
        {"add dword ptr [ebx], -1", "83 03 FF", "add dword ptr [ebx],0xffffffff",
         "add dword [ebx], strict byte -1"},
        {"add [b], 5", "80 05 00 20 00 00 05", "add byte ptr [0x2000],0x5", "add byte [2000h], 5"},
        {"add [w], 5", "66 83 05 01 20 00 00 05", "add word ptr [0x2001],0x5",
         "add word [2001h], strict byte 5"},
        {"add [d], 5", "83 05 03 20 00 00 05", "add dword ptr [0x2003],0x5",
         "add dword [2003h], strict byte 5"},
        // the memory forms of the ModRM/SIB builder
        {"add eax, [esp]", "03 04 24", "add eax,dword ptr [esp]", "add eax, [esp]"},
        {"add eax, [esp+4]", "03 44 24 04", "add eax,dword ptr [esp+0x4]", "add eax, [esp+4]"},
        {"add eax, [ebp]", "03 45 00", "add eax,dword ptr [ebp+0x0]", "add eax, [ebp]"},
        {"add eax, [ebp+8]", "03 45 08", "add eax,dword ptr [ebp+0x8]", "add eax, [ebp+8]"},
        {"add eax, [ebx+1000h]", "03 83 00 10 00 00", "add eax,dword ptr [ebx+0x1000]",
         "add eax, [ebx+1000h]"},
        {"add eax, [esi+ecx*2]", "03 04 4E", "add eax,dword ptr [esi+ecx*2]",
         "add eax, [esi+ecx*2]"},
        {"add eax, [ebx+ecx*4+10h]", "03 44 8B 10", "add eax,dword ptr [ebx+ecx*4+0x10]",
         "add eax, [ebx+ecx*4+10h]"},
        {"add eax, [ebp+esi]", "03 44 35 00", "add eax,dword ptr [ebp+esi*1+0x0]",
         "add eax, [ebp+esi]"},
        {"add eax, [ecx*8]", "03 04 CD 00 00 00 00", "add eax,dword ptr [ecx*8+0x0]",
         "add eax, [ecx*8]"},
        {"add eax, [1000h]", "03 05 00 10 00 00", "add eax,dword ptr [0x1000]", "add eax, [1000h]"},
        {"add eax, [d]", "03 05 03 20 00 00", "add eax,dword ptr [0x2003]", "add eax, [2003h]"},
        {"lock add [esi], eax", "F0 01 06", "lock add dword ptr [esi],eax", "lock add [esi], eax"},
    };
    // or adc sbb and sub xor cmp: each opcode of the family once
    struct Family {
        const char *name;
        // The family's opcodes lie 8 apart and have the same layout: +0 r/m8,r8; +1 r/m,r; +2
        // r8,r/m8; +3 r,r/m; +4 al,imm8; +5 eax or ax with a full immediate.
        int base; // the 00 /r opcode; the /digit is base / 8
    };
    // add would be base 00 and is left out, because its rows above cover these forms and a
    // repeated source would fail Rows_Are_Well_Formed.
    const std::vector<Family> families = {{"or", 0x08},  {"adc", 0x10}, {"sbb", 0x18},
                                          {"and", 0x20}, {"sub", 0x28}, {"xor", 0x30},
                                          {"cmp", 0x38}};
    for (const Family &f : families) {
        const std::string n = f.name;
        // The number that takes the place of a register in ModRM when opcode 80, 81 or 83 carries
        // an immediate. For sub it is 28h / 8 = 5.
        const int digit = f.base / 8;
        // For sub: C3h | (5 << 3) = EBh, which is 11 101 011: register mode, digit 5, ebx (or bl,
        // bx).
        const std::string modrm_ebx = Hex2(0xC3 | (digit << 3)); // 11 digit 011
        // For sub: 06h | (5 << 3) = 2Eh, which is 00 101 110: memory without displacement, digit
        // 5, address in esi.
        const std::string modrm_esi = Hex2(0x06 | (digit << 3)); // 00 digit 110
        // D8 is 11 011 000, with the second operand ebx in the reg field and the first, eax, in
        // r/m. NASM makes the same choice, so no forcing is needed.
        rows.push_back(
            {n + " eax, ebx", Hex2(f.base + 1) + " D8", n + " eax,ebx", n + " eax, ebx"});
        rows.push_back({n + " bl, cl", Hex2(f.base) + " CB", n + " bl,cl", n + " bl, cl"});
        rows.push_back(
            {n + " cx, dx", "66 " + Hex2(f.base + 1) + " D1", n + " cx,dx", n + " cx, dx"});
        rows.push_back({n + " [esi], ecx", Hex2(f.base + 1) + " 0E", n + " dword ptr [esi],ecx",
                        n + " [esi], ecx"});
        rows.push_back(
            {n + " [esi], cl", Hex2(f.base) + " 0E", n + " byte ptr [esi],cl", n + " [esi], cl"});
        // The load direction: the register is now the destination, so the opcode goes up by 2
        // while ModRM 0E stays the same as in the store above.
        rows.push_back({n + " ecx, [esi]", Hex2(f.base + 3) + " 0E", n + " ecx,dword ptr [esi]",
                        n + " ecx, [esi]"});
        rows.push_back({n + " dl, [esi]", Hex2(f.base + 2) + " 16", n + " dl,byte ptr [esi]",
                        n + " dl, [esi]"});
        rows.push_back({n + " al, 61h", Hex2(f.base + 4) + " 61", n + " al,0x61", n + " al, 61h"});
        // 1000h does not fit a signed byte, so the accumulator form is due. The 66 prefix makes
        // the immediate two bytes long, and without it the same opcode takes four, as in the next
        // row.
        rows.push_back({n + " ax, 1000h", "66 " + Hex2(f.base + 5) + " 00 10", n + " ax,0x1000",
                        n + " ax, strict word 1000h"});
        rows.push_back({n + " eax, 1000h", Hex2(f.base + 5) + " 00 10 00 00", n + " eax,0x1000",
                        n + " eax, strict dword 1000h"});
        // -2 fits a signed byte, so even eax goes through 83 with itself in r/m: C0h | (digit <<
        // 3), which for sub gives 83 E8 FE.
        rows.push_back({n + " eax, -2", "83 " + Hex2(0xC0 | (digit << 3)) + " FE",
                        n + " eax,0xfffffffe", n + " eax, strict byte -2"});
        rows.push_back(
            {n + " ebx, 1", "83 " + modrm_ebx + " 01", n + " ebx,0x1", n + " ebx, strict byte 1"});
        rows.push_back({n + " ebx, 1000h", "81 " + modrm_ebx + " 00 10 00 00", n + " ebx,0x1000",
                        n + " ebx, strict dword 1000h"});
        // At byte size 80h is taken as it stands. There is nothing to extend, so 80 /digit with
        // one immediate byte is enough.
        rows.push_back({n + " bl, 80h", "80 " + modrm_ebx + " 80", n + " bl,0x80", n + " bl, 80h"});
        rows.push_back({n + " byte ptr [esi], 1", "80 " + modrm_esi + " 01",
                        n + " byte ptr [esi],0x1", n + " byte [esi], 1"});
        // -1 at word size: one byte FF in the encoding, but the decoders show it extended to the
        // operand as 0xffff.
        rows.push_back({n + " word ptr [esi], -1", "66 83 " + modrm_esi + " FF",
                        n + " word ptr [esi],0xffff", n + " word [esi], strict byte -1"});
        // The same 80h at dword size needs four bytes, since the byte form would be extended to
        // FFFFFF80h.
        rows.push_back({n + " dword ptr [esi], 80h", "81 " + modrm_esi + " 80 00 00 00",
                        n + " dword ptr [esi],0x80", n + " dword [esi], strict dword 80h"});
    }
    // 7D is 01 111 101: a one-byte displacement, digit 7 for cmp, and ebp as the base. The
    // displacement comes before the immediate.
    rows.push_back({"cmp dword ptr [ebp+8], 0", "83 7D 08 00", "cmp dword ptr [ebp+0x8],0x0",
                    "cmp dword [ebp+8], strict byte 0"});
    rows.push_back({"sub esp, 8", "83 EC 08", "sub esp,0x8", "sub esp, strict byte 8"});
    rows.push_back({"xor eax, eax", "31 C0", "xor eax,eax", "xor eax, eax"});
    return rows;
}

// test gives the same flags for either operand order, and its opcode exists in one direction only.
// So "test ebx, [esi]" and "test [esi], ebx" share the bytes 85 1E, and the decoders print the
// memory operand first for both. For lack of a sign-extended form, even "test eax, 1" carries four
// immediate bytes.
std::vector<Row> Test_Rows() {
    return {
        // test r/m,r, also written r,r/m; the register form is 85 /r with the first in r/m
        {"test eax, ebx", "85 D8", "test eax,ebx", "test eax, ebx"},
        {"test ebx, eax", "85 C3", "test ebx,eax", "test ebx, eax"},
        {"test bl, cl", "84 CB", "test bl,cl", "test bl, cl"},
        {"test cx, dx", "66 85 D1", "test cx,dx", "test cx, dx"},
        {"test [esi], ebx", "85 1E", "test dword ptr [esi],ebx", "test [esi], ebx"},
        {"test ebx, [esi]", "85 1E", "test dword ptr [esi],ebx", "test ebx, [esi]"},
        {"test dl, [esi]", "84 16", "test byte ptr [esi],dl", "test dl, [esi]"},
        // test has no sign-extended imm8 form
        {"test al, 1", "A8 01", "test al,0x1", "test al, 1"},
        {"test ax, 1", "66 A9 01 00", "test ax,0x1", "test ax, 1"},
        {"test eax, 1", "A9 01 00 00 00", "test eax,0x1", "test eax, 1"},
        {"test eax, -1", "A9 FF FF FF FF", "test eax,0xffffffff", "test eax, -1"},
        {"test bl, 1", "F6 C3 01", "test bl,0x1", "test bl, 1"},
        {"test ebx, 1", "F7 C3 01 00 00 00", "test ebx,0x1", "test ebx, 1"},
        {"test bx, 8000h", "66 F7 C3 00 80", "test bx,0x8000", "test bx, 8000h"},
        {"test byte ptr [esi], 1", "F6 06 01", "test byte ptr [esi],0x1", "test byte [esi], 1"},
        {"test [esi], 1", "F7 06 01 00 00 00", "test dword ptr [esi],0x1", "test dword [esi], 1"},
        {"test word ptr [esi], 1", "66 F7 06 01 00", "test word ptr [esi],0x1",
         "test word [esi], 1"},
        {"test [b], 80h", "F6 05 00 20 00 00 80", "test byte ptr [0x2000],0x80",
         "test byte [2000h], 80h"},
    };
}

// inc and dec of a 16- or 32-bit register use the one-byte opcodes 40+r and 48+r, while byte
// registers and memory go through FE or FF. The others share F6 (byte) and F7, told apart by the
// digit: 2 not, 3 neg, 4 mul, 5 imul, 6 div, 7 idiv. Memory without a size is taken as dword
// unless a data label fixes it, so [b] gives FE and [w] gives 66 FF.
std::vector<Row> Unary_Rows() {
    return {
        {"inc eax", "40", "inc eax", "inc eax"},
        {"inc edi", "47", "inc edi", "inc edi"},
        {"inc ax", "66 40", "inc ax", "inc ax"},
        {"inc sp", "66 44", "inc sp", "inc sp"},
        {"inc bl", "FE C3", "inc bl", "inc bl"},
        {"inc ah", "FE C4", "inc ah", "inc ah"},
        {"inc byte ptr [esi]", "FE 06", "inc byte ptr [esi]", "inc byte [esi]"},
        {"inc [esi]", "FF 06", "inc dword ptr [esi]", "inc dword [esi]"},
        {"inc word ptr [esi]", "66 FF 06", "inc word ptr [esi]", "inc word [esi]"},
        {"inc [b]", "FE 05 00 20 00 00", "inc byte ptr [0x2000]", "inc byte [2000h]"},
        {"inc [w]", "66 FF 05 01 20 00 00", "inc word ptr [0x2001]", "inc word [2001h]"},
        {"dec ecx", "49", "dec ecx", "dec ecx"},
        {"dec cx", "66 49", "dec cx", "dec cx"},
        {"dec bl", "FE CB", "dec bl", "dec bl"},
        {"dec dword ptr [esi]", "FF 0E", "dec dword ptr [esi]", "dec dword [esi]"},
        {"dec byte ptr [ebp+8]", "FE 4D 08", "dec byte ptr [ebp+0x8]", "dec byte [ebp+8]"},
        {"not eax", "F7 D0", "not eax", "not eax"},
        {"not bl", "F6 D3", "not bl", "not bl"},
        {"not word ptr [esi]", "66 F7 16", "not word ptr [esi]", "not word [esi]"},
        {"not [esi]", "F7 16", "not dword ptr [esi]", "not dword [esi]"},
        {"neg eax", "F7 D8", "neg eax", "neg eax"},
        {"neg dx", "66 F7 DA", "neg dx", "neg dx"},
        {"neg byte ptr [esi]", "F6 1E", "neg byte ptr [esi]", "neg byte [esi]"},
        {"mul ebx", "F7 E3", "mul ebx", "mul ebx"},
        {"mul bl", "F6 E3", "mul bl", "mul bl"},
        {"mul word ptr [esi]", "66 F7 26", "mul word ptr [esi]", "mul word [esi]"},
        {"imul ebx", "F7 EB", "imul ebx", "imul ebx"},
        {"imul byte ptr [esi]", "F6 2E", "imul byte ptr [esi]", "imul byte [esi]"},
        {"div ecx", "F7 F1", "div ecx", "div ecx"},
        {"div cl", "F6 F1", "div cl", "div cl"},
        {"div [d]", "F7 35 03 20 00 00", "div dword ptr [0x2003]", "div dword [2003h]"},
        {"idiv ecx", "F7 F9", "idiv ecx", "idiv ecx"},
        {"idiv cx", "66 F7 F9", "idiv cx", "idiv cx"},
        {"idiv dword ptr [esi]", "F7 3E", "idiv dword ptr [esi]", "idiv dword [esi]"},
    };
}

// Unlike in the arithmetic rows, the destination is in the reg field: C3 is 11 000 011, with eax
// as destination and ebx as source. In the short form with a register and a number the register
// fills both fields, so "imul ecx, 1000" has ModRM C9 (11 001 001). The one-operand form belongs
// to the unary rows.
std::vector<Row> Imul_Rows() {
    return {
        {"imul eax, ebx", "0F AF C3", "imul eax,ebx", "imul eax, ebx"},
        {"imul ax, bx", "66 0F AF C3", "imul ax,bx", "imul ax, bx"},
        {"imul ecx, [esi]", "0F AF 0E", "imul ecx,dword ptr [esi]", "imul ecx, [esi]"},
        {"imul eax, ebx, 5", "6B C3 05", "imul eax,ebx,0x5", "imul eax, ebx, strict byte 5"},
        {"imul eax, ebx, 127", "6B C3 7F", "imul eax,ebx,0x7f", "imul eax, ebx, strict byte 127"},
        {"imul eax, ebx, 128", "69 C3 80 00 00 00", "imul eax,ebx,0x80",
         "imul eax, ebx, strict dword 128"},
        {"imul eax, ebx, -128", "6B C3 80", "imul eax,ebx,0xffffff80",
         "imul eax, ebx, strict byte -128"},
        {"imul eax, ebx, 1000", "69 C3 E8 03 00 00", "imul eax,ebx,0x3e8",
         "imul eax, ebx, strict dword 1000"},
        {"imul eax, [esi], -1", "6B 06 FF", "imul eax,dword ptr [esi],0xffffffff",
         "imul eax, [esi], strict byte -1"},
        {"imul ax, bx, 1000", "66 69 C3 E8 03", "imul ax,bx,0x3e8",
         "imul ax, bx, strict word 1000"},
        {"imul ax, bx, 0FFFFh", "66 6B C3 FF", "imul ax,bx,0xffff", "imul ax, bx, strict byte -1"},
        // r, imm is r, r, imm with the register twice
        {"imul eax, 5", "6B C0 05", "imul eax,eax,0x5", "imul eax, eax, strict byte 5"},
        {"imul ecx, 1000", "69 C9 E8 03 00 00", "imul ecx,ecx,0x3e8",
         "imul ecx, ecx, strict dword 1000"},
    };
}

// Each mnemonic is run through the same twelve forms, then single rows cover the limits of the
// count and the double shifts.
std::vector<Row> Shift_Rows() {
    std::vector<Row> rows;
    struct Shift {
        const char *name;
        // Goes into the reg field of ModRM. No mnemonic here has digit 6.
        int digit;
        const char *objdump;
    };
    // sal and shl are one operation with digit 4, so their bytes are equal and both are read back
    // as shl.
    const std::vector<Shift> shifts = {{"rol", 0, "rol"}, {"ror", 1, "ror"}, {"rcl", 2, "rcl"},
                                       {"rcr", 3, "rcr"}, {"shl", 4, "shl"}, {"sal", 4, "shl"},
                                       {"shr", 5, "shr"}, {"sar", 7, "sar"}};
    for (const Shift &s : shifts) {
        const std::string n = s.name;
        const std::string o = s.objdump;
        // For sar: C3h | (7 << 3) = FBh. The same byte serves ebx, bx and bl, as the size comes
        // from the opcode and the 66 prefix.
        const std::string ebx = Hex2(0xC3 | (s.digit << 3));
        const std::string esi = Hex2(0x06 | (s.digit << 3));
        // A count of 1 has its own opcodes, D0 for bytes and D1 for larger operands, without an
        // immediate. The decoders print it as a plain 1 and not 0x1, which is how the text shows
        // the form chosen.
        rows.push_back({n + " ebx, 1", "D1 " + ebx, o + " ebx,1", n + " ebx, 1"});
        rows.push_back({n + " ebx, cl", "D3 " + ebx, o + " ebx,cl", n + " ebx, cl"});
        // Other constant counts take C0 or C1 with one immediate byte, and a count in cl takes D2
        // or D3.
        rows.push_back({n + " ebx, 4", "C1 " + ebx + " 04", o + " ebx,0x4", n + " ebx, 4"});
        rows.push_back({n + " bl, 1", "D0 " + ebx, o + " bl,1", n + " bl, 1"});
        rows.push_back({n + " bl, cl", "D2 " + ebx, o + " bl,cl", n + " bl, cl"});
        rows.push_back({n + " bl, 7", "C0 " + ebx + " 07", o + " bl,0x7", n + " bl, 7"});
        rows.push_back({n + " bx, 1", "66 D1 " + ebx, o + " bx,1", n + " bx, 1"});
        rows.push_back({n + " bx, 15", "66 C1 " + ebx + " 0F", o + " bx,0xf", n + " bx, 15"});
        rows.push_back(
            {n + " [esi], 1", "D1 " + esi, o + " dword ptr [esi],1", n + " dword [esi], 1"});
        rows.push_back(
            {n + " [esi], cl", "D3 " + esi, o + " dword ptr [esi],cl", n + " dword [esi], cl"});
        rows.push_back({n + " byte ptr [esi], 2", "C0 " + esi + " 02", o + " byte ptr [esi],0x2",
                        n + " byte [esi], 2"});
        rows.push_back({n + " word ptr [esi], cl", "66 D3 " + esi, o + " word ptr [esi],cl",
                        n + " word [esi], cl"});
    }
    // The counts 0, 31 and 255 are encoded as written, without being reduced to the operand's
    // width. shld and shrd have no opcode for a count of 1, so "shld [esi], ecx, 1" keeps its
    // immediate byte and reads 0x1 where a simple shift would read 1.
    const std::vector<Row> more = {
        // a count is an imm8 up to 255; only 1 takes D0/D1
        {"shl eax, 0", "C1 E0 00", "shl eax,0x0", "shl eax, 0"},
        {"shl eax, 31", "C1 E0 1F", "shl eax,0x1f", "shl eax, 31"},
        {"shl eax, 255", "C1 E0 FF", "shl eax,0xff", "shl eax, 255"},
        {"shr [b], 1", "D0 2D 00 20 00 00", "shr byte ptr [0x2000],1", "shr byte [2000h], 1"},
        {"sar [w], 3", "66 C1 3D 01 20 00 00 03", "sar word ptr [0x2001],0x3",
         "sar word [2001h], 3"},
        // shld / shrd r/m,r,imm8 and r/m,r,cl
        {"shld eax, ebx, 4", "0F A4 D8 04", "shld eax,ebx,0x4", "shld eax, ebx, 4"},
        {"shld eax, ebx, cl", "0F A5 D8", "shld eax,ebx,cl", "shld eax, ebx, cl"},
        {"shld [esi], ecx, 1", "0F A4 0E 01", "shld dword ptr [esi],ecx,0x1", "shld [esi], ecx, 1"},
        {"shld ax, bx, cl", "66 0F A5 D8", "shld ax,bx,cl", "shld ax, bx, cl"},
        {"shrd eax, ebx, 4", "0F AC D8 04", "shrd eax,ebx,0x4", "shrd eax, ebx, 4"},
        {"shrd eax, ebx, cl", "0F AD D8", "shrd eax,ebx,cl", "shrd eax, ebx, cl"},
        {"shrd [esi], ecx, cl", "0F AD 0E", "shrd dword ptr [esi],ecx,cl", "shrd [esi], ecx, cl"},
        {"shrd word ptr [esi], dx, 8", "66 0F AC 16 08", "shrd word ptr [esi],dx,0x8",
         "shrd [esi], dx, 8"},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

std::vector<Row> Move_Rows() {
    // For movzx and movsx the source size picks the opcode (B6 or BE for a byte, B7 or BF for a
    // word) and the 66 prefix tells the destination size. Labels supply the source size on their
    // own: [b] gives B6, [w] gives B7. An xchg with eax or ax takes one byte in either order and
    // reads with the other register first. Between other registers 87 CB (11 001 011) has ebx in
    // r/m, and NASM's 87 D9 (11 011 001) has it in reg; both swap the same pair.
    std::vector<Row> rows = {
        {"lea eax, [ebx+4]", "8D 43 04", "lea eax,[ebx+0x4]", "lea eax, [ebx+4]"},
        {"lea esi, [esi+ecx*4+10h]", "8D 74 8E 10", "lea esi,[esi+ecx*4+0x10]",
         "lea esi, [esi+ecx*4+10h]"},
        {"lea eax, [ebp]", "8D 45 00", "lea eax,[ebp+0x0]", "lea eax, [ebp]"},
        {"lea ecx, [esp]", "8D 0C 24", "lea ecx,[esp]", "lea ecx, [esp]"},
        {"lea ecx, [d]", "8D 0D 03 20 00 00", "lea ecx,[0x2003]", "lea ecx, [2003h]"},
        {"lea ax, [ebx]", "66 8D 03", "lea ax,[ebx]", "lea ax, [ebx]"},
        {"movzx eax, bl", "0F B6 C3", "movzx eax,bl", "movzx eax, bl"},
        {"movzx eax, byte ptr [esi]", "0F B6 06", "movzx eax,byte ptr [esi]",
         "movzx eax, byte [esi]"},
        {"movzx eax, bx", "0F B7 C3", "movzx eax,bx", "movzx eax, bx"},
        {"movzx eax, word ptr [esi]", "0F B7 06", "movzx eax,word ptr [esi]",
         "movzx eax, word [esi]"},
        {"movzx ax, bl", "66 0F B6 C3", "movzx ax,bl", "movzx ax, bl"},
        {"movzx ax, byte ptr [esi]", "66 0F B6 06", "movzx ax,byte ptr [esi]",
         "movzx ax, byte [esi]"},
        {"movzx ecx, [b]", "0F B6 0D 00 20 00 00", "movzx ecx,byte ptr [0x2000]",
         "movzx ecx, byte [2000h]"},
        {"movzx ecx, [w]", "0F B7 0D 01 20 00 00", "movzx ecx,word ptr [0x2001]",
         "movzx ecx, word [2001h]"},
        {"movsx eax, bl", "0F BE C3", "movsx eax,bl", "movsx eax, bl"},
        {"movsx eax, word ptr [esi]", "0F BF 06", "movsx eax,word ptr [esi]",
         "movsx eax, word [esi]"},
        {"movsx cx, byte ptr [esi]", "66 0F BE 0E", "movsx cx,byte ptr [esi]",
         "movsx cx, byte [esi]"},
        {"movsx edx, dx", "0F BF D2", "movsx edx,dx", "movsx edx, dx"},
        // xchg: r/m,r with the first operand in r/m; with eax or ax, 90+r
        {"xchg ebx, ecx", "87 CB", "xchg ebx,ecx", "xchg ebx, ecx", "87 D9",
         "NASM puts the first operand in the reg field"},
        {"xchg bl, cl", "86 CB", "xchg bl,cl", "xchg bl, cl", "86 D9",
         "NASM puts the first operand in the reg field"},
        {"xchg cx, dx", "66 87 D1", "xchg cx,dx", "xchg cx, dx", "66 87 CA",
         "NASM puts the first operand in the reg field"},
        {"xchg al, bl", "86 D8", "xchg al,bl", "xchg al, bl", "86 C3",
         "NASM puts the first operand in the reg field"},
        {"xchg eax, ecx", "91", "xchg ecx,eax", "xchg eax, ecx"},
        {"xchg ecx, eax", "91", "xchg ecx,eax", "xchg ecx, eax"},
        {"xchg edi, eax", "97", "xchg edi,eax", "xchg edi, eax"},
        {"xchg ax, dx", "66 92", "xchg dx,ax", "xchg ax, dx"},
        {"xchg dx, ax", "66 92", "xchg dx,ax", "xchg dx, ax"},
        {"xchg [esi], ebx", "87 1E", "xchg dword ptr [esi],ebx", "xchg [esi], ebx"},
        {"xchg ebx, [esi]", "87 1E", "xchg dword ptr [esi],ebx", "xchg ebx, [esi]"},
        {"xchg [esi], eax", "87 06", "xchg dword ptr [esi],eax", "xchg [esi], eax"},
        {"xchg cl, [esi]", "86 0E", "xchg byte ptr [esi],cl", "xchg cl, [esi]"},
        {"bswap eax", "0F C8", "bswap eax", "bswap eax"},
        {"bswap edi", "0F CF", "bswap edi", "bswap edi"},
        {"xadd [esi], eax", "0F C1 06", "xadd dword ptr [esi],eax", "xadd [esi], eax"},
        {"xadd ebx, ecx", "0F C1 CB", "xadd ebx,ecx", "xadd ebx, ecx"},
        {"xadd bl, cl", "0F C0 CB", "xadd bl,cl", "xadd bl, cl"},
        {"xadd [esi], cx", "66 0F C1 0E", "xadd word ptr [esi],cx", "xadd [esi], cx"},
        {"lock xadd [esi], eax", "F0 0F C1 06", "lock xadd dword ptr [esi],eax",
         "lock xadd [esi], eax"},
        {"cmpxchg [esi], ecx", "0F B1 0E", "cmpxchg dword ptr [esi],ecx", "cmpxchg [esi], ecx"},
        {"cmpxchg ebx, ecx", "0F B1 CB", "cmpxchg ebx,ecx", "cmpxchg ebx, ecx"},
        {"cmpxchg bl, cl", "0F B0 CB", "cmpxchg bl,cl", "cmpxchg bl, cl"},
        {"cmpxchg [esi], dx", "66 0F B1 16", "cmpxchg word ptr [esi],dx", "cmpxchg [esi], dx"},
        {"cmove eax, [esi]", "0F 44 06", "cmove eax,dword ptr [esi]", "cmove eax, [esi]"},
        {"cmovne ax, bx", "66 0F 45 C3", "cmovne ax,bx", "cmovne ax, bx"},
        {"cmovg ecx, [d]", "0F 4F 0D 03 20 00 00", "cmovg ecx,dword ptr [0x2003]",
         "cmovg ecx, [2003h]"},
    };
    // One register row for each spelling, with the destination eax in the reg field: "cmovnle eax,
    // ebx" is 0F 4F C3 and reads as cmovg.
    for (const Condition &c : kConditions) {
        const std::string n = std::string("cmov") + c.suffix;
        rows.push_back({n + " eax, ebx", "0F " + Hex2(0x40 + c.code) + " C3",
                        std::string("cmov") + c.objdump + " eax,ebx", n + " eax, ebx"});
    }
    return rows;
}

// With a register as bit number, that register is in the reg field and the tested operand in r/m.
// With a constant the opcode is 0F BA, and the digit selects the operation: 4 bt, 5 bts, 6 btr, 7
// btc. The constant is kept as written, so 200 stays C8 for a dword operand. bsf and bsr have
// their destination in the reg field instead.
std::vector<Row> Bit_Rows() {
    return {
        {"bt eax, ebx", "0F A3 D8", "bt eax,ebx", "bt eax, ebx"},
        {"bt [esi], ecx", "0F A3 0E", "bt dword ptr [esi],ecx", "bt [esi], ecx"},
        {"bt ax, bx", "66 0F A3 D8", "bt ax,bx", "bt ax, bx"},
        {"bt eax, 5", "0F BA E0 05", "bt eax,0x5", "bt eax, 5"},
        {"bt dword ptr [esi], 31", "0F BA 26 1F", "bt dword ptr [esi],0x1f", "bt dword [esi], 31"},
        {"bt [esi], 200", "0F BA 26 C8", "bt dword ptr [esi],0xc8", "bt dword [esi], 200"},
        {"bt word ptr [esi], 3", "66 0F BA 26 03", "bt word ptr [esi],0x3", "bt word [esi], 3"},
        {"bts eax, ebx", "0F AB D8", "bts eax,ebx", "bts eax, ebx"},
        {"bts eax, 5", "0F BA E8 05", "bts eax,0x5", "bts eax, 5"},
        {"bts [esi], ecx", "0F AB 0E", "bts dword ptr [esi],ecx", "bts [esi], ecx"},
        {"btr eax, ebx", "0F B3 D8", "btr eax,ebx", "btr eax, ebx"},
        {"btr [esi], 5", "0F BA 36 05", "btr dword ptr [esi],0x5", "btr dword [esi], 5"},
        {"btc eax, ebx", "0F BB D8", "btc eax,ebx", "btc eax, ebx"},
        {"btc eax, 5", "0F BA F8 05", "btc eax,0x5", "btc eax, 5"},
        {"btc cx, 15", "66 0F BA F9 0F", "btc cx,0xf", "btc cx, 15"},
        {"bsf eax, ebx", "0F BC C3", "bsf eax,ebx", "bsf eax, ebx"},
        {"bsf eax, [esi]", "0F BC 06", "bsf eax,dword ptr [esi]", "bsf eax, [esi]"},
        {"bsr eax, ebx", "0F BD C3", "bsr eax,ebx", "bsr eax, ebx"},
        {"bsr cx, [esi]", "66 0F BD 0E", "bsr cx,word ptr [esi]", "bsr cx, [esi]"},
    };
}

std::vector<Row> Branch_Rows() {
    std::vector<Row> rows;
    // A number is an address: the code starts at 2007h.
    rows.push_back({"je 2007h", "0F 84 {rel32 2007}", "je 0x2007", "je near 2007h"});
    // A target outside the table, before the code. Its distance is negative and is filled in by
    // Resolve_Bytes once the row's address is known.
    rows.push_back({"jne 1000h", "0F 85 {rel32 1000}", "jne 0x1000", "jne near 1000h"});
    // Numbers the labels (jb0, jb1 and so on), as each condition needs fresh names in the one
    // program that holds all the rows.
    int n = 0;
    for (const Condition &c : kConditions) {
        const std::string j = std::string("j") + c.suffix;
        const std::string o = std::string("j") + c.objdump;
        // The base name is used as it is for the backward jump, with "f" added for the forward one
        // and with "s" for the short one.
        const std::string l = "jb" + std::to_string(n++);
        // near by default, back to the row itself and forward past it
        rows.push_back({l + ": " + j + " " + l, "0F " + Hex2(0x80 + c.code) + " FA FF FF FF",
                        o + " {+0}", l + ": " + j + " near " + l});
        // The label comes right after the jump, so the distance is 0 and the target is the row's
        // address plus the six bytes of the near form. In the backward row above the target is the
        // jump itself, so the distance is -6, or FA FF FF FF.
        rows.push_back(
            {j + " " + l + "f\n" + l + "f:", "0F " + Hex2(0x80 + c.code) + " 00 00 00 00",
             o + " {+6}", j + " near " + l + "f\n" + l + "f:"});
        // short when asked
        rows.push_back({l + "s: " + j + " short " + l + "s", Hex2(0x70 + c.code) + " FE",
                        o + " {+0}", l + "s: " + j + " short " + l + "s"});
    }
    // loop and its variants and jecxz exist with a one-byte distance only, so FE (-2) leads back
    // to their own start. The first row is the one case in this group where NASM's bytes have
    // another length, which moves the rows after it by four bytes in NASM's image; Lay_Out
    // therefore computes addresses separately for each image.
    const std::vector<Row> more = {
        // NASM left to itself shortens a forward jump that is in reach
        {"jne jf1\njf1:", "0F 85 00 00 00 00", "jne {+6}", "jne jf1\njf1:", "75 00",
         "NASM shortens a conditional jump whose target is in reach; ours are near unless short "
         "is written, so that both passes give every jump the same length"},
        {"jmp short js1\njs1:", "EB 00", "jmp {+2}", "jmp short js1\njs1:"},
        {"js2: jmp short js2", "EB FE", "jmp {+0}", "js2: jmp short js2"},
        {"jne short js3\njs3:", "75 00", "jne {+2}", "jne short js3\njs3:"},
        {"jne dword js4\njs4:", "0F 85 00 00 00 00", "jne {+6}", "jne near dword js4\njs4:"},
        {"jmp dword js5\njs5:", "E9 00 00 00 00", "jmp {+5}", "jmp near dword js5\njs5:"},
        {"jl1: loop jl1", "E2 FE", "loop {+0}", "jl1: loop jl1"},
        {"loop jl2\njl2:", "E2 00", "loop {+2}", "loop jl2\njl2:"},
        {"jl3: loope jl3", "E1 FE", "loope {+0}", "jl3: loope jl3"},
        {"jl4: loopz jl4", "E1 FE", "loope {+0}", "jl4: loopz jl4"},
        {"jl5: loopne jl5", "E0 FE", "loopne {+0}", "jl5: loopne jl5"},
        {"jl6: loopnz jl6", "E0 FE", "loopne {+0}", "jl6: loopnz jl6"},
        {"jl7: jecxz jl7", "E3 FE", "jecxz {+0}", "jl7: jecxz jl7"},
        {"jecxz jl8\njl8:", "E3 00", "jecxz {+2}", "jecxz jl8\njl8:"},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    // The ends of a short jump's reach: -128 back and 127 forward, over nops.
    rows.push_back({"jr1:\nnop", "90", "nop", "jr1:\nnop"});
    // With the nop of the row before, this makes 126 bytes between jr1 and the jump. Changing the
    // number breaks the distance in the next row.
    for (int i = 0; i < 125; ++i)
        rows.push_back({"nop", "90", "nop", "nop"});
    // The jump starts 126 (7Eh) bytes after jr1 and ends at 128, so its distance is -128, stored
    // as 80, the farthest back that one signed byte reaches.
    rows.push_back({"jne short jr1", "75 80", "jne {-7e}", "jne short jr1"});
    // 7F is 127 bytes counted from the end of the two-byte jump, so the target lies 2 + 127 = 129
    // = 81h after its start.
    rows.push_back({"jmp short jr2", "EB 7F", "jmp {+81}", "jmp short jr2"});
    // 126 nops here and one more in the row below give the 127 bytes to jump over.
    for (int i = 0; i < 126; ++i)
        rows.push_back({"nop", "90", "nop", "nop"});
    // jr2 is attached to the last nop because each row must hold an instruction; a row with a
    // label alone would have no bytes and no meaning to compare.
    rows.push_back({"nop\njr2:", "90", "nop", "nop\njr2:"});
    return rows;
}

std::vector<Row> Set_Rows() {
    std::vector<Row> rows;
    for (const Condition &c : kConditions) {
        const std::string n = std::string("set") + c.suffix;
        const std::string o = std::string("set") + c.objdump;
        // The operand is in r/m, and C0 names al. The reg field is left at 0.
        rows.push_back({n + " al", "0F " + Hex2(0x90 + c.code) + " C0", o + " al", n + " al"});
    }
    // The operand of setcc is one byte by definition, so "setg [esi]" needs no size in our source
    // and is still read as byte ptr. bh is register 7 at byte size, hence C7.
    const std::vector<Row> more = {
        {"setne bh", "0F 95 C7", "setne bh", "setne bh"},
        {"setne byte ptr [esi]", "0F 95 06", "setne byte ptr [esi]", "setne byte [esi]"},
        {"setg [esi]", "0F 9F 06", "setg byte ptr [esi]", "setg byte [esi]"},
        {"sete [b]", "0F 94 05 00 20 00 00", "sete byte ptr [0x2000]", "sete byte [2000h]"},
        {"setb [ebp+8]", "0F 92 45 08", "setb byte ptr [ebp+0x8]", "setb byte [ebp+8]"},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    return rows;
}

// These instructions have no operands in the source, but the decoders spell out the implied ones.
// F3 is a single prefix with two readings: rep before movs, stos, lods, ins and outs, and repz
// before cmps and scas. repe and repz therefore share their bytes, as do repne and repnz with F2.
std::vector<Row> String_Rows() {
    return {
        {"movsb", "A4", "movs byte ptr es:[edi],byte ptr [esi]", "movsb"},
        {"movsw", "66 A5", "movs word ptr es:[edi],word ptr [esi]", "movsw"},
        {"movsd", "A5", "movs dword ptr es:[edi],dword ptr [esi]", "movsd"},
        {"cmpsb", "A6", "cmps byte ptr [esi],byte ptr es:[edi]", "cmpsb"},
        {"cmpsw", "66 A7", "cmps word ptr [esi],word ptr es:[edi]", "cmpsw"},
        {"cmpsd", "A7", "cmps dword ptr [esi],dword ptr es:[edi]", "cmpsd"},
        {"scasb", "AE", "scas al,byte ptr es:[edi]", "scasb"},
        {"scasw", "66 AF", "scas ax,word ptr es:[edi]", "scasw"},
        {"scasd", "AF", "scas eax,dword ptr es:[edi]", "scasd"},
        {"lodsb", "AC", "lods al,byte ptr [esi]", "lodsb"},
        {"lodsw", "66 AD", "lods ax,word ptr [esi]", "lodsw"},
        {"lodsd", "AD", "lods eax,dword ptr [esi]", "lodsd"},
        {"stosb", "AA", "stos byte ptr es:[edi],al", "stosb"},
        {"stosw", "66 AB", "stos word ptr es:[edi],ax", "stosw"},
        {"stosd", "AB", "stos dword ptr es:[edi],eax", "stosd"},
        {"insb", "6C", "ins byte ptr es:[edi],dx", "insb"},
        {"insw", "66 6D", "ins word ptr es:[edi],dx", "insw"},
        {"insd", "6D", "ins dword ptr es:[edi],dx", "insd"},
        {"outsb", "6E", "outs dx,byte ptr [esi]", "outsb"},
        {"outsw", "66 6F", "outs dx,word ptr [esi]", "outsw"},
        {"outsd", "6F", "outs dx,dword ptr [esi]", "outsd"},
        // a prefix on the line comes before the instruction's own 66h
        {"rep movsb", "F3 A4", "rep movs byte ptr es:[edi],byte ptr [esi]", "rep movsb"},
        {"rep movsw", "F3 66 A5", "rep movs word ptr es:[edi],word ptr [esi]", "rep movsw"},
        {"rep stosd", "F3 AB", "rep stos dword ptr es:[edi],eax", "rep stosd"},
        {"rep lodsb", "F3 AC", "rep lods al,byte ptr [esi]", "rep lodsb"},
        {"rep outsw", "F3 66 6F", "rep outs dx,word ptr [esi]", "rep outsw"},
        {"repe cmpsb", "F3 A6", "repz cmps byte ptr [esi],byte ptr es:[edi]", "repe cmpsb"},
        {"repz cmpsd", "F3 A7", "repz cmps dword ptr [esi],dword ptr es:[edi]", "repz cmpsd"},
        {"repne scasb", "F2 AE", "repnz scas al,byte ptr es:[edi]", "repne scasb"},
        {"repnz scasw", "F2 66 AF", "repnz scas ax,word ptr es:[edi]", "repnz scasw"},
    };
}

// "int 3" written with a number stays the two-byte CD 03 and does not become the one-byte CC,
// which is read as int3. Port numbers are one byte, so 255 is the largest, and a port in dx has
// opcodes of its own without an immediate. enter stores its frame size first, in two bytes, and
// then the level in one: "enter 8, 1" is C8 08 00 01.
std::vector<Row> Port_Rows() {
    return {
        {"int 3", "CD 03", "int 0x3", "int 3"},
        {"int 21h", "CD 21", "int 0x21", "int 21h"},
        {"int 0", "CD 00", "int 0x0", "int 0"},
        {"int 255", "CD FF", "int 0xff", "int 255"},
        {"in al, 60h", "E4 60", "in al,0x60", "in al, 60h"},
        {"in ax, 60h", "66 E5 60", "in ax,0x60", "in ax, 60h"},
        {"in eax, 255", "E5 FF", "in eax,0xff", "in eax, 255"},
        {"in al, dx", "EC", "in al,dx", "in al, dx"},
        {"in ax, dx", "66 ED", "in ax,dx", "in ax, dx"},
        {"in eax, dx", "ED", "in eax,dx", "in eax, dx"},
        {"out 60h, al", "E6 60", "out 0x60,al", "out 60h, al"},
        {"out 60h, ax", "66 E7 60", "out 0x60,ax", "out 60h, ax"},
        {"out 0, eax", "E7 00", "out 0x0,eax", "out 0, eax"},
        {"out dx, al", "EE", "out dx,al", "out dx, al"},
        {"out dx, ax", "66 EF", "out dx,ax", "out dx, ax"},
        {"out dx, eax", "EF", "out dx,eax", "out dx, eax"},
        {"enter 16, 0", "C8 10 00 00", "enter 0x10,0x0", "enter 16, 0"},
        {"enter 8, 1", "C8 08 00 01", "enter 0x8,0x1", "enter 8, 1"},
        {"enter 0FFFFh, 255", "C8 FF FF FF", "enter 0xffff,0xff", "enter 0FFFFh, 255"},
    };
}

// Instructions whose bytes are fixed. In 32-bit code cwd needs the 66 prefix (66 99), while cwde
// is the plain 98. Two read back differently from their source: wait as fwait, and xlatb as xlat
// with its memory operand.
std::vector<Row> No_Operand_Rows() {
    return {
        {"stc", "F9", "stc", "stc"},    {"std", "FD", "std", "std"},
        {"sahf", "9E", "sahf", "sahf"}, {"cwd", "66 99", "cwd", "cwd"},
        {"cwde", "98", "cwde", "cwde"}, {"daa", "27", "daa", "daa"},
        {"das", "2F", "das", "das"},    {"xlatb", "D7", "xlat byte ptr [ebx]", "xlatb"},
        {"ud2", "0F 0B", "ud2", "ud2"}, {"wait", "9B", "fwait", "wait"},
    };
}

// 255 needs the five-byte push, since 6A FF would push FFFFFFFFh, and for the same reason
// 0FFFFFFFFh fits the two-byte form as -1. Memory operands take FF with digit 6 for push, 2 for
// call and 4 for jmp, and 8F with digit 0 for pop. Without a size they are dwords. A size keyword
// in front of a register or a label adds nothing to the bytes.
std::vector<Row> Stack_Rows() {
    return {
        // push imm: 6A ib when the number fits a signed byte (read at 32 bits), else 68 id
        {"push 5", "6A 05", "push 0x5", "push strict byte 5"},
        {"push 0", "6A 00", "push 0x0", "push strict byte 0"},
        {"push 127", "6A 7F", "push 0x7f", "push strict byte 127"},
        {"push 128", "68 80 00 00 00", "push 0x80", "push strict dword 128"},
        {"push -1", "6A FF", "push 0xffffffff", "push strict byte -1"},
        {"push -128", "6A 80", "push 0xffffff80", "push strict byte -128"},
        {"push -129", "68 7F FF FF FF", "push 0xffffff7f", "push strict dword -129"},
        {"push 255", "68 FF 00 00 00", "push 0xff", "push strict dword 255"},
        {"push 65536", "68 00 00 01 00", "push 0x10000", "push strict dword 65536"},
        {"push 0FFFFFFFFh", "6A FF", "push 0xffffffff", "push strict byte -1"},
        // push / pop / call r/m32
        {"push dword ptr [esi]", "FF 36", "push dword ptr [esi]", "push dword [esi]"},
        {"push [esi+4]", "FF 76 04", "push dword ptr [esi+0x4]", "push dword [esi+4]"},
        {"push [esp]", "FF 34 24", "push dword ptr [esp]", "push dword [esp]"},
        {"push [d]", "FF 35 03 20 00 00", "push dword ptr [0x2003]", "push dword [2003h]"},
        {"pop dword ptr [esi]", "8F 06", "pop dword ptr [esi]", "pop dword [esi]"},
        {"pop [ebp+8]", "8F 45 08", "pop dword ptr [ebp+0x8]", "pop dword [ebp+8]"},
        {"pop [d]", "8F 05 03 20 00 00", "pop dword ptr [0x2003]", "pop dword [2003h]"},
        {"call [ebx+4]", "FF 53 04", "call dword ptr [ebx+0x4]", "call [ebx+4]"},
        {"call dword ptr [esi]", "FF 16", "call dword ptr [esi]", "call dword [esi]"},
        {"call [ebx+ecx*4]", "FF 14 8B", "call dword ptr [ebx+ecx*4]", "call [ebx+ecx*4]"},
        {"call [d]", "FF 15 03 20 00 00", "call dword ptr [0x2003]", "call [2003h]"},
        // a size keyword that agrees with the operand is taken
        {"call dword ptr eax", "FF D0", "call eax", "call dword eax"},
        {"call word ptr ax", "66 FF D0", "call ax", "call word ax"},
        {"jmp dword eax", "FF E0", "jmp eax", "jmp dword eax"},
        {"call dword cq1\ncq1:", "E8 00 00 00 00", "call {+5}", "call dword cq1\ncq1:"},
        {"jmp dword ptr [esi]", "FF 26", "jmp dword ptr [esi]", "jmp dword [esi]"},
    };
}

// c is the label at 2007h where the code starts. NASM gets the number, as its source does not
// contain the prelude.
std::vector<Row> Label_Immediate_Rows() {
    return {
        // a label as an immediate always takes the full-size form
        {"push c", "68 07 20 00 00", "push 0x2007", "push strict dword 2007h"},
    };
}

// Built on the first call and shared by the tests, so the returned reference stays valid for the
// whole run. The order counts: it fixes the address of each row and so the bytes of those with a
// {rel32 ...} placeholder.
const std::vector<Group> &Groups() {
    static const std::vector<Group> groups = {
        {"arithmetic", Arithmetic_Rows()},
        {"test", Test_Rows()},
        {"unary", Unary_Rows()},
        {"imul", Imul_Rows()},
        {"shifts", Shift_Rows()},
        {"moves", Move_Rows()},
        {"bits", Bit_Rows()},
        {"branches", Branch_Rows()},
        {"conditions", Set_Rows()},
        {"strings", String_Rows()},
        {"ports", Port_Rows()},
        {"no operands", No_Operand_Rows()},
        {"stack", Stack_Rows()},
        {"label immediates", Label_Immediate_Rows()},
    };
    return groups;
}

// Returns a fresh copy in group order. Tests that index rows and layout together take both from
// the same copy.
std::vector<Row> All_Rows() {
    std::vector<Row> rows;
    for (const Group &g : Groups())
        rows.insert(rows.end(), g.rows.begin(), g.rows.end());
    return rows;
}

// Lower-case and without leading zeros, as the decoders' texts have it. The same form is valid for
// the org line of the NASM source.
std::string Hex_Address(std::uint32_t value) {
    std::ostringstream s;
    s << "0x" << std::hex << value;
    return s.str();
}

// The row's bytes at `address`, with the {rel32 ADDR} placeholders filled in.
std::string Resolve_Bytes(const std::string &pattern, std::uint32_t address) {
    std::string bytes;
    // Distances are noted first and filled in after the loop, since they count from the end of the
    // row, which is not known until all of its bytes are in place.
    std::vector<std::pair<std::size_t, std::uint32_t>> rels; // where, target
    for (std::size_t i = 0; i < pattern.size();) {
        // Without a further placeholder find returns npos, which is cut down to the end of the
        // pattern, so the rest is taken as plain hex and the loop stops.
        const std::size_t open = std::min(pattern.find('{', i), pattern.size());
        bytes += From_Hex(pattern.substr(i, open - i));
        if (open == pattern.size()) break;
        const std::size_t close = pattern.find('}', open);
        // 7 is the length of "{rel32 ", so the address digits run from open + 7 up to the closing
        // brace.
        const std::string target = pattern.substr(open + 7, close - open - 7); // after "{rel32 "
        rels.emplace_back(bytes.size(),
                          static_cast<std::uint32_t>(std::stoul(target, nullptr, 16)));
        // Four zero bytes keep the place, so that the row already has its final length when the
        // distance is computed.
        bytes += std::string(4, '\0');
        i = close + 1;
    }
    for (const auto &[at, target] : rels) {
        // For "0F 84 {rel32 2007}" at 2100h the row ends at 2106h, and 2007h - 2106h = FFFFFF01h,
        // or -255. Unsigned arithmetic wraps, so targets on either side need no separate case.
        const std::uint32_t rel = target - (address + static_cast<std::uint32_t>(bytes.size()));
        // Stored with the low byte first: FFFFFF01h becomes 01 FF FF FF.
        for (std::size_t k = 0; k < 4; ++k)
            bytes[at + k] = static_cast<char>((rel >> (8 * k)) & 0xFF);
    }
    return bytes;
}

// The row's meaning at `address`, with {+N} / {-N} filled in.
std::string Resolve_Meaning(const std::string &pattern, std::uint32_t address) {
    const std::size_t open = pattern.find('{');
    // Texts without a branch to a label have no placeholder and are returned as they are.
    if (open == std::string::npos) return pattern;
    const std::size_t close = pattern.find('}', open);
    // Two characters are skipped, the brace and the sign, and the rest is read as hex: "{-7e}"
    // gives 126, which is then taken from the address. At 2100h that reads 0x2082.
    const long offset = std::stol(pattern.substr(open + 2, close - open - 2), nullptr, 16);
    const std::uint32_t target = pattern[open + 1] == '-'
                                     ? address - static_cast<std::uint32_t>(offset)
                                     : address + static_cast<std::uint32_t>(offset);
    // One placeholder per text is replaced, which is enough since a meaning describes a single
    // instruction.
    return pattern.substr(0, open) + Hex_Address(target) + pattern.substr(close + 1);
}

// The expected image of `rows` from `address` on, and each row's start.
struct Layout {
    // The bytes of the rows alone, without the seven bytes of the prelude.
    std::string image;
    // Addresses and not offsets: the first entry is the address passed to Lay_Out, and users
    // subtract it to get a place in the image.
    std::vector<std::uint32_t> starts;
};

// The image grows row by row, and its size so far gives the next address. With as_nasm set, rows
// that list NASM's bytes contribute those instead, so the addresses of later rows may differ
// between the two layouts.
Layout Lay_Out(const std::vector<Row> &rows, std::uint32_t address, bool as_nasm) {
    Layout l;
    for (const Row &r : rows) {
        const std::uint32_t at = address + static_cast<std::uint32_t>(l.image.size());
        l.starts.push_back(at);
        // The row is resolved at its address in this layout, so a fixed target gets the right
        // distance even when an earlier row has another length for NASM.
        l.image += Resolve_Bytes(as_nasm && !r.nasm_bytes.empty() ? r.nasm_bytes : r.bytes, at);
    }
    return l;
}

// Compares `actual` with the laid-out rows one at a time; stops at the first row
// that differs (the rows after it would be misaligned).
void Expect_Rows(const std::vector<Row> &rows, const Layout &want, const std::string &actual,
                 bool as_nasm) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // A row ends where the next one starts. starts holds addresses, so the first is subtracted
        // to get an offset; the last row ends with the image.
        const std::size_t next =
            i + 1 < rows.size() ? want.starts[i + 1] - want.starts[0] : want.image.size();
        const std::string expected = want.image.substr(at, next - at);
        // substr throws when the start is past the end, so the start is capped. Output that is too
        // short then yields fewer bytes than expected and is reported as a difference in that row.
        const std::string got = actual.substr(std::min(at, actual.size()), expected.size());
        if (got != expected) {
            // Shows the statement in the syntax of the assembler under test, so the message can be
            // tried out directly.
            ADD_FAILURE() << (as_nasm ? rows[i].nasm : rows[i].source) << ": expected "
                          << Hex_Bytes(expected) << ", got " << Hex_Bytes(got) << " at offset "
                          << at;
            return;
        }
        at = next;
    }
    // Reached when the rows agree. at is then the length of the expected image, so a longer output
    // shows up here.
    EXPECT_EQ(at, actual.size()) << "bytes left after the last row";
}

// The prelude ends with the label c, so the first row starts at kCode_Address. Rows may span
// several lines themselves, and the newline added after each one also completes a row that ends in
// a label.
std::string Kex_Source(const std::vector<Row> &rows) {
    std::string src = kPrelude;
    for (const Row &r : rows)
        src += r.source + "\n";
    return src;
}

// Asks the shell, whose output is discarded; an exit status of 0 means that the command was found.
bool Nasm_Available() {
    return std::system("command -v nasm >/dev/null 2>&1") == 0;
}

// Checks the table itself without running an assembler, so a slip in a row is reported as such and
// not as a difference in bytes.
TEST(Form_Table, Rows_Are_Well_Formed) {
    std::set<std::string> sources;
    for (const Group &g : Groups()) {
        EXPECT_FALSE(g.rows.empty()) << g.name;
        for (const Row &r : g.rows) {
            EXPECT_FALSE(r.nasm.empty()) << r.source << ": every row has its NASM line";
            // Holds when both fields are empty or both are filled.
            EXPECT_EQ(r.nasm_bytes.empty(), r.why.empty())
                << r.source << ": NASM's bytes come with a reason";
            // An exception must be a real one. If NASM's bytes are the row's own, the row does not
            // need the two extra fields. The hex texts are compared as written, so the spacing
            // counts.
            EXPECT_NE(r.nasm_bytes, r.bytes) << r.source;
            // Plain nops are the filler between the jumps that test the short reach, and they have
            // to repeat.
            if (r.source != "nop") {
                // insert reports false in second when the source is already in the set.
                EXPECT_TRUE(sources.insert(r.source).second) << "twice: " << r.source;
            }
        }
    }
}

TEST(Form_Table, Every_Form_Assembles_To_Its_Bytes_Without_Reports) {
    const std::vector<Row> rows = All_Rows();
    const Run_Result r = Run_Kex({"t.asm", "out.bin"}, {{"t.asm", Kex_Source(rows)}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("t.asm", ""), r.console));
    // Guards the substr calls below, which would throw on an output shorter than the prelude.
    ASSERT_GE(r.output.size(), kPrelude_Size);
    // b, w and d are defined with 0, so the part in front of the code is seven zero bytes.
    EXPECT_TRUE(Bytes_Equal(std::string(kPrelude_Size, '\0'), r.output.substr(0, kPrelude_Size)));
    // The prelude is cut off the output, but the layout still starts at kCode_Address, because the
    // distances depend on the real addresses.
    Expect_Rows(rows, Lay_Out(rows, kCode_Address, false), r.output.substr(kPrelude_Size), false);
}

// A label as an immediate takes the full-size form whatever its value, so that pass
// 1, which may not know it yet, gives the statement its final length: l0 is at 0,
// fwd (defined after its uses) at 22h.
TEST(Form_Table, A_Label_Immediate_Takes_The_Full_Size_Form_Whatever_Its_Value) {
    // The instructions after the nop are 5, 5, 6, 6, 5 and 6 bytes long, so fwd is at 1 + 33 = 34
    // = 22h. Both values would fit a signed byte, and a plain number of that size would get 6A, 83
    // or 6B. If a label known in pass 1 took the short form and an unknown one the long form, fwd
    // could move between the passes.
    const char source[] = "l0: nop\n"
                          "push l0\n"
                          "add eax, l0\n"
                          "add ebx, l0\n"
                          "imul eax, ebx, l0\n"
                          "push fwd\n"
                          "add ecx, fwd\n"
                          "fwd: nop\n";
    // eax uses the accumulator opcode 05, and ebx and ecx use 81 /0. The last two operands are
    // 22h, the address of the final nop.
    const char bytes[] = "90"
                         " 68 00 00 00 00"
                         " 05 00 00 00 00"
                         " 81 C3 00 00 00 00"
                         " 69 C3 00 00 00 00"
                         " 68 22 00 00 00"
                         " 81 C1 22 00 00 00"
                         " 90";
    const Run_Result r = Run_Kex({"l.asm", "out.bin"}, {{"l.asm", source}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("l.asm", ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex(bytes), r.output));
}

// objdump once over the whole table, and Zydis over the same bytes: each row reads
// as its meaning.
TEST(Form_Table, Both_Decoders_Read_Each_Row_As_Written) {
    const std::vector<Row> rows = All_Rows();
    // The expected image is decoded, not the assembler's output. This test therefore checks the
    // table's bytes against its texts even when the assembler gets a row wrong.
    const Layout l = Lay_Out(rows, kCode_Address, false);
    std::vector<std::string> meanings;
    for (std::size_t i = 0; i < rows.size(); ++i)
        meanings.push_back(Resolve_Meaning(rows[i].meaning, l.starts[i]));

    const std::vector<Decoded_Instruction> zydis = Zydis_Intel(l.image, kCode_Address);
    // Each row must be one instruction, or the entries below would be paired with the wrong rows.
    ASSERT_EQ(zydis.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(zydis[i].text, meanings[i]) << rows[i].source;
        // The decoder counts from the start of the image and the layout in addresses, hence the
        // added start. A row that decodes with the wrong length shows up here in the row after it.
        EXPECT_EQ(zydis[i].offset + kCode_Address, l.starts[i]) << rows[i].source;
    }

    // Placed after the Zydis checks, so those have already run by the time objdump is needed.
    KEX_REQUIRE_OBJDUMP();
    const std::vector<std::string> objdump = Objdump_Intel(l.image, kCode_Address);
    ASSERT_EQ(objdump.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(objdump[i], meanings[i]) << rows[i].source;
}

// NASM over every row, in the form forced by its line: the same bytes, except the
// rows that say why not, where NASM's own bytes are checked instead.
TEST(Form_Table, Nasm_Encodes_The_Rows_Alike_Or_As_Listed) {
    if (!Nasm_Available()) GTEST_SKIP() << "nasm not found (apt-get install -y nasm)";
    const std::vector<Row> rows = All_Rows();
    std::ostringstream src;
    // The same address as our code has after its prelude. Absolute targets such as 2007h and 1000h
    // then give the same distances, and the output needs no cutting, since it starts with the
    // first row.
    src << "bits 32\norg " << Hex_Address(kCode_Address) << "\n";
    for (const Row &r : rows)
        src << r.nasm << "\n";
    // The runner for our own binary is used to start NASM, with the program and its argv[0]
    // replaced.
    Run_Options options;
    options.program = "nasm";
    options.argv0 = "nasm";
    // Warnings are turned off, as the forced forms and wrapped values in the table are intended;
    // errors still show in the exit code.
    const Run_Result r = Run_Kex_With(options, {"-f", "bin", "-w-all", "n.asm", "-o", "out.bin"},
                                      {{"n.asm", src.str()}});
    // Stops on a NASM error with its messages, as there would be no complete output to compare.
    ASSERT_EQ(r.exit_code, 0) << r.console;
    // The layout is built with NASM's listed bytes, so the exceptions are checked as strictly as
    // the other rows.
    Expect_Rows(rows, Lay_Out(rows, kCode_Address, true), r.output, true);
}

} // namespace
