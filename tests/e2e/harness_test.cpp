// Checks of the end-to-end harness itself. The process runner is exercised with
// /bin/sh standing in for the assembler, so these hold whatever state kex_asm is in.
#include "e2e/harness.h"

#include <gtest/gtest-spi.h>

#include <unistd.h>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The table drives both directions: From_Hex must accept loose spacing and either case, while
// Hex_Bytes must give one canonical form, so "8b4304\n 90" comes back as "8B 43 04 90".
TEST(Harness_Hex, Round_Trips) {
    struct Case {
        const char *hex;
        std::string bytes;
        const char *canonical;
    };
    // The row that starts with a zero byte passes its length, 4, because a std::string built from
    // the bare literal would stop at that byte and be empty.
    const Case cases[] = {
        {"", "", ""},
        {"8B 43 04", "\x8B\x43\x04", "8B 43 04"},
        {"00 ff 7F 80", std::string("\x00\xFF\x7F\x80", 4), "00 FF 7F 80"},
        {"8b4304\n 90", "\x8B\x43\x04\x90", "8B 43 04 90"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.bytes, From_Hex(c.hex)) << c.hex;
        EXPECT_EQ(c.canonical, Hex_Bytes(c.bytes)) << c.hex;
    }
    // One input for each way to fail: an odd digit count, a letter that is no hex digit, a 0x
    // prefix and a comma as separator.
    for (const char *bad : {"8", "8G", "0x10", "8B,43"})
        EXPECT_THROW(From_Hex(bad), std::invalid_argument) << bad;
}

TEST(Harness_Bytes_Equal, Reports_First_Difference_Escaped) {
    EXPECT_TRUE(Bytes_Equal("same\r\n", "same\r\n"));

    // Forty bytes exceed the 32 bytes of context, so the message has to cut the front and mark it
    // with "...".
    const std::string head(40, 'a');
    // The texts agree for 40 + 4 bytes, hence offset 44; the expected side has 3 bytes more (47)
    // and the actual side 1 more (45). The s suffix keeps the zero byte and the x behind it, which
    // a plain literal would lose.
    const auto result = Bytes_Equal(head + "ok\r\n\t\0x"s, head + "ok\r\nZ");
    ASSERT_FALSE(result);
    const std::string msg = result.message();
    EXPECT_NE(msg.find("expected 47 bytes, actual 45 bytes"), std::string::npos) << msg;
    EXPECT_NE(msg.find("offset 44 (0x2C)"), std::string::npos) << msg;
    // 32 bytes of context before the difference, then the differing tail.
    EXPECT_NE(msg.find("...\"" + std::string(28, 'a') + "ok\\r\\n\" | \"\\t\\0x\""),
              std::string::npos)
        << msg;
    EXPECT_NE(msg.find("| \"Z\""), std::string::npos) << msg;
    EXPECT_NE(msg.find("0D 0A | 09 00 78"), std::string::npos) << msg; // binary: hex view too

    // The difference is at offset 2. The line end alone must not make the context count as binary.
    const std::string text_msg = Bytes_Equal("abc\r\n", "abd\r\n").message();
    EXPECT_NE(text_msg.find("\"ab\" | \"c\\r\\n\""), std::string::npos) << text_msg;
    EXPECT_EQ(text_msg.find("61 62"), std::string::npos) << text_msg; // text: no hex view
    EXPECT_EQ("\\x01\\x7F\\xFF\\\\\\\"", Escape_Bytes("\x01\x7F\xFF\\\""));
}

