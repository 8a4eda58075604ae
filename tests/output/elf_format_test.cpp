// -format=: the option's values, and the -format=elf runs that must not leave an
// executable behind (what they report, their exit status, the file system after them).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// Matches may overlap, because the search resumes one character after the last hit: "aa" is found
// twice in "aaa". An empty search text matches at each position and once more at the end, so a
// caller must not pass one when it means "nothing to look for".
std::size_t Count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A -format=elf run over prog.asm into "prog", which already holds "old".
Run_Result Elf_Run_Over_Old_File(const std::string &source,
                                 const std::vector<std::string> &options = {}) {
    // The extra options go between -format=elf and the two file names, so the source and output
    // names stay the last arguments.
    std::vector<std::string> args = {"-format=elf"};
    args.insert(args.end(), options.begin(), options.end());
    args.emplace_back("prog.asm");
    args.emplace_back("prog");
    // The output name is also an input file here. Reading it back after the run tells an untouched
    // file ("old") from one that was rewritten, emptied or removed.
    return Run_Kex(args, {{"prog.asm", source}, {"prog", "old"}}, "prog");
}

struct Refused_Case {
    const char *what;
    std::string source;
    std::vector<std::string> options;
    // An empty string means there is no text to count, and the loop below then skips the count.
    std::string report;  // the report, as the console shows it
    std::size_t reports; // how many times it is shown (once per pass, or once)
    int exit_code;
};

// Bytes at address A land at file position A less the disp value, and the file is mapped at
// 08048000h with its headers up to 74h. So org 08048010h with disp 08048000h gives position 10h,
// inside the headers, and is refused.
TEST(Elf_Format, A_Run_That_Reports_Anything_Leaves_The_Existing_File_As_It_Was) {
    const std::vector<Refused_Case> cases = {
        {"org off the mapping, reported at the directive with its operand",
         "nop\r\norg 100h\r\nnop\r\nnop\r\n",
         {},
         "\r\nError:Invalid operand:100h\tIn file:prog.asm,line:[2] ",
         2,
         2},
        {"disp off the mapping",
         "nop\r\ndisp 4\r\ndb 1\r\n",
         {},
         "\r\nError:Invalid operand:4\tIn file:prog.asm,line:[2] ",
         2,
         2},
        {"org and disp keeping the address but placing bytes over the headers",
         "org 08048010h\r\ndisp 08048000h\r\nnop\r\n",
         {},
         "\r\nError:Invalid operand:08048000h\tIn file:prog.asm,line:[2] ",
         2,
         2},
        {"a reservation off the mapping",
         "org 0\r\ndd ?\r\n",
         {},
         "\r\nError:Invalid operand:0\tIn file:prog.asm,line:[1] ",
         2,
         2},
        // a pass that ends below where .text stood before an org or disp would leave
        // the bytes there out of the file, or under the program headers
        {"org back at the end, the code before it cut off",
         "mov eax, 1\r\nint 80h\r\norg 0\r\n",
         {},
         "\r\nError:Invalid operand:0\tIn file:prog.asm,line:[3] ",
         2,
         2},
        {"org and disp back onto the mapping at the end",
         "nop\r\nnop\r\norg 08048074h\r\ndisp 08048000h\r\n",
         {},
         "\r\nError:Invalid operand:08048000h\tIn file:prog.asm,line:[4] ",
         2,
         2},
        {"org into the headers with nothing placed, with sections",
         "section .data\r\nsection .text\r\norg 0\r\n",
         {},
         "\r\nError:Invalid operand:0\tIn file:prog.asm,line:[3] ",
         2,
         2},
        {"disp back at the end of .text, with sections",
         "section .text\r\nnop\r\nnop\r\ndisp 2\r\nsection .data\r\ndb 1\r\n",
         {},
         "\r\nError:Invalid operand:2\tIn file:prog.asm,line:[4] ",
         2,
         2},
        {"a source error", "nop\r\nmov eax, ebx, ecx\r\n", {}, "\r\nError:", 2, 2},
        {"a source error with -no_errors",
         "nop\r\nmov eax, ebx, ecx\r\n",
         {"-no_errors"},
         "",
         0,
         2},
        {"a start label outside the segment",
         "nop\r\norg 100h\r\nstart:\r\n",
         {},
         "\r\nError:Invalid operand:start",
         1,
         2},
        {"a start constant outside the segment",
         "start equ 5\r\nnop\r\n",
         {},
         "\r\nError:Invalid operand:start",
         1,
         2},
        {"an image that overflows",
         "org 09048000h\r\ndisp 08048000h\r\nnop\r\n",
         {},
         "\r\nError:Output image full:\tIn file:prog.asm,line:[3] ",
         2,
         1},
    };
    for (const Refused_Case &c : cases) {
        // The trace names the case in a failure, since the cases share the same assertions.
        SCOPED_TRACE(c.what);
        const Run_Result r = Elf_Run_Over_Old_File(c.source, c.options);
        EXPECT_EQ(c.exit_code, r.exit_code) << r.console;
        EXPECT_TRUE(r.output_exists);
        EXPECT_EQ("old", r.output);
        // Count would return the console's length plus one for an empty report, so the -no_errors
        // case is kept out of this check.
        if (!c.report.empty()) {
            EXPECT_EQ(c.reports, Count(r.console, c.report)) << r.console;
        }
        // Options stand for silence here: the one case that has them passes -no_errors. A new case
        // with some other option would land in the branch that expects no "Error:" and would need
        // its own condition.
        if (c.options.empty()) {
            EXPECT_NE(std::string::npos, r.console.find("Error:"));
        } else {
            EXPECT_EQ(std::string::npos, r.console.find("Error:")) << r.console;
        }
    }
}

