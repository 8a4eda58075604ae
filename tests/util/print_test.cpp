// The message channel and the reporter: each kind of report, routing, pass-1-only reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assembler_state.h"
#include "e2e/harness.h"
#include "kex_asm.h"
#include "platform/platform.h"
#include "util/messages.h"
#include "util/print.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// Gives the bytes of a string without its length, which the caller passes separately. The pointer
// is valid only as long as the string, so a temporary may be used only within the same call
// expression.
const std::uint8_t *U(const std::string &s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}
// The bytes of one message record in the trace log. The zero is appended as a character, since one
// inside a plain literal would be lost on conversion to a string.
std::string Msg(const std::string &text) {
    return "\r\n" + text + '\0';
}

// A fresh state reading "test.asm" at line 3, console captured, trace log in a file.
class Reporters : public ::testing::Test {
  protected:
    // Also called in the middle of a test, which is why the console is cleared here. mkdtemp
    // writes the chosen name into its argument, so the template has to be a writable array.
    void SetUp() override {
        char tmpl[] = "/tmp/kex_print_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        console.clear();
        Begin_Assembly(Trace_To::File, (dir_ / "ods.txt").string());
        // A report takes its file name and line from the entry at include_level, so that entry
        // must exist before the first located report.
        g.pass.include_ctx0.resize(1);
        g.pass.include_level = 0;
        g.pass.include_ctx0[0].include_file_name = "test.asm";
        g.pass.include_ctx0[0].include_line_crt = 3;
        platform::Console_Capture(&console);
    }
    // The capture is released first because it points at a member of this fixture. The error code
    // overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        platform::Console_Capture(nullptr);
        g.Reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Closes the log before reading, so that records still in memory are in the file. Call it
    // after the last report of a state.
    std::string Ods() {
        g.run.ods.Close();
        return Read_File(dir_ / "ods.txt");
    }
    std::string console;
    fs::path dir_;
};

TEST_F(Reporters, A_Located_Report_Shows_Message_Token_And_Location) {
    const std::string src = "foo bar";
    // The length 3 cuts "foo" out of "foo bar"; the text after it must not show up in the report.
    Report(Msg_Id::Unknown_Instruction, U(src), 3);
    EXPECT_TRUE(
        Bytes_Equal("\r\nError:Unknown Instruction:foo\tIn file:test.asm,line:[3] ", console));
}

TEST_F(Reporters, Each_Reporter_Prints_Its_Parts) {
    // The lambdas capture nothing and so convert to plain function pointers. The trace text is
    // given without the line break and final zero that frame it in the log.
    struct Case {
        const char *name;
        void (*report)(const std::string &token);
        bool no_errors;
        const char *console;
        const char *trace;
    };
    // The trace name tells the form: Print Error has token and location, Print Error1 only the
    // location, Print Error0 only the token. A silenced report still leaves its trace record, and
    // Image_Full_Here is handed a token that it does not print.
    const Case cases[] = {
        {"E empty token",
         [](const std::string &t) { Report(Msg_Id::Expecting_Start_Bracket, U(t), 0); }, false,
         "\r\nError:Expecting start bracket:\tIn file:test.asm,line:[3] ", "+++Print Error"},
        {"E1", [](const std::string &) { Report(Msg_Id::Unmatched_Endp); }, false,
         "\r\nError:Unmached ENDP ?:\tIn file:test.asm,line:[3] ", "+++Print Error1"},
        {"E0", [](const std::string &t) { Report(Msg_Id::Unknown_Option, U(t), 3); }, false,
         "\r\nError:Unknown option/switch:foo", "+++Print Error0"},
        {"E0 empty token", [](const std::string &t) { Report(Msg_Id::Unknown_Option, U(t), 0); },
         false, "\r\nError:Unknown option/switch:", "+++Print Error0"},
        {"E silenced", [](const std::string &t) { Report(Msg_Id::Unknown_Instruction, U(t), 3); },
         true, "", "+++Print Error"},
        {"E1 silenced", [](const std::string &) { Report(Msg_Id::Unmatched_Ends); }, true, "",
         "+++Print Error1"},
        {"E0 is never silenced",
         [](const std::string &t) { Report(Msg_Id::Unknown_Option, U(t), 3); }, true,
         "\r\nError:Unknown option/switch:foo", "+++Print Error0"},
        {"fault: never silenced, no token",
         [](const std::string &t) { Report(Msg_Id::Image_Full_Here, U(t), 3); }, true,
         "\r\nError:Output image full:\tIn file:test.asm,line:[3] ", "+++Print Error1"},
        {"run fault: never silenced, no location",
         [](const std::string &t) { Report(Msg_Id::Cannot_Create_File, t); }, true,
         "\r\nError:Can not create output file:foo", "+++Print Error0"},
    };
    for (const Case &c : cases) {
        // Has to be set for each case, after SetUp has begun the new state.
        g.run.opt.flag_option_errors = c.no_errors;
        c.report("foo");
        EXPECT_TRUE(Bytes_Equal(c.console, console)) << c.name;
        EXPECT_TRUE(Bytes_Equal("\r\n"s + c.trace + '\0', Ods())) << c.name;
        // Ods has closed this state's log, so the next case needs a new one. After the last case,
        // the state set up here is the one the framework's own TearDown takes down.
        TearDown();
        SetUp(); // a fresh state for the next case
    }
}

