// The tour program (tests/e2e/cases/program_all, also examples/tour.asm): the fixture
// case checks its console and output byte for byte; here every instruction of it is
// decoded by objdump, and NASM assembles the same program to the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// The expected image and the two sources are all read from this directory; nothing in this file
// runs the assembler under test on them.
const std::filesystem::path kCase =
    std::filesystem::path(KEX_TESTS_DIR) / "e2e" / "cases" / "program_all";
// Every address below is absolute. Subtracting this origin gives the offset into the image, so
// 7C2Ch is offset 2Ch.
constexpr std::uint32_t kOrigin = 0x7C00;

// The code of the image, by address; between 7C07h and 7C2Ch lie data and the structure.
constexpr std::uint32_t kData_Start = 0x7C07, kCode_Start = 0x7C2C;

// cli and cld take one byte each and the near jump five, which is why the data starts at 7C07h.
// The jump leads over the data, Sum and Clear to main at 7C61h.
const std::vector<std::string> kHead = {"cli", "cld", "jmp 0x7c61"};

// Listed in memory order, since objdump reads straight on without following jumps. Branch targets
// are absolute, so a change in the length of one instruction moves the targets behind it: Sum is
// at 7C2Ch, Clear at 7C40h, main at 7C61h, Report at 7CAAh and Tail at 7CC1h. Sum finds its
// arguments at ebp+8 and ebp+0Ch, above the saved ebp and the return address, and removes both
// with ret 8.
const std::vector<std::string> kCode = {
    // Sum: uses ebx, edx; arg a b
    "enter 0x0,0x0", "push ebx", "push edx", "mov eax,dword ptr [ebp+0x8]",
    "mov ebx,dword ptr [ebp+0xc]", "mov edx,ebx", "pop edx", "pop ebx", "leave", "ret 0x8",
    // Clear: uses edi; local slot; two returns
    "enter 0x4,0x0", "push edi", "mov dword ptr [ebp-0x4],0x0", "mov edi,dword ptr [ebp-0x4]",
    "jmp 0x7c5d", "pop edi", "leave", "ret", "nop", "pop edi", "leave", "ret",
    // main
    "mov eax,[0x7c13]", "mov ecx,eax", "mov dword ptr [0x7c1b],ecx", "mov ebx,0x7c10",
    "mov byte ptr [ebx],0x41", "mov dl,byte ptr [ebx+esi*2+0x4]", "mov dword ptr [edi+0x8],eax",
    "mov word ptr [0x7c17],0x5", "push ecx", "push eax", "call 0x7c2c", "call 0x7caa",
    "call 0x7c40", "mov edi,0x7c00", "call edi", "jmp dword ptr [0x7c1f]", "hlt", "jmp 0x7ca4",
    // Report: uses si (saved as esi); local line column
    "enter 0x8,0x0", "push esi", "mov esi,dword ptr [ebp+0x4]", "push esi", "push esi",
    "call 0x7c2c", "call 0x7cc1", "pop esi", "leave", "ret",
    // Tail
    "enter 0x0,0x0", "nop", "leave", "ret"};

// greeting, counter, limits, scratch, jump_slot, then the structure's px, py and tag.
const char kData[] = "48 65 6C 6C 6F 2C 20 6B 65 78 21 00"
                     " 03 00 00 00"
                     " 0A 00 FF FF"
                     " 00 00 00 00"
                     " 00 7C 00 00"
                     " 05 00 00 00 00 00 00 00 01";

// Reads the stored expected output, so the tests below check the fixture itself: its data, its
// decoding and its agreement with NASM.
std::string Image() {
    return Read_File(kCase / "expected_output.bin");
}

// Both the main source and the library source are compared byte for byte, so an edit to one copy
// has to be repeated in the other, line endings included.
TEST(Program_All, Examples_Copy_Is_The_Tested_One) {
    const std::filesystem::path examples =
        std::filesystem::path(KEX_TESTS_DIR).parent_path() / "examples";
    EXPECT_TRUE(Bytes_Equal(Read_File(kCase / "tour.asm"), Read_File(examples / "tour.asm")));
    EXPECT_TRUE(
        Bytes_Equal(Read_File(kCase / "tour_lib.asm"), Read_File(examples / "tour_lib.asm")));
}

TEST(Program_All, Data_And_Structure_Bytes) {
    const std::string image = Image();
    // The size is asserted first because substr throws when its start lies beyond the end, as it
    // would for an empty string. The 200 bytes run from 7C00h up to 7CC8h, just behind the last
    // ret of Tail.
    ASSERT_EQ(image.size(), 200u);
    // The slice is 25h = 37 bytes: 12 for greeting, 4 each for counter, limits, scratch and
    // jump_slot, and 9 for the structure (4 + 4 + 1).
    EXPECT_TRUE(Bytes_Equal(From_Hex(kData),
                            image.substr(kData_Start - kOrigin, kCode_Start - kData_Start)));
}

