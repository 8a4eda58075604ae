// Symbols as values, through the real binary: constants (equ), $, align, labels as
// immediates and as dd values, sums of terms. Each program assembles without a report,
// its image decodes (objdump) to what the source says, and NASM assembles the same
// program to the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "e2e/nasm_programs.h"

namespace {

TEST(Symbol_Values, Constants_Labels_And_Dollar_Assemble_As_Nasm_Does) {
    Check_Programs({
        {"constants of every number form, used as immediates",
         "BUF equ 512\nMASK equ 0FFh\nBIG equ BUF+MASK\nmov eax, BIG\nmov cl, MASK\n"
         "mov dx, BUF-1\n",
         "BUF equ 512\nMASK equ 0FFh\nBIG equ BUF+MASK\nmov eax, BIG\nmov cl, MASK\n"
         "mov dx, BUF-1\n",
         {"mov eax,0x2ff", "mov cl,0xff", "mov dx,0x1ff"}},
        {"a label is its address: mov, dd, and a sum with a number",
         "mov esi, msg\nmov edi, msg+2\ndd msg, tab\nmsg db \"hi\"\ntab dd msg\n",
         "mov esi, msg\nmov edi, msg+2\ndd msg, tab\nmsg db \"hi\"\ntab dd msg\n",
         {},
         "BE 12 00 00 00 BF 14 00 00 00 12 00 00 00 14 00 00 00 68 69 12 00 00 00"},
        {"a string's length from $ - msg, defined after its use and before",
         "mov ecx, len\nmsg db \"hello\"\nlen equ $-msg\nmov edx, len\n",
         "mov ecx, len\nmsg db \"hello\"\nlen equ $-msg\nmov edx, len\n",
         {},
         "B9 05 00 00 00 68 65 6C 6C 6F BA 05 00 00 00"},
        {"labels that cancel are a number; a constant of a label further down",
         "mov eax, stop-go\ngo: nop\nnop\nstop: mov ebx, P\nP equ there+1\nthere: nop\n",
         "mov eax, stop-go\ngo: nop\nnop\nstop: mov ebx, P\nP equ there+1\nthere: nop\n",
         {"mov eax,0x2", "nop", "nop", "mov ebx,0xd", "nop"}},
        {"$ is the statement's start: jmp $, call $+5, and as data",
         "nop\njmp $\ncall $+5\njmp short_way-$+$\nshort_way: dd $, $+1\n",
         "nop\njmp near $\ncall $+5\njmp near short_way-$+$\nshort_way: dd $, $+1\n",
         {},
         "90 E9 FB FF FF FF E8 00 00 00 00 E9 00 00 00 00 10 00 00 00 11 00 00 00"},
        {"$ and a label as immediates: push $ and a store of an address",
         "nop\npush $\nmov dword ptr [1000h], msg\nmsg: db 1\n",
         "nop\npush dword $\nmov dword [1000h], msg\nmsg: db 1\n",
         {},
         "90 68 01 00 00 00 C7 05 00 10 00 00 10 00 00 00 01"},
        {"align pads with zero bytes to a power of two",
         "db 1\nalign 4\ndb 2\nalign 1\nalign 16\ndd $\n",
         "db 1\nalign 4, db 0\ndb 2\nalign 1, db 0\nalign 16, db 0\ndd $\n",
         {},
         "01 00 00 00 02 00 00 00 00 00 00 00 00 00 00 00 10 00 00 00"},
        {"constants as db and dw values, as org, disp and retn operands",
         "ORIGIN equ 100h\nN equ 4\norg ORIGIN\ndisp ORIGIN\ndb N, N+1\ndw ORIGIN-1\nretn N\n",
         "",
         {},
         "04 05 FF 00 C2 04 00"},
    });
}

TEST(Symbol_Values, Structure_Members_And_Sizes_Are_Offsets) {
    // Members named before db, dw and dd, strings and reservations advance the offset;
    // the structure's bytes are still placed where it stands.
    const std::string pt = "Pt struc\nx dd ?\ny dw ?\ntag db ?\nname db \"ab\"\nz dd 5\nends\n";
    const std::string pt_nasm = "struc Pt\n.x resd 1\n.y resw 1\n.tag resb 1\n.name resb 2\n"
                                ".z resd 1\nendstruc\ntimes 7 db 0\ndb \"ab\"\ndd 5\n";
    Check_Programs({
        {"offsets and the size as immediates and data",
         pt + "mov eax, Pt.y\nmov ecx, Pt.size\ndd Pt.z, Pt.tag+Pt.name\n",
         pt_nasm + "mov eax, Pt.y\nmov ecx, Pt_size\ndd Pt.z, Pt.tag+Pt.name\n",
         {},
         "00 00 00 00 00 00 00 61 62 05 00 00 00 B8 04 00 00 00 B9 0D 00 00 00 09 00 00 00 0D 00 "
         "00 00"},
        {"a structure used before it stands",
         "mov edi, Q.b+Q.size\nQ struc\na dd ?\nb dd ?\nends\n",
         "mov edi, 12\ntimes 8 db 0\n",
         {},
         "BF 0C 00 00 00 00 00 00 00 00 00 00 00"},
    });
    const Run_Result r = Run_Kex_Source("p.asm", pt + "mov eax, Pt.zz\nnop\n");
    EXPECT_TRUE(Bytes_Equal(
        expect::Console("p.asm", "", expect::Error("Undefined symbol:", "Pt.zz", "p.asm", 8)),
        r.console));
}

TEST(Symbol_Values, Names_In_Brackets_Beside_Registers) {
    Check_Programs({
        {"arguments and locals by name: their slots beside the frame, short when they fit",
         "f proc\nuses ebx\narg a b\nlocal t u\nmov eax, [a]\nmov [t], eax\nmov ecx, [b+4]\n"
         "mov edx, [u]\nlea_like: mov eax, [a+esi]\nmov byte ptr [u+1], 7\nret\nendp\n",
         "f: enter 8,0\npush ebx\nmov eax,[ebp+8]\nmov [ebp-4],eax\nmov ecx,[ebp+16]\n"
         "mov edx,[ebp-8]\nmov eax,[ebp+esi+8]\nmov byte [ebp-7],7\npop ebx\nleave\nret 8\n",
         {"enter 0x8,0x0", "push ebx", "mov eax,dword ptr [ebp+0x8]", "mov dword ptr [ebp-0x4],eax",
          "mov ecx,dword ptr [ebp+0x10]", "mov edx,dword ptr [ebp-0x8]",
          "mov eax,dword ptr [ebp+esi*1+0x8]", "mov byte ptr [ebp-0x7],0x7", "pop ebx", "leave",
          "ret 0x8"}},
        {"labels with registers and numbers: always a 32-bit displacement",
         "mov al, [msg+1]\nmov al, [msg-1]\nmov eax, [table+esi*4]\n"
         "mov eax, [table+ebx+esi*4+8]\nmov [ebx+msg], ecx\nmov eax, [later+ebx]\n"
         "msg db \"hi\"\ntable dd 1\nlater:\n",
         "mov al, [msg+1]\nmov al, [msg-1]\nmov eax, [table+esi*4]\n"
         "mov eax, [dword table+ebx+esi*4+8]\nmov [dword ebx+msg], ecx\nmov eax, [dword "
         "later+ebx]\n"
         "msg db \"hi\"\ntable dd 1\nlater:\n",
         {},
         "A0 25 00 00 00 A0 23 00 00 00 8B 04 B5 26 00 00 00 8B 84 B3 2E 00 00 00 89 8B 24 00 00 "
         "00 8B 83 2A 00 00 00 68 69 01 00 00 00"},
        {"offsets and constants in brackets: short when pass 1 knows them",
         "Pt struc\nx dd ?\ny dd ?\nends\nK equ 10h\nmov eax, [ebx+Pt.y]\nmov [esi+K], eax\n"
         "mov eax, [ebx+LATE]\nLATE equ 4\n",
         "times 8 db 0\nmov eax, [ebx+4]\nmov [esi+10h], eax\nmov eax, [dword ebx+4]\n",
         {},
         "00 00 00 00 00 00 00 00 8B 43 04 89 46 10 8B 83 04 00 00 00"},
        {"labels that cancel are a number: short when pass 1 knew both",
         "a: nop\nb: nop\nmov eax, [ebx+b-a]\nmov al, [esi+b-a+4]\nmov eax, [ebx+d-c]\n"
         "mov eax, [ebx+d-a]\nc: nop\nd: nop\n",
         "a: nop\nb: nop\nmov eax, [ebx+b-a]\nmov al, [esi+b-a+4]\nmov eax, [dword ebx+d-c]\n"
         "mov eax, [dword ebx+d-a]\nc: nop\nd: nop\n",
         {}},
        {"a label further down less one before: a number in brackets too",
         "a: nop\nmov eax, [ebx+d-a]\nmov eax, [d-a]\nadd ecx, [esi+d-a+4]\njmp [d-a+ebx*4]\nd: "
         "nop\n",
         "a: nop\nmov eax, [dword ebx+d-a]\nmov eax, [d-a]\nadd ecx, [dword esi+d-a+4]\n"
         "jmp [d-a+ebx*4]\nd: nop\n",
         {}},
    });
}

TEST(Symbol_Values, The_Instructions_Of_The_Table_Of_Forms_Take_Them_Too) {
    // What pass 1 knows here takes the byte form when it fits; an address, or a value
    // that uses a name further down, takes the full size in both passes.
    Check_Programs({
        {"immediates: offsets, sums, addresses, constants known and not yet",
         "Pt struc\nx dd ?\ny dd ?\nends\nadd esi, Pt.size\ncmp eax, table_end\npush msg+4\n"
         "push table_end-table\npush LATER\nadd eax, LATER\ncmp ecx, msg_len\npush f\n"
         "f proc\narg a\nlocal t\nlea esi, [t+4]\nadd eax, [a]\nsub [t], 1\nret\nendp\n"
         "msg db \"hey\"\nmsg_len equ $-msg\ntable dd 1, 2\ntable_end:\nLATER equ 5\n",
         "times 8 db 0\nadd esi, 8\ncmp eax, strict dword table_end\npush dword msg+4\n"
         "push strict dword table_end-table\npush strict dword LATER\nadd eax, strict dword LATER\n"
         "cmp ecx, strict dword msg_len\npush dword f\n"
         "f: enter 4,0\nlea esi, [byte ebp+0]\nadd eax, [ebp+8]\nsub dword [ebp-4], 1\nleave\n"
         "ret 4\nmsg db \"hey\"\nmsg_len equ $-msg\ntable dd 1, 2\ntable_end:\nLATER equ 5\n",
         {},
         "00 00 00 00 00 00 00 00 83 C6 08 3D 4C 00 00 00 68 45 00 00 00 68 08 00 00 00 68 05 00 "
         "00 00 05 05 00 00 00 81 F9 03 00 00 00 68 2F 00 00 00 C8 04 00 00 8D 75 00 03 45 08 83 "
         "6D FC 01 C9 C2 04 00 68 65 79 01 00 00 00 02 00 00 00"},
        {"constants further down in 8- and 16-bit immediates and fixed fields",
         "add al, C\ncmp byte ptr [1000h], C\nadd ax, W\nint V\nenter W, 1\nin al, V\n"
         "bt eax, C\nC equ 5\nW equ 1234h\nV equ 80h\n",
         "add al, C\ncmp byte [1000h], C\nadd ax, strict word W\nint V\nenter W, 1\n"
         "in al, V\nbt eax, C\nC equ 5\nW equ 1234h\nV equ 80h\n",
         {}},
        {"a shift by a constant further down takes the imm8 form, also when it is 1",
         "shl eax, ONE\nONE equ 1\n",
         "",
         {"shl eax,0x1"},
         "C1 E0 01"},
    });
}

// examples/symbols.asm uses every rule at once and assembles without a report.
TEST(Symbol_Values, The_Example_Program_Assembles_Without_A_Report) {
    const std::filesystem::path example =
        std::filesystem::path(KEX_TESTS_DIR).parent_path() / "examples" / "symbols.asm";
    const Run_Result r = Run_Kex_Source("symbols.asm", Read_File(example));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("symbols.asm", ""), r.console));
    // the structure's 8 bytes, the code up to the procedure's end, the jump table
    ASSERT_GE(r.output.size(), 0x70u);
    EXPECT_TRUE(Bytes_Equal(From_Hex("3E 00 00 00 48 00 00 00"), r.output.substr(0x68, 8)));
    KEX_REQUIRE_OBJDUMP();
    const std::vector<std::string> code = Objdump_Intel(r.output.substr(8, 0x60), 8);
    const std::vector<std::string> want = {"mov esi,0x70",
                                           "mov ecx,0x11",
                                           "mov ebx,0x81",
                                           "mov eax,dword ptr [ebx+0x0]",
                                           "mov edx,dword ptr [ebx+0x4]",
                                           "mov ebx,0x89",
                                           "mov eax,dword ptr [ebx+0x0]",
                                           "mov edx,dword ptr [0x8d]",
                                           "push edx",
                                           "push eax",
                                           "call 0x52",
                                           "mov edi,0x1",
                                           "jmp dword ptr [edi*4+0x68]",
                                           "mov eax,0x0",
                                           "jmp 0x4d",
                                           "mov eax,0x1",
                                           "jmp 0x4d",
                                           "enter 0x4,0x0",
                                           "push ebx",
                                           "mov eax,dword ptr [ebp+0x8]",
                                           "mov dword ptr [ebp-0x4],eax",
                                           "mov ebx,dword ptr [ebp+0xc]",
                                           "mov eax,dword ptr [ebp-0x4]",
                                           "pop ebx",
                                           "leave",
                                           "ret 0x8"};
    EXPECT_EQ(code, want);
}

