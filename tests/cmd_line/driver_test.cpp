// Start-up and exit of the whole program through the built binary: help, exit codes,
// the trace log on every run, the timing report and the output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

using expect::kBanner;
using expect::kTiming;
using expect::kTwoPasses;
// Round brackets give 59 dashes; braces would make a two-character string of the codes 59 and '-'.
const std::string kRule(59, '-');
// The short form, shown when no input name is given. The tests compare it byte for byte, so the
// blanks and tabs count.
const std::string kHelp = "\r\n" + kRule +
                          "\r\nUsage: kex_asm [-option] <input_filename> <output_filename>\r\n"
                          " >>>Options are:\r\n"
                          "\t-h, -help \t==> print this help\r\n"
                          "\t-show_labels\t==> show defined labels\r\n"
                          "\t-show_procs \t==> show defined procedures\r\n"
                          "\t-show_strucs \t==> show defined structures\r\n"
                          "\t-show_files \t==> show parsed files\r\n"
                          "\t-no_errors  \t==> do not report errors\r\n"
                          "\t-out_text   \t==> redir messages to out.txt\r\n" +
                          kRule;
// -h adds the options beyond the classic ones
const std::string kHelpAsked =
    kHelp +
    "\r\n\t-no_trace   \t==> write no trace log"
    "\r\n\t-trace=FILE \t==> write the trace log to FILE"
    "\r\n\t-listing=FILE\t==> write a listing of pass 2 to FILE"
    "\r\n\t-include_path=DIR\t==> look for include files in DIR too"
    "\r\n\t-gnu_errors \t==> reports as FILE:LINE: error: on stderr"
    "\r\n\t-deps=FILE  \t==> write a make rule of the files read"
    "\r\n\t-quiet      \t==> no banner, pass lines or timing"
    "\r\n\t-format=bin|elf\t==> bin: the flat image; elf: a Linux executable"
    "\r\n" +
    kRule;
// Builds the timing block for chosen ticks, where kTiming serves the runs that do not choose their
// own.
std::string Timing(const std::string &start, const std::string &end, const std::string &ms) {
    const std::string rule(21, '-');
    return rule + "\r\ntime_start:" + start + "\r\ntime_end  :" + end + "\r\nduration  :" + ms +
           "ms\r\n" + rule + "\r\n";
}
const File_List kNop = {{"a.asm", "nop\r\n"}};

bool Trace_Log_Started(const Run_Result &r) {
    // The `s` suffix keeps the NUL inside the literal; without it the comparison would stop before
    // the program's name. rfind with position 0 tests only the start of the log.
    return r.ods.rfind("\r\n+++Parse Comand Line:\0kex_asm"s, 0) == 0;
}

// Help wins over everything else: even with both file names given the run exits 0 and writes no
// output, though the trace log is still begun.
TEST(Driver_Help, Usage_Text_Then_Exit_Whatever_Else_The_Line_Holds) {
    const std::vector<std::vector<std::string>> lines = {
        {"-h"},
        {"-help"},
        {"-HELP"},
        {"/help"},
        {"/h"},
        {"a.asm", "out.bin", "-Help"},
        {"-h", "-show_labels", "a.asm", "out.bin"},
    };
    for (const auto &args : lines) {
        SCOPED_TRACE(args.front());
        const Run_Result r = Run_Kex(args, kNop);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(kBanner + kHelpAsked + kTiming, r.console));
        EXPECT_FALSE(r.output_exists);
        EXPECT_TRUE(Trace_Log_Started(r));
    }
}

TEST(Driver_Help, The_Wait_For_A_Console_Line_Ends_With_The_Line_Or_The_Input) {
    // The inputs are an immediate end, an empty line, more text than one line, and 500 bytes with
    // no line end. None may hang the run or change what it prints.
    for (const std::string &input : {""s, "\n"s, "yes\r\nmore lines\n"s, std::string(500, 'y')}) {
        const Run_Result r = Run_Kex({"-h"}, {}, "out.bin", input);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(kBanner + kHelpAsked + kTiming, r.console));
        // With no arguments at all the run also prints the usage, but as an error: exit 1 and the
        // short help without the added options.
        const Run_Result none = Run_Kex({}, {}, "out.bin", input);
        EXPECT_EQ(1, none.exit_code);
        EXPECT_TRUE(Bytes_Equal(
            kBanner + "\r\n\r\nError:NO input filename specified" + kHelp + kTiming, none.console));
    }
}