TEST_F(Reporters, Every_Report_Counts_And_Pass_1_Only_Ones_Are_Not_Made_In_Pass_2) {
    g.run.opt.flag_option_errors = true; // silenced reports count too
    g.pass.pass_nr = 1;
    Report(Msg_Id::Label_Already_Defined, "a");
    Report(Msg_Id::Unknown_Instruction, "b");
    EXPECT_EQ(2u, g.run.status.errors);
    g.pass.pass_nr = 2;
    // Silencing is lifted here so that the empty console below can come only from the pass rule.
    g.run.opt.flag_option_errors = false;
    Report(Msg_Id::Label_Already_Defined, "a");
    Report(Msg_Id::Uses_Outside_Proc, "eax");
    EXPECT_EQ(2u, g.run.status.errors);
    EXPECT_EQ("", console);
    // This kind is made in both passes, so the count goes from 2 to 3.
    Report(Msg_Id::Unknown_Instruction, "b");
    EXPECT_EQ(3u, g.run.status.errors);
    // Three records for five calls: the two reports skipped in pass 2 leave no trace either, while
    // the two silenced ones in pass 1 do.
    EXPECT_EQ(Msg("+++Print Error") + Msg("+++Print Error") + Msg("+++Print Error"), Ods());
}

TEST_F(Reporters, A_Run_Fault_Reaches_The_Console_When_Out_Txt_Should_Take_It_But_Is_Not_Open) {
    // Text is now redirected to out.txt, but no such file is open.
    g.run.flag_debug_file = 1;
    Report(Msg_Id::Unknown_Option, "-x"); // the channel drops it
    Report(Msg_Id::Cannot_Create_File, "out.txt");
    EXPECT_TRUE(Bytes_Equal("\r\nError:Can not create output file:out.txt", console));
    EXPECT_EQ(1u, g.run.flag_debug_file) << "the redirection stays";
    // Print_Text follows the redirection and is lost, while Print_Console goes past it to the
    // console.
    Print_Text("dropped");
    Print_Console("\r\nsaid");
    EXPECT_TRUE(Bytes_Equal("\r\nError:Can not create output file:out.txt\r\nsaid", console));
}

TEST_F(Reporters, The_Token_Text_Is_A_Zero_Terminated_Copy) {
    // The s suffix keeps all five bytes, zero included. Though the length passed is 5, the token
    // prints as "ab", and the location still follows it: the zero ends the token, not the whole
    // report.
    const std::string src = "ab\0cd"s;
    Report(Msg_Id::Unknown_Instruction, U(src), 5);
    Report(Msg_Id::Unknown_Option, U(src), 5);
    EXPECT_TRUE(Bytes_Equal("\r\nError:Unknown Instruction:ab\tIn file:test.asm,line:[3] "
                            "\r\nError:Unknown option/switch:ab",
                            console));
}

TEST_F(Reporters, Long_Token_Texts_And_File_Names_Are_Kept_Whole) {
    // A token of 3000 characters and a file name of 604 must both come out uncut, along with a
    // six-digit line number.
    const std::string token(3000, 't');
    const std::string name = std::string(600, 'd') + ".asm";
    g.pass.include_ctx0[0].include_file_name = name;
    g.pass.include_ctx0[0].include_line_crt = 123456;
    Report(Msg_Id::Unknown_Instruction, U(token), static_cast<std::uint32_t>(token.size()));
    EXPECT_TRUE(Bytes_Equal("\r\nError:Unknown Instruction:" + token + "\tIn file:" + name +
                                ",line:[123456] ",
                            console));
}

TEST_F(Reporters, The_Location_Names_The_Current_Include_Level) {
    g.pass.include_ctx0.resize(2);
    g.pass.include_ctx0[1].include_file_name = "inc.asm";
    g.pass.include_ctx0[1].include_line_crt = 7;
    g.pass.include_level = 1;
    Report(Msg_Id::Unmatched_Ends);
    g.pass.include_level = 0;
    Report(Msg_Id::Unmatched_Ends);
    EXPECT_TRUE(Bytes_Equal("\r\nError:Unmached ENDS ?:\tIn file:inc.asm,line:[7] "
                            "\r\nError:Unmached ENDS ?:\tIn file:test.asm,line:[3] ",
                            console));
}

TEST_F(Reporters, Print_Text_Writes_Up_To_The_First_Zero_And_Nothing_For_Empty_Text) {
    Print_Text("");
    // The zero itself is not written either: the line break that follows comes directly after
    // "ab".
    Print_Text("ab\0cd"s);
    Print_Text("\r\n");
    EXPECT_TRUE(Bytes_Equal("ab\r\n", console));
}

TEST_F(Reporters, Redirected_Text_Goes_To_Out_Txt_Only_While_It_Is_Open) {
    // The flag stays set throughout; what changes is whether a file is there to take the text.
    // Without one the text is dropped and does not fall back to the console.
    g.run.flag_debug_file = 1;
    Print_Text("lost before opening");
    const fs::path out_txt = dir_ / "out.txt";
    ASSERT_TRUE(g.run.out_txt.Open(out_txt.string()));
    // Opening the file is not the whole step: the channel's handle is set here as well, and put
    // back to -1 after the commit.
    g.run.file_handle_debug = g.run.out_txt.Fd();
    Print_Text("kept");
    // An option report takes the same channel as plain text, so it lands in out.txt directly after
    // "kept".
    Report(Msg_Id::Unknown_Option, U("-x"s), 2);
    // Flushed while out.txt is still open, ahead of the commit that finishes the file.
    Flush_Debug_File();
    ASSERT_TRUE(g.run.out_txt.Commit());
    g.run.file_handle_debug = -1;
    Print_Text("lost after closing");
    EXPECT_TRUE(Bytes_Equal("", console));
    EXPECT_TRUE(Bytes_Equal("kept\r\nError:Unknown option/switch:-x", Read_File(out_txt)));
}

} // namespace