TEST(Elf_Format, An_Org_In_An_Included_File_Is_Reported_At_Its_Own_Line) {
    const Run_Result r = Run_Kex(
        {"-format=elf", "prog.asm", "prog"},
        {{"prog.asm", "nop\r\ninclude part.asm\r\nnop\r\n"}, {"part.asm", "db 1\r\norg 10h\r\n"}},
        "prog");
    EXPECT_EQ(2, r.exit_code);
    // No older prog is put in place for this run, so a refused run must leave none behind.
    EXPECT_FALSE(r.output_exists);
    // The nop that follows the org stands in prog.asm, yet the report must name part.asm and the
    // line counted within it. Two matches mean one report per pass.
    EXPECT_EQ(2u, Count(r.console, "\r\nError:Invalid operand:10h\tIn file:part.asm,line:[2] "))
        << r.console;
}

TEST(Elf_Format, With_Gnu_Errors_The_Mapping_Report_Names_The_Directive_Line) {
    Run_Options sh;
    sh.program = "sh";
    sh.argv0 = "sh";
    // With sh -c, the first argument after the script becomes $0, here the assembler's path. The
    // shell joins standard error to the console and adds the exit status as a last line, so one
    // comparison covers both.
    const Run_Result r = Run_Kex_With(
        sh,
        {"-c",
         "\"$0\" -quiet -no_trace -gnu_errors -format=elf prog.asm prog 2>&1; echo \"exit $?\"",
         KEX_ASM_BIN},
        {{"prog.asm", "nop\r\norg 100h\r\nnop\r\n"}});
    // The whole console is compared, so a second copy of the report from the other pass would fail
    // the test.
    EXPECT_TRUE(Bytes_Equal("prog.asm:2: error: Invalid operand 100h\nexit 2\n", r.console));
}

