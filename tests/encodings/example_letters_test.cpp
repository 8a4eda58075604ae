// examples/letters.asm, the program a user would write first (a loop over a string,
// a procedure with a conditional branch, a jump table): it assembles without a
// report, objdump reads every instruction of it as written, and NASM assembles the
// same program, with the same forms forced, to the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

const std::filesystem::path kExample =
    std::filesystem::path(KEX_TESTS_DIR).parent_path() / "examples" / "letters.asm";

// The code from 100h to 1A3h, then the data.
constexpr std::uint32_t kCode_Start = 0x100, kData_Start = 0x1A3;

const std::vector<std::string> kCode = {
    // count the lower-case letters
    "cld", "lea esi,[0x1a3]", "xor ecx,ecx", "lods al,byte ptr [esi]", "test al,al", "je 0x125",
    "cmp al,0x61", "jb 0x109", "cmp al,0x7a", "ja 0x109", "inc ecx", "jmp 0x109",
    "mov dword ptr [0x1c4],ecx",
    // the upper-case copy
    "lea esi,[0x1a3]", "lea edi,[0x1b3]", "mov ecx,0x10", "lods al,byte ptr [esi]", "cmp al,0x61",
    "jb 0x147", "cmp al,0x7a", "ja 0x147", "sub al,0x20", "stos byte ptr es:[edi],al", "loop 0x13c",
    // the call, the jump through the table
    "call 0x180", "jmp dword ptr [eax*4+0x1c8]",
    // the three answers
    "mov byte ptr [0x1d4],0x30", "jmp 0x16f", "mov byte ptr [0x1d4],0x31", "jmp 0x16f",
    "mov byte ptr [0x1d4],0x32", "movzx eax,byte ptr [0x1d4]", "shl eax,0x8",
    "or al,byte ptr [0x1c4]", "hlt",
    // classify, with its frame and the saved ebx
    "enter 0x0,0x0", "push ebx", "mov ebx,dword ptr [0x1c4]", "xor eax,eax", "test ebx,ebx",
    "je 0x1a0", "inc eax", "cmp ebx,0xa", "jb 0x1a0", "inc eax", "pop ebx", "leave", "ret"};

// message, shout, letters, the table (none at 156h, few at 15Fh, many at 168h), verdict.
const char kData[] = "4B 65 78 20 63 6F 75 6E 74 73 20 61 2D 7A 2E 00"
                     " 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 2E 00"
                     " 00 00 00 00"
                     " 56 01 00 00  5F 01 00 00  68 01 00 00"
                     " 00";

// The same program for NASM: conditional jumps written near where this assembler
// makes them near by default, the procedure's entry and exit code written out.
const char kNasm_Source[] = "bits 32\n"
                            "times 100h db 0\n"
                            "start: cld\n"
                            " lea esi, [message]\n"
                            " xor ecx, ecx\n"
                            "count: lodsb\n"
                            " test al, al\n"
                            " jz near counted\n"
                            " cmp al, 61h\n"
                            " jb near count\n"
                            " cmp al, 7Ah\n"
                            " ja near count\n"
                            " inc ecx\n"
                            " jmp short count\n"
                            "counted: mov [letters], ecx\n"
                            " lea esi, [message]\n"
                            " lea edi, [shout]\n"
                            " mov ecx, 16\n"
                            "upper: lodsb\n"
                            " cmp al, 61h\n"
                            " jb short keep\n"
                            " cmp al, 7Ah\n"
                            " ja short keep\n"
                            " sub al, 20h\n"
                            "keep: stosb\n"
                            " loop upper\n"
                            " call classify\n"
                            " jmp [answers+eax*4]\n"
                            "none: mov byte [verdict], 30h\n"
                            " jmp short finish\n"
                            "few: mov byte [verdict], 31h\n"
                            " jmp short finish\n"
                            "many: mov byte [verdict], 32h\n"
                            "finish: movzx eax, byte [verdict]\n"
                            " shl eax, 8\n"
                            " or al, [letters]\n"
                            " hlt\n"
                            "classify: enter 0, 0\n"
                            " push ebx\n"
                            " mov ebx, [letters]\n"
                            " xor eax, eax\n"
                            " test ebx, ebx\n"
                            " jz near sorted\n"
                            " inc eax\n"
                            " cmp ebx, strict byte 10\n"
                            " jb near sorted\n"
                            " inc eax\n"
                            "sorted: pop ebx\n"
                            " leave\n"
                            " ret\n"
                            "message db \"Kex counts a-z.\", 0\n"
                            "shout db \"................\", 0\n"
                            "letters dd 0\n"
                            "answers dd none, few, many\n"
                            "verdict db 0\n";

Run_Result Assemble() {
    return Run_Kex({"letters.asm", "out.bin"}, {{"letters.asm", Read_File(kExample)}});
}

TEST(Example_Letters, Assembles_Without_A_Report) {
    const Run_Result r = Assemble();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("letters.asm", ""), r.console));
    ASSERT_EQ(r.output.size(), kData_Start + From_Hex(kData).size());
    EXPECT_TRUE(Bytes_Equal(std::string(kCode_Start, '\0'), r.output.substr(0, kCode_Start)));
    EXPECT_TRUE(Bytes_Equal(From_Hex(kData), r.output.substr(kData_Start)));
}

TEST(Example_Letters, Objdump_Reads_Every_Instruction) {
    KEX_REQUIRE_OBJDUMP();
    const Run_Result r = Assemble();
    ASSERT_GE(r.output.size(), kData_Start);
    EXPECT_EQ(kCode,
              Objdump_Intel(r.output.substr(kCode_Start, kData_Start - kCode_Start), kCode_Start));
}

TEST(Example_Letters, Nasm_Assembles_The_Same_Bytes) {
    if (std::system("command -v nasm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nasm not found (apt-get install -y nasm)";
    Run_Options options;
    options.program = "nasm";
    options.argv0 = "nasm";
    const Run_Result n =
        Run_Kex_With(options, {"-f", "bin", "n.asm", "-o", "out.bin"}, {{"n.asm", kNasm_Source}});
    ASSERT_EQ(n.exit_code, 0) << n.console;
    EXPECT_TRUE(Bytes_Equal(n.output, Assemble().output));
}

} // namespace