// Exit 0 is a clean run, 2 means errors in the source or command line with the output still
// written if named, and 1 means the run could not do its work and leaves no output. Help gives 0
// even beside a mistyped option.
TEST(Driver_Exit, Codes_And_The_Trace_Log_On_Every_Run) {
    struct Case {
        const char *what;
        std::vector<std::string> args;
        File_List files;
        int exit;
        bool output;
    };
    // Names such as "d/a.asm" and "out.bin/x" are there to make "d" and "out.bin" folders. In the
    // overflow row "dw 0" needs two bytes at 0FFFFFFh, where the image has room for one.
    const Case cases[] = {
        {"assembled", {"a.asm", "out.bin"}, kNop, 0, true},
        {"source errors", {"a.asm", "out.bin"}, {{"a.asm", "zz\r\n\"x\r\n]"}}, 2, true},
        {"source errors silenced", {"-no_errors", "a.asm", "out.bin"}, {{"a.asm", "zz"}}, 2, true},
        {"include missing", {"a.asm", "out.bin"}, {{"a.asm", "include b.asm\r\nnop"}}, 2, true},
        {"option mistyped", {"-show_label", "a.asm", "out.bin"}, kNop, 2, true},
        {"no output named", {"a.asm"}, kNop, 0, false},
        {"no output named, source errors", {"a.asm"}, {{"a.asm", "zz"}}, 2, false},
        {"help", {"-help"}, {}, 0, false},
        {"help beside a mistyped option", {"-zz", "-h", "a.asm"}, kNop, 0, false},
        {"no input named", {"-no_errors"}, {}, 1, false},
        {"input missing", {"b.asm", "out.bin"}, kNop, 1, false},
        {"input is a folder", {"d", "out.bin"}, {{"d/a.asm", "nop"}}, 1, false},
        {"output is a folder",
         {"a.asm", "out.bin"},
         {{"a.asm", "nop"}, {"out.bin/x", ""}},
         1,
         false},
        {"output folder missing", {"a.asm", "no/out.bin"}, kNop, 1, false},
        {"out.txt not creatable",
         {"-out_text", "a.asm", "out.bin"},
         {{"a.asm", "nop"}, {"out.txt/x", ""}},
         1,
         false},
        {"image overflow", {"a.asm", "out.bin"}, {{"a.asm", "org 0FFFFFFh\r\ndw 0\r\n"}}, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex(c.args, c.files);
        EXPECT_EQ(c.exit, r.exit_code);
        EXPECT_EQ(c.output, r.output_exists);
        // Checked for the failing runs too: the log must be begun whatever the exit code.
        EXPECT_TRUE(Trace_Log_Started(r));
        EXPECT_EQ(r.ods.find("\0\0\0"s), std::string::npos); // no stray zero runs
    }
}

TEST(Driver_Exit, An_Old_Trace_Log_Is_Replaced) {
    // The old log is much longer than the new one, so writing over it without cutting it would
    // leave a tail of "o" for the search below to find.
    const Run_Result r = Run_Kex({"-h"}, {{"ods.txt", std::string(100000, 'o')}});
    EXPECT_TRUE(Trace_Log_Started(r));
    EXPECT_EQ(std::string::npos, r.ods.find("ooo"));
}

TEST(Driver_Exit, Timing_Report_Prints_Signed_32_Bit_Ticks) {
    struct Case {
        const char *tick;
        std::string shown;
    };
    // Ticks are unsigned 32-bit values printed as signed: 4294967295 is 2^32 - 1 and shows as -1,
    // 2147483648 is 2^31 and shows as -2147483648, and 123456 stays as it is. A fixed tick makes
    // start and end equal, so the duration is 0.
    for (const Case &c :
         {Case{"4294967295", "-1"}, Case{"2147483648", "-2147483648"}, Case{"123456", "123456"}}) {
        Run_Options o;
        o.env = {{"KEX_ASM_TICK", c.tick}};
        const Run_Result r = Run_Kex_With(o, {"-h"}, {});
        EXPECT_TRUE(Bytes_Equal(kBanner + kHelpAsked + Timing(c.shown, c.shown, "0"), r.console));
    }
    Run_Options live;
    // Removed so that a value from the surrounding environment cannot hold the clock still; this
    // run measures real time.
    live.unset_env = {"KEX_ASM_TICK"};
    const Run_Result r = Run_Kex_With(live, {"a.asm", "out.bin"}, kNop);
    // "time_start:S\r\ntime_end  :E\r\nduration  :Dms\r\n" with D = E - S (32-bit)
    auto value = [&](const std::string &label) -> long long {
        // Searched from the end, because the timing block is the last thing printed.
        const std::size_t at = r.console.rfind(label);
        if (at == std::string::npos) {
            ADD_FAILURE() << label << " missing in " << Escape_Bytes(r.console);
            return 0;
        }
        // stoll stops at the first character that is not a digit, so the line end or "ms" after
        // the number does no harm, and it accepts a minus sign.
        return std::stoll(r.console.substr(at + label.size()));
    };
    // Turned back into unsigned so that the difference wraps as the program's does: start -1 and
    // end 5 become 4294967295 and 5, and end - start is 6.
    const auto start = static_cast<std::uint32_t>(value("\r\ntime_start:"));
    const auto end = static_cast<std::uint32_t>(value("\r\ntime_end  :"));
    EXPECT_EQ(static_cast<long long>(end - start), value("\r\nduration  :"));
    EXPECT_NE(std::string::npos, r.console.find("ms\r\n---------------------\r\n"));
    // A wide upper bound, one minute in milliseconds, that catches a nonsense duration without
    // depending on the machine's speed.
    EXPECT_LT(end - start, 60000u);
}

TEST(Driver_Output, Names_Beginning_With_A_Slash_Are_Files) {
    char tmpl[] = "/tmp/kex_abs_XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    // Absolute names in a folder outside the run's own, so the test reads the output itself and
    // removes the folder at the end.
    const std::string in = (dir / "a.asm").string(), out = (dir / "o.bin").string();
    Write_File(in, "nop\r\ncld\r\n");
    const Run_Result r = Run_Kex({in, out}, {});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_TRUE(Bytes_Equal(kBanner + "\r\n" + in + kTwoPasses + kTiming, r.console));
    // nop is 90h and cld is FCh.
    EXPECT_TRUE(Bytes_Equal("\x90\xFC", Read_File(out)));
    fs::remove_all(dir);
}

TEST(Driver_Output, Options_May_Stand_Before_Between_Or_After_The_Names) {
    // Two labels give -show_labels something to print; the image is 90h for nop and then the data
    // byte 1.
    const File_List src = {{"a.asm", "x: nop\r\ny: db 1\r\n"}};
    const Run_Result first = Run_Kex({"-show_labels", "a.asm", "out.bin"}, src);
    const Run_Result between = Run_Kex({"a.asm", "-show_labels", "out.bin"}, src);
    const Run_Result last = Run_Kex({"a.asm", "out.bin", "-show_labels"}, src);
    // Shows that the option took effect at all; otherwise the three equal consoles could simply
    // all lack the listing.
    EXPECT_NE(std::string::npos, first.console.find("Printing Labels:"));
    EXPECT_TRUE(Bytes_Equal(first.console, between.console));
    EXPECT_TRUE(Bytes_Equal(first.console, last.console));
    EXPECT_TRUE(Bytes_Equal("\x90\x01", first.output));
    EXPECT_TRUE(Bytes_Equal(first.output, last.output));
}

TEST(Driver_Output, A_Fourth_Name_Is_Not_Written) {
    // Fourth when the program's name is counted. The last argument makes the harness look for
    // "extra.bin" instead of the usual output.
    const Run_Result r = Run_Kex({"a.asm", "out.bin", "extra.bin"}, kNop, "extra.bin");
    EXPECT_EQ(0, r.exit_code);
    EXPECT_FALSE(r.output_exists);
}

TEST(Driver_Output, The_Image_Fills_Up_To_Its_Last_Byte) {
    // The counterpart of the overflow case: one byte at 0FFFFFFh is offset 16777215, the last of
    // 16777216, and still fits.
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "org 0FFFFFFh\r\nnop\r\n"}});
    EXPECT_EQ(0, r.exit_code);
    ASSERT_EQ(16777216u, r.output.size());
    EXPECT_EQ('\x90', r.output.back());
    // Everything below the org address is filled with zeros, so the first nonzero byte is also the
    // last one.
    EXPECT_EQ(16777215u, r.output.find_first_not_of('\0'));
    EXPECT_TRUE(Bytes_Equal(kBanner + "\r\na.asm" + kTwoPasses + kTiming, r.console));
}