// The image is decoded in two pieces around the data. Read as one stream, the data bytes would be
// taken for instructions and could swallow the first bytes of Sum.
TEST(Program_All, Objdump_Reads_Every_Instruction) {
    KEX_REQUIRE_OBJDUMP();
    const std::string image = Image();
    ASSERT_EQ(image.size(), 200u);
    // The second argument gives objdump the address of the first byte; without it the relative
    // jumps and calls would be shown with targets counted from 0.
    EXPECT_EQ(kHead, Objdump_Intel(image.substr(0, kData_Start - kOrigin), kOrigin));
    EXPECT_EQ(kCode, Objdump_Intel(image.substr(kCode_Start - kOrigin), kCode_Start));
}

// The same program for NASM; the two register-to-register moves are written as bytes,
// since NASM picks the 89 form where this assembler uses 8B.
const char kNasm_Source[] = "bits 32\n"
                            "org 7C00h\n"
                            "start: cli\n"
                            " cld\n"
                            " jmp near main\n"
                            "greeting: db \"Hello, kex!\", 0\n"
                            "counter: dd 3\n"
                            "limits: dw 10, 0FFFFh\n"
                            "scratch: dd 0\n"
                            "jump_slot: dd 7C00h\n"
                            " dd 5\n"
                            " dd 0\n"
                            " db 1\n"
                            "Sum: enter 0,0\n"
                            " push ebx\n"
                            " push edx\n"
                            " mov eax, [ebp+8]\n"
                            " mov ebx, [ebp+12]\n"
                            " db 8Bh, 0D3h ; mov edx, ebx in the 8B form\n"
                            " pop edx\n"
                            " pop ebx\n"
                            " leave\n"
                            " ret 8\n"
                            "Clear: enter 4,0\n"
                            " push edi\n"
                            " mov dword [dword ebp-4], 0\n"
                            " mov edi, [dword ebp-4]\n"
                            " jmp near second\n"
                            " pop edi\n"
                            " leave\n"
                            " ret\n"
                            "second: nop\n"
                            " pop edi\n"
                            " leave\n"
                            " ret\n"
                            "main: mov eax, [counter]\n"
                            " db 8Bh, 0C8h ; mov ecx, eax in the 8B form\n"
                            " mov [scratch], ecx\n"
                            " mov ebx, 7C10h\n"
                            " mov byte [ebx], 41h\n"
                            " mov dl, [ebx+esi*2+4]\n"
                            " mov [edi+8], eax\n"
                            " mov word [limits], 5\n"
                            " push ecx\n"
                            " push eax\n"
                            " call Sum\n"
                            " call Report\n"
                            " call Clear\n"
                            " mov edi, 7C00h\n"
                            " call edi\n"
                            " jmp [jump_slot]\n"
                            "done: hlt\n"
                            " jmp near done\n"
                            "Report: enter 8,0\n"
                            " push esi\n"
                            " mov esi, [ebp+4]\n"
                            " push esi\n"
                            " push esi\n"
                            " call Sum\n"
                            " call Tail\n"
                            " pop esi\n"
                            " leave\n"
                            " ret\n"
                            "Tail: enter 0,0\n"
                            " nop\n"
                            " leave\n"
                            " ret\n";

// Equal bytes need equal encodings, not just equal instructions. In the source above, near keeps
// the five-byte jump where NASM could choose the short one, and [dword ebp-4] keeps a 32-bit
// displacement where one byte would do. A shorter form anywhere would also shift the addresses of
// everything behind it.
TEST(Program_All, Nasm_Assembles_The_Same_Bytes) {
    // The shell's command -v returns nonzero when nasm is not on the path, and the test is then
    // skipped instead of failing.
    if (std::system("command -v nasm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nasm not found (apt-get install -y nasm)";
    // The harness that runs the assembler is pointed at nasm here, so the source file and the
    // output are handled in the same way. Only the arguments are NASM's own: -f bin asks for a
    // flat image without headers.
    Run_Options options;
    options.program = "nasm";
    options.argv0 = "nasm";
    const Run_Result r =
        Run_Kex_With(options, {"-f", "bin", "n.asm", "-o", "out.bin"}, {{"n.asm", kNasm_Source}});
    // Stops here if NASM rejects the source and shows its messages, which say more than a mismatch
    // of bytes would.
    ASSERT_EQ(r.exit_code, 0) << r.console;
    EXPECT_TRUE(Bytes_Equal(r.output, Image()));
}

} // namespace