// A case whose two passes report differently: the reports of each, and the image.
struct Report_Case {
    const char *what;
    std::string source;
    std::string pass1, pass2;
    const char *bytes;
};

std::string E(const std::string &msg, const std::string &token, int line) {
    return expect::Error(msg, token, "p.asm", line);
}

TEST(Symbol_Values, Errors_Name_The_Word_In_The_Pass_That_Can_Tell) {
    const std::string kUndef = "Undefined symbol:";
    const std::string kInvalid = "Invalid operand:";
    const std::string kMismatch = "Operand size mismatch:";
    const std::string kDefined = "Label already defined:";
    const std::string kBig = "Number too big:";
    const std::string kNeed = "Need number:";
    // (300 bytes of .text, then .rodata: pass 1 places it only at its end)
    std::string kAcross;
    for (int i = 0; i < 300; ++i)
        kAcross += "00 ";
    kAcross += "B3 2C C2 D4 FE";
    const std::vector<Report_Case> cases = {
        // pass 1 cannot tell a name defined nowhere from one further down: pass 2 says so
        // and places what pass 1 placed (0 for the value)
        {"a name defined nowhere", "mov eax, nowhere\ndd nowhere+1\nretn nowhere\nnop\n", "",
         E(kUndef, "nowhere", 1) + E(kUndef, "nowhere+1", 2) + E(kUndef, "nowhere", 3),
         "B8 00 00 00 00 00 00 00 00 C2 00 00 90"},
        {"two labels added", "a: b: mov eax, a+b\ndd a+b\n",
         E(kInvalid, "a+b", 1) + E(kInvalid, "a+b", 2),
         E(kInvalid, "a+b", 1) + E(kInvalid, "a+b", 2), ""},
        {"a label subtracted alone", "a: dd 0-a\n", E(kInvalid, "0-a", 1), E(kInvalid, "0-a", 1),
         ""},
        {"an address in less than 32 bits", "a: mov ax, a\ndw a\nmov byte ptr [1000h], a\n",
         E(kMismatch, "a", 1) + E(kMismatch, "a", 2) + E(kMismatch, "a", 3),
         E(kMismatch, "a", 1) + E(kMismatch, "a", 2) + E(kMismatch, "a", 3), ""},
        // one pass 1 had not met yet took the stand-in 0 there: pass 2 says so and places
        // the same bytes (the stand-in for an address, the low bytes of a number)
        {"an address or a constant further down, too wide for its place",
         "mov cx, L\nmov byte ptr [1000h], L\ndw L\nretn L\nmov cl, C\nretn C\nL: nop\n"
         "C equ 12345h\n",
         "",
         E(kMismatch, "L", 1) + E(kMismatch, "L", 2) + E(kMismatch, "L", 3) + E(kMismatch, "L", 4) +
             E(kBig, "C", 5) + E(kBig, "C", 6),
         "66 B9 00 00 C6 05 00 10 00 00 00 00 00 C2 00 00 B1 45 C2 45 23 90"},
        {"labels further down that do not cancel",
         "dd a+a\nmov eax, a+a\npush a+a\nadd eax, a+a\na: nop\n", "",
         E(kInvalid, "a+a", 1) + E(kInvalid, "a+a", 2) + E(kInvalid, "a+a", 3) +
             E(kInvalid, "a+a", 4),
         "00 00 00 00 B8 00 00 00 00 68 00 00 00 00 05 00 00 00 00 90"},
        // beside a register, a term with a label further down that is no address term after
        // all keeps pass 1's form (a fuzz finding: pass 2 placed a shorter one)
        {"a label further down in a term that is no address, beside a register",
         "mov eax, [ebx+d&a-a]\na: nop\nd: nop\n", "",
         E("Wrong address expresion:", "ebx+d&a-a", 1), "8B 83 00 00 00 00 90 90"},
        // a constant that waits for a label further down is one pass 1 had not met yet
        // wherever it is used before the end of pass 1, even after its line
        {"labels that do not cancel through a constant that waited for one",
         "C equ msg\nmsg db 1\nmov al, [msg+C]\nadd eax, [ebx+msg+C]\nmov eax, msg+C\n"
         "dd msg+C\nlast: dd last\n",
         "",
         E("Wrong address expresion:", "msg+C", 3) + E("Wrong address expresion:", "ebx+msg+C", 4) +
             E(kInvalid, "msg+C", 5) + E(kInvalid, "msg+C", 6),
         "01 A0 00 00 00 00 03 83 00 00 00 00 B8 00 00 00 00 00 00 00 00 15 00 00 00"},
        // a label further down named like a procedure before it: pass 1 read the name as
        // the procedure there, and so does pass 2
        {"a label further down with the name of a procedure before it",
         "L proc\nret\nendp\ndw L\nL: nop\n", E(kMismatch, "L", 4), E(kMismatch, "L", 4),
         "C8 00 00 00 C9 C3 90"},
        {"labels further down that do not cancel in brackets",
         "mov al, [msg+msg]\nadd eax, [ebx+msg+msg]\njmp [msg+msg]\nmsg db 1\n", "",
         E("Wrong address expresion:", "msg+msg", 1) +
             E("Wrong address expresion:", "ebx+msg+msg", 2) +
             E("Wrong address expresion:", "msg+msg", 3),
         "A0 00 00 00 00 03 83 00 00 00 00 FF 25 00 00 00 00 01"},
        // an address whose section pass 1 has not placed yet is still an address there
        {"$$ of a later section in a byte register",
         "L2: dd 0\nL4:\nsegment .rodata\nmov bl, $$\ntimes L4 - L2 nop\n", E(kMismatch, "$$", 4),
         E(kMismatch, "$$", 4), "00 00 00 00 90 90 90 90"},
        {"a difference across sections too big for its place",
         "L: times 300 db 0\nsection .rodata\nmov bl, $$-L\nretn L-$$\n", "",
         E(kBig, "$$-L", 3) + E(kBig, "L-$$", 4), kAcross.c_str()},
        // a procedure's name defined again further down: pass 2 reads the one pass 1 had
        {"a procedure's name, defined again further down",
         "P proc\nmov ax, P\nmov eax, P\nendp\nP proc\nendp\n", E(kMismatch, "P", 2),
         E(kMismatch, "P", 2), "C8 00 00 00 B8 00 00 00 00"},
        // a named slot outside brackets is refused in both passes, whatever stands beside it
        {"a slot beside a name defined nowhere",
         "f proc\nlocal t\ndd t+nowhere\nmov eax, t+nowhere\nendp\n",
         E(kInvalid, "t+nowhere", 3) + E(kInvalid, "t+nowhere", 4),
         E(kInvalid, "t+nowhere", 3) + E(kInvalid, "t+nowhere", 4), "C8 04 00 00"},
        {"a constant defined twice, or a label's name", "C equ 1\nC equ 2\nL: nop\nL equ 3\n",
         E(kDefined, "C", 2) + E(kDefined, "L", 4), "", "90"},
        {"a constant's value defined nowhere", "C equ missing\ndd C\n", "",
         E(kUndef, "missing", 1) + E(kUndef, "C", 2), "00 00 00 00"},
        {"equ without a value word", "C equ 5x\nC2 equ eax\n",
         E(kNeed, "5x", 1) + E(kNeed, "eax", 2), E(kNeed, "5x", 1) + E(kNeed, "eax", 2), ""},
        {"align by a number that is no power of two up to 4096",
         "align 0\nalign 3\nalign 8192\nalign x\ndb 1\n",
         E(kBig, "0", 1) + E(kBig, "3", 2) + E(kBig, "8192", 3) + E(kNeed, "x", 4),
         E(kBig, "0", 1) + E(kBig, "3", 2) + E(kBig, "8192", 3) + E(kNeed, "x", 4), "01"},
        // org needs its value in pass 1: a constant further down is refused in both
        {"org by a constant further down", "org LATER\nLATER equ 10h\ndb 1\n", E(kNeed, "LATER", 1),
         E(kNeed, "LATER", 1), "01"},
        // named slots live in their procedure, from their declaration on
        {"a slot's name twice, and after endp",
         "f proc\narg a\nlocal a t\nnop\nendp\nmov eax, [t]\nnop\n", E(kDefined, "a", 3),
         E("Wrong address expresion:", "t", 6), "C8 08 00 00 90 A1 00 00 00 00 90"},
        // pass 2's reports keep pass 1's bytes
        {"a slot outside brackets, scaled, subtracted or beside another slot",
         "f proc\nlocal t u\nmov eax, t\n"
         "mov eax, [t*2]\nmov eax, [ebx-t]\nmov eax, [t+u]\nendp\n",
         E(kInvalid, "t", 3),
         E(kInvalid, "t", 3) + E("Wrong address expresion:", "t*2", 4) +
             E("Wrong address expresion:", "ebx-t", 5) + E("Wrong address expresion:", "t+u", 6),
         "C8 08 00 00 A1 00 00 00 00 A1 00 00 00 00 A1 00 00 00 00"},
        {"equ without a name before it", "equ 5\nnop\n", E("Empty label:", "", 1),
         E("Empty label:", "", 1), "90"},
        {"a sum below zero is a negative number", "a: b: nop\ndb a-b-1\ndw a-b-2\n", "", "",
         "90 FF FE FF"},
        {"a constant too big for db", "C equ 300\ndb C\n", E(kBig, "C", 2), E(kBig, "C", 2), "2C"},
        // the instructions of the table of forms: an address takes 32 bits there too
        {"an address in less than 32 bits, table of forms",
         "a: add ax, a\npush word a\nadd al, a\ncmp byte ptr [1000h], a\nint a\n",
         E(kMismatch, "a", 1) + E(kMismatch, "a", 2) + E(kMismatch, "a", 3) + E(kMismatch, "a", 4) +
             E(kInvalid, "a", 5),
         E(kMismatch, "a", 1) + E(kMismatch, "a", 2) + E(kMismatch, "a", 3) + E(kMismatch, "a", 4) +
             E(kInvalid, "a", 5),
         ""},
        // (an address of .data: pass 1 has no value for it there, but knows it is one)
        {"an address of a later section in less than 32 bits, table of forms",
         "section .data\nL: add ax, L\npush word L\nadd al, L\ncmp byte ptr [1000h], L\n"
         "int L\n",
         E(kMismatch, "L", 2) + E(kMismatch, "L", 3) + E(kMismatch, "L", 4) + E(kMismatch, "L", 5) +
             E(kInvalid, "L", 6),
         E(kMismatch, "L", 2) + E(kMismatch, "L", 3) + E(kMismatch, "L", 4) + E(kMismatch, "L", 5) +
             E(kInvalid, "L", 6),
         ""},
        {"an address or a constant further down, too wide for its place, table of forms",
         "add ax, L\npush word L\nadd al, C\nint C\nenter C, 0\nint L\nint nowhere\nL: nop\n"
         "C equ 12345h\n",
         "",
         E(kMismatch, "L", 1) + E(kMismatch, "L", 2) + E(kBig, "C", 3) + E(kBig, "C", 4) +
             E(kBig, "C", 5) + E(kInvalid, "L", 6) + E(kUndef, "nowhere", 7),
         "66 05 00 00 66 68 00 00 04 00 CD 00 C8 00 00 00 CD 00 CD 00 90"},
    };
    for (const Report_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex_Source("p.asm", c.source);
        EXPECT_EQ(r.exit_code, c.pass1.empty() && c.pass2.empty() ? 0 : 2); // 2: reported
        EXPECT_TRUE(Bytes_Equal(expect::Console("p.asm", c.pass1, c.pass2), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
    }
}

TEST(Symbol_Values, The_Label_Listing_Shows_Constants_As_Their_Own_Type) {
    const Run_Result r =
        Run_Kex_Source("p.asm", "go: nop\nN equ 7\nA equ go+1\n", {"-show_labels"});
    const std::string listing = expect::Label_Listing(
        {"[0]go\tAddr:0\tNext:-1", "[1]N\tAddr:7\tNext:-1\tequ", "[2]A\tAddr:1\tNext:-1\tequ"});
    EXPECT_TRUE(Bytes_Equal(expect::Console("p.asm", "", "", listing, listing), r.console));
}

TEST(Symbol_Values, A_Narrow_Register_Beside_A_Name_Defined_Nowhere_Places_Nothing) {
    // Pass 1 takes the name for one defined further down and refuses the 16-bit
    // register; pass 2, which knows the name is defined nowhere, must place nothing
    // either, or every later address moves (found by fuzzing).
    const Run_Result r = Run_Kex_Source("p.asm", "jmp [t+si]\nmov ax, [y+bx]\nend: jmp end\n");
    EXPECT_TRUE(Bytes_Equal(From_Hex("E9 FB FF FF FF"), r.output));
    EXPECT_EQ(2, r.exit_code);
}

} // namespace
