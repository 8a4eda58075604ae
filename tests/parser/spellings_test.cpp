// Smaller spellings, through the real binary, against NASM's bytes for the same text
// (bits 32, -f bin): a size keyword glued to its bracket, a size keyword before an
// immediate, ret N outside a procedure, %include "file".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "e2e/nasm_programs.h"

namespace {

// Assembles small programs with the real binary and compares each image with literal bytes. The
// tables of cases go through Check_Spellings, which also compares the image with NASM's when NASM
// is available, so the literals themselves are checked too. The last two tests run one program
// each without NASM: one for ret as an epilogue, one for a source that must be refused.
struct Spelling_Case {
    const char *what;
    std::string kex;  // the source for kex_asm
    std::string nasm; // the same program for NASM; empty: the same text
    const char *hex;  // the image
    File_List more = {};
};

void Check_Spellings(const std::vector<Spelling_Case> &cases) {
    for (const Spelling_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex_Source("p.asm", c.kex, {}, c.more);
        EXPECT_EQ(r.exit_code, 0);
        // Neither pass may report anything; a right image with a stray message still fails.
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("p.asm", ""), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
        if (Nasm_Available()) {
            // An empty nasm text means both assemblers read kex. c.more goes along so that NASM
            // finds the included file as well.
            EXPECT_TRUE(Bytes_Equal(Nasm_Image(c.nasm.empty() ? c.kex : c.nasm, c.more), r.output));
        }
    }
}

TEST(Spellings, A_Size_Keyword_Glued_To_Its_Bracket) {
    Check_Spellings({
        {"byte[x], dword[ebx+4], blanks inside, capitals, a size before ptr",
         "x dd 0\nmov eax, dword[x]\nmov byte[x], 1\nadd dword[ebx + 4], 2\ninc word[x]\n"
         "mov eax, DWORD[ebx+4]\nmov dword ptr[x], 3\n",
         "x dd 0\nmov eax, dword[x]\nmov byte[x], 1\nadd dword[ebx + 4], 2\ninc word[x]\n"
         "mov eax, DWORD[ebx+4]\nmov dword [x], 3\n",
         "00 00 00 00 A1 00 00 00 00 C6 05 00 00 00 00 01 83 43 04 02 66 FF 05 00 00 00 00 "
         "8B 43 04 C7 05 00 00 00 00 03 00 00 00"},
    });
}

TEST(Spellings, A_Size_Keyword_Before_An_Immediate_Sizes_The_Operation) {
    // 300 is 12Ch, so the word case ends in 2C 01 under a 66 prefix, while dword 1 fits a signed
    // byte and takes opcode 83 with a one-byte immediate.
    Check_Spellings({
        {"a memory operand without a size of its own takes the immediate's",
         "num dd 0\nadd [num], byte 1\nadd [num], word 300\nsub [num], dword 1\n", "",
         "00 00 00 00 80 05 00 00 00 00 01 66 81 05 00 00 00 00 2C 01 83 2D 00 00 00 00 01"},
        {"a register or a sized memory operand keeps its size",
         "add eax, byte 1\ncmp dword [ebx], byte 1\n", "", "83 C0 01 83 3B 01"},
        {"push of a sized number: word is 16 bits, byte and dword the 32-bit push",
         "push dword 5\npush byte 5\npush word 5\npush word 1000\npush 5\n", "",
         "6A 05 6A 05 66 6A 05 66 68 E8 03 6A 05"},
    });
}

TEST(Spellings, Ret_N_Outside_A_Procedure_And_Include_Of_A_Quoted_Name) {
    // NASM gets nop on a line of its own, since ret nop is two statements here: C3, then 90.
    Check_Spellings({
        {"ret N is retn N; ret alone, before a keyword or a comment, is C3",
         "N equ 2\nret 8\nret\nret N\nret nop\nret ; x\n",
         "N equ 2\nret 8\nret\nret N\nret\nnop\nret ; x\n", "C2 08 00 C3 C2 02 00 C3 90 C3"},
        {"%include with a quoted name",
         "nop\n%include \"lib.asm\"\nnop\n",
         "",
         "90 CC 90",
         {{"lib.asm", "int3\n"}}},
    });
}

TEST(Spellings, Ret_In_A_Procedure_Is_Still_Its_Epilogue) {
    const Run_Result r = Run_Kex_Source("p.asm", "f proc\narg a\nret\nf endp\n");
    EXPECT_EQ(r.exit_code, 0);
    // enter 0,0, leave, ret 4: the bare ret takes its count from the one 4-byte argument.
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 00 00 00 C9 C2 04 00"), r.output));
}

TEST(Spellings, Include_Without_The_Percent_Sign_Takes_No_Quoted_Name) {
    const Run_Result r =
        Run_Kex_Source("p.asm", "include \"lib.asm\"\n", {}, {{"lib.asm", "nop\n"}});
    // Run_Same expects the report in both passes.
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("p.asm", expect::Error("Can not take string here:",
                                                                    "\"lib.asm\"", "p.asm", 1)),
                            r.console));
}

} // namespace