TEST(Harness_Objdump, Normalises_Instructions) {
    KEX_REQUIRE_OBJDUMP();
    struct Case {
        const char *hex;
        std::uint32_t origin;
        std::vector<std::string> lines;
    };
    // The second row reaches one address through two encodings: the short accumulator form prints
    // no size, the other does, and the redundant ds prefix vanishes. In the last row the call ends
    // at 0x100 + 5 = 0x105, and the jump there goes back 2 bytes to itself.
    const Case cases[] = {
        {"8B 43 04 90", 0, {"mov eax,dword ptr [ebx+0x4]", "nop"}},
        {"A1 00 10 00 00  3E 8B 05 00 10 00 00",
         0,
         {"mov eax,[0x1000]", "mov eax,dword ptr [0x1000]"}},
        // Eleven bytes: objdump puts the last four on a line of their own.
        {"C7 84 B3 00 01 00 00 78 56 34 12", 0, {"mov dword ptr [ebx+esi*4+0x100],0x12345678"}},
        {"F3 A4  26 8B 07",
         0,
         {"rep movs byte ptr es:[edi],byte ptr [esi]", "mov eax,dword ptr es:[edi]"}},
        {"E8 00 00 00 00  EB FE", 0x100, {"call 0x105", "jmp 0x105"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.lines, Objdump_Intel(From_Hex(c.hex), c.origin)) << c.hex;
}

// argv[0] stays "kex_asm" here although the program is the shell, which the environment test below
// relies on.
Run_Options Shell() {
    Run_Options options;
    options.program = "sh";
    return options;
}

TEST(Harness_Run, Passes_Files_Arguments_Input_And_Collects_Results) {
    // The plain cat copies standard input until it ends, so the run would hang if the harness left
    // the pipe open. The exit code is not zero, to show that files are collected after a failing
    // run too.
    const std::string script =
        "printf '[%s]' \"$@\"; cat inc/part.txt; cat; printf '\\r\\n';"
        "printf 'img\\000' > sub/image.bin; echo log > ods.txt; echo msg > out.txt; exit 3";
    // With sh -c the word after the script becomes $0, so "argv0" is missing from the printed
    // list. The empty file sub/.keep is there to have sub created; the script's redirection into
    // it would fail otherwise.
    Run_Result r =
        Run_Kex_With(Shell(), {"-c", script, "argv0", "a b", "", "-x"},
                     {{"inc/part.txt", "part;"}, {"sub/.keep", ""}}, "sub/image.bin", "typed");
    EXPECT_EQ(3, r.exit_code);
    EXPECT_TRUE(Bytes_Equal("[a b][][-x]part;typed\r\n", r.console));
    EXPECT_TRUE(r.output_exists);
    EXPECT_TRUE(Bytes_Equal("img\0"s, r.output));
    EXPECT_EQ("log\n", r.ods);
    EXPECT_TRUE(r.out_txt_exists);
    EXPECT_EQ("msg\n", r.out_txt);

    Run_Result nothing = Run_Kex_With(Shell(), {"-c", "cat"}, {});
    EXPECT_EQ(0, nothing.exit_code);
    EXPECT_EQ("", nothing.console); // standard input is at its end straight away
    EXPECT_FALSE(nothing.output_exists);
    EXPECT_FALSE(nothing.out_txt_exists);
}

// The parent's KEX_ASM_TICK is set to 1234 first, so reading 0 in the child proves that the
// harness overrides an inherited value. ${NAME-unset} prints "unset" for a missing variable but
// not for an empty one, which tells removal from clearing.
TEST(Harness_Run, Sets_Environment_And_Argv0) {
    ::setenv("KEX_HARNESS_GONE", "x", 1);
    ::setenv("KEX_ASM_TICK", "1234", 1);
    Run_Options options = Shell();
    options.env = {{"KEX_HARNESS_EXTRA", "yes"}};
    options.unset_env = {"KEX_HARNESS_GONE"};
    Run_Result r = Run_Kex_With(options,
                                {"-c", "printf '%s,%s,%s,' \"$KEX_ASM_TICK\" "
                                       "\"$KEX_HARNESS_EXTRA\" \"${KEX_HARNESS_GONE-unset}\";"
                                       "cat /proc/$$/cmdline | tr '\\0' ' ' | cut -d' ' -f1"},
                                {});
    ::unsetenv("KEX_HARNESS_GONE");
    ::unsetenv("KEX_ASM_TICK");
    EXPECT_EQ("0,yes,unset,kex_asm\n", r.console);
}

TEST(Harness_Run, Keeps_Directory_On_Request) {
    std::string dir;
    Run_Options options = Shell();
    options.keep_dir = &dir;
    Run_Kex_With(options, {"-c", "echo made > made.txt"}, {{"a.asm", "nop\n"}});
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ("nop\n", Read_File(fs::path(dir) / "a.asm"));
    EXPECT_EQ("made\n", Read_File(fs::path(dir) / "made.txt"));
    fs::remove_all(dir);

    // The shell prints its directory with a newline, which is cut off before the lookup. The
    // ASSERT matters: with an empty console the path would be empty too, and the check would pass
    // without testing anything.
    Run_Result r = Run_Kex_With(Shell(), {"-c", "pwd"}, {}); // without keep_dir it goes
    ASSERT_FALSE(r.console.empty());
    EXPECT_FALSE(fs::exists(r.console.substr(0, r.console.size() - 1)));
}

TEST(Harness_Run, Fails_A_Run_That_Does_Not_Finish) {
    static Run_Result r;
    // The macro catches the failure that the harness reports and passes if it is the one failure
    // raised and holds this text; without it the timeout would fail this test itself.
    EXPECT_NONFATAL_FAILURE(
        {
            Run_Options options = Shell();
            options.timeout_seconds = 1;
            r = Run_Kex_With(options, {"-c", "sleep 30"}, {});
        },
        "did not finish within 1 s");
    EXPECT_EQ(-1, r.exit_code);
    // The shell sends the signal to itself, so the exit code is 128 + 11 = 139.
    EXPECT_NONFATAL_FAILURE(r = Run_Kex_With(Shell(), {"-c", "kill -SEGV $$"}, {}),
                            "killed by signal 11");
    EXPECT_EQ(128 + 11, r.exit_code);
}

TEST(Harness_Cases, Loads_A_Case_Directory) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("kex_case_" + std::to_string(::getpid()));
    const fs::path dir = root / "labels_basic";
    fs::create_directories(dir / "inc");
    // Covers three rules at once: the \r is dropped, the blank line gives no argument, and $OUT
    // becomes out.bin.
    Write_File(dir / "args", "-show_labels\r\n\nmain.asm\n$OUT\n");
    Write_File(dir / "main.asm", "include inc/defs.asm\n");
    Write_File(dir / "inc" / "defs.asm", "x db 1\n");
    Write_File(dir / "stdin", "\n");
    Write_File(dir / "expected_console", "text\r\n");
    Write_File(dir / "expected_output.bin", "\x01");
    Write_File(dir / "expected_exit", "1\n");

    const Fixture_Case c = Load_Case(dir);
    EXPECT_EQ("labels_basic", c.name);
    EXPECT_EQ((std::vector<std::string>{"-show_labels", "main.asm", "out.bin"}), c.args);
    // The args, stdin and expected_* files must not turn up among the sources.
    EXPECT_EQ((File_List{{"inc/defs.asm", "x db 1\n"}, {"main.asm", "include inc/defs.asm\n"}}),
              c.sources);
    EXPECT_EQ("\n", c.stdin_text);
    EXPECT_TRUE(c.has_expected_console);
    EXPECT_EQ("text\r\n", c.expected_console);
    EXPECT_TRUE(c.has_expected_output);
    EXPECT_EQ("\x01", c.expected_output);
    EXPECT_FALSE(c.has_expected_ods);
    EXPECT_FALSE(c.has_expected_out_txt);
    EXPECT_EQ(1, c.expected_exit);
    EXPECT_EQ(std::vector<fs::path>{dir}, List_Cases(root));

    // The second name is no known expected_* file, so a misspelt expectation is rejected instead
    // of being copied as a source. Each bad file is removed before the next one is written, so
    // that each throw has a single cause.
    for (const char *bad_file : {"expected_exit", "expected_out.bin"}) {
        Write_File(dir / bad_file, "one\n");
        EXPECT_THROW(Load_Case(dir), std::runtime_error) << bad_file;
        fs::remove(dir / bad_file);
    }
    fs::remove_all(root);
    EXPECT_TRUE(List_Cases(root).empty());
}

} // namespace