TEST(Elf_Format, Org_And_Disp_That_Keep_The_Mapping_Are_Accepted) {
    // address 08049000h at file position 1000h: the file holds the gap as zeros
    const std::string source = "        nop\r\n"
                               "        org 08049000h\r\n"
                               "        disp 08048000h\r\n"
                               "start:  db 0CCh\r\n"
                               "        org 0804A000h\r\n"
                               "        disp 08048000h\r\n"
                               "        dd ?\r\n";
    // The nop sits at 74h and the 0CCh byte at 1000h. The dd ? runs from 2000h to 2004h; being a
    // reservation at the end, it adds to the memory size but not to the file, which stops at
    // 1001h.
    const Run_Result r =
        Run_Kex({"-format=elf", "prog.asm", "prog"}, {{"prog.asm", source}}, "prog");
    EXPECT_EQ(0, r.exit_code) << r.console;
    EXPECT_EQ(std::string::npos, r.console.find("Error:"));
    // This one is an ASSERT because the lines below index the output up to 1000h.
    ASSERT_EQ(0x1001u, r.output.size());
    EXPECT_EQ('\x90', r.output[0x74]);
    // The first nonzero byte after the nop must be the one at 1000h, which proves the gap is zeros
    // throughout.
    EXPECT_EQ(0x1000u, r.output.find_first_not_of('\0', 0x75));
    EXPECT_EQ('\xCC', r.output[0x1000]);
    // entry: the label start; memory size: up to the reservation's end
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        // ELF fields here are little endian, so the loop starts at the highest byte. The cast to
        // an unsigned byte keeps a value such as 0CCh from being sign-extended into the upper
        // bits.
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<std::uint8_t>(r.output[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // In a 32-bit ELF header the entry address is at offset 24.
    EXPECT_EQ(0x08049000u, u32(24));
    // The first program header follows the 52-byte ELF header; its file size is at offset 16 and
    // its memory size at 20.
    EXPECT_EQ(0x1001u, u32(52 + 16)); // file size
    EXPECT_EQ(0x2004u, u32(52 + 20)); // memory size
}

TEST(Elf_Format, The_Entry_Is_The_Label_Start_Else_Start_With_An_Underscore) {
    // a label or a constant (start equ main), not a procedure of that name
    struct Case {
        const char *what;
        std::string source;
        std::uint32_t entry;
    };
    // Code starts at 08048074h, so one nop before a label puts it at 08048075h and two put it at
    // 08048076h. In the first case start wins although _start comes earlier; in the procedure case
    // the entry stays on the nop instead of moving to the ret.
    const Case cases[] = {
        {"start before _start", "nop\r\n_start: nop\r\nstart: nop\r\n", 0x08048076},
        {"_start alone", "nop\r\n_start: nop\r\n", 0x08048075},
        {"a constant named start", "start equ go\r\nnop\r\ngo: nop\r\n", 0x08048075},
        {"a procedure named start", "nop\r\nstart proc\r\nret\r\nendp\r\n", 0x08048074},
        {"neither", "nop\r\nnop\r\n", 0x08048074},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r =
            Run_Kex({"-format=elf", "prog.asm", "prog"}, {{"prog.asm", c.source}}, "prog");
        EXPECT_EQ(0, r.exit_code) << r.console;
        // The entry field ends at byte 28 (24 + 4), so a shorter output must stop the test before
        // the loop reads it.
        ASSERT_GE(r.output.size(), 28u);
        std::uint32_t entry = 0;
        for (int i = 3; i >= 0; --i)
            entry =
                entry << 8 | static_cast<std::uint8_t>(r.output[24 + static_cast<std::size_t>(i)]);
        EXPECT_EQ(c.entry, entry);
    }
}

TEST(Elf_Format, The_Executable_Gets_Mode_0777_Less_The_Umask_Also_Over_An_Existing_File) {
    std::string dir;
    Run_Options keep;
    // The run stores its directory's path in dir and leaves the directory in place; the test
    // removes it at the end.
    keep.keep_dir = &dir;
    const Run_Result r =
        Run_Kex_With(keep, {"-format=elf", "prog.asm", "prog"}, {{"prog.asm", "nop\r\n"}}, "prog");
    const fs::path prog = fs::path(dir) / "prog";
    // umask can be read only by setting it, so it is set to 0 and put back at once. The mask
    // belongs to the whole process, so nothing else should create files between the two calls.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(0, ::stat(prog.c_str(), &st));
    // The 07777 mask drops the file type bits from st_mode. With a umask of 022 the expected mode
    // is 0755.
    EXPECT_EQ(0777 & ~mask, st.st_mode & 07777);
    EXPECT_EQ(0, r.exit_code);

    // over a file that was not executable, as a linker's output replaces it
    ASSERT_EQ(0, ::chmod(prog.c_str(), 0600));
    Run_Options sh;
    sh.program = "sh";
    sh.argv0 = "sh";
    // The second run has to happen in the kept directory, so a shell changes into it first: $0 is
    // the directory and $1 the assembler. If cd fails, the && passes its nonzero status on to the
    // check below.
    const Run_Result again =
        Run_Kex_With(sh,
                     {"-c", std::string("cd \"$0\" && \"$1\" -format=elf prog.asm prog >/dev/null"),
                      dir, KEX_ASM_BIN},
                     {});
    EXPECT_EQ(0, again.exit_code);
    ASSERT_EQ(0, ::stat(prog.c_str(), &st));
    // Writing new contents into the old file would leave it at 0600, so this shows that the mode
    // is set on a rerun too.
    EXPECT_EQ(0777 & ~mask, st.st_mode & 07777);
    // no temporary file left beside it
    std::size_t entries = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(3u, entries); // prog.asm, prog, ods.txt
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST(Elf_Format, Bin_Is_The_Flat_Image_As_Without_The_Option) {
    const File_List files = {{"prog.asm", "org 100h\r\nstart: nop\r\nmsg db \"ab\"\r\ndd ?\r\n"}};
    const Run_Result plain = Run_Kex({"prog.asm", "out.bin"}, files);
    const Run_Result bin = Run_Kex({"-format=bin", "prog.asm", "out.bin"}, files);
    EXPECT_EQ(0, bin.exit_code);
    EXPECT_TRUE(Bytes_Equal(plain.console, bin.console));
    EXPECT_TRUE(Bytes_Equal(plain.output, bin.output));
    // 100h bytes up to the org address, then 1 for the nop, 2 for "ab" and 4 for the reservation:
    // the flat image stores its trailing reservation, which the ELF file leaves out.
    EXPECT_EQ(0x107u, bin.output.size());
}

TEST(Elf_Format, Another_Value_Is_An_Unknown_Option) {
    // -format=ELF is in the list because the value is case-sensitive, and the bare -format because
    // the option needs its equals sign.
    for (const std::string option : {"-format=exe", "-format=", "-format=ELF", "-format"}) {
        SCOPED_TRACE(option);
        const Run_Result r = Run_Kex({option, "prog.asm", "out.bin"}, {{"prog.asm", "nop\r\n"}});
        EXPECT_EQ(1u, Count(r.console, "\r\nError:Unknown option/switch:" + option)) << r.console;
        // The status is 2 although assembly goes on and the image is written, so the exit status
        // alone does not tell whether there is output.
        EXPECT_EQ(2, r.exit_code);
        EXPECT_TRUE(Bytes_Equal("\x90", r.output)); // the flat image, as without it
    }
}

} // namespace