TEST(Driver_Console, A_Failed_Console_Write_Does_Not_Stop_The_Run) {
    // Standard output as a pipe closed early (| head), closed, and a full device: the
    // output file is written all the same and the exit status is the run's own.
    std::string big;
    // 20000 labels make a listing larger than a pipe usually buffers, so the program is still
    // writing when `head` has gone.
    for (int i = 0; i < 20000; ++i)
        big += "L" + std::to_string(i) + ": nop\n";
    Run_Options o;
    // The harness starts bash in place of the program, because the pipes and redirections need a
    // shell; the script finds the program through KEX.
    o.program = "bash";
    o.argv0 = "bash";
    o.env = {{"KEX", KEX_ASM_BIN}};
    // PIPESTATUS[0] is the status of the program rather than of `head`, and it is saved at once
    // because the next command overwrites it. `s` is set only when all three outputs are equal, so
    // a difference shows as a missing "same".
    const std::string script = "\"$KEX\" -show_labels big.asm out.bin | head -c 1 >/dev/null\n"
                               "a=${PIPESTATUS[0]}\n"
                               "\"$KEX\" -show_labels big.asm out2.bin >&-; b=$?\n"
                               "\"$KEX\" -show_labels big.asm out3.bin >/dev/full; c=$?\n"
                               "\"$KEX\" bad.asm out4.bin | head -c 1 >/dev/null\n"
                               "d=${PIPESTATUS[0]}\n"
                               "cmp -s out.bin out2.bin && cmp -s out.bin out3.bin && s=same\n"
                               "echo \"$a $b $c $d $s\"\n";
    const Run_Result r =
        Run_Kex_With(o, {"-c", script}, {{"big.asm", big}, {"bad.asm", std::string(20000, 'z')}});
    // The three good runs exit 0 in spite of the lost console text, and the source that is one
    // long unknown word still gives 2.
    EXPECT_EQ("0 0 0 2 same\n", r.console);
    // One byte for each of the 20000 nops, as labels take no room in the image; this is "out.bin"
    // from the first run.
    EXPECT_TRUE(Bytes_Equal(std::string(20000, '\x90'), r.output));
}

} // namespace
