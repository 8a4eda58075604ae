// The message channel and the three error reporters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "assembler_state.h"
#include "e2e/harness.h"
#include "platform/platform.h"
#include "util/messages.h"
#include "util/print.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::uint8_t *U(const std::string &s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}

// A fresh state reading "test.asm" at line 3, console captured, trace log in a file.
class Reporters : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kex_print_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        console.clear();
        g.Reset();
        g.run.ods.Open((dir_ / "ods.txt").c_str());
        g.pass.include_ctx0.resize(1);
        g.pass.include_level = 0;
        g.pass.include_ctx0[0].include_file_name = "test.asm";
        g.pass.include_ctx0[0].include_line_crt = 3;
        platform::Console_Capture(&console);
    }
    void TearDown() override {
        platform::Console_Capture(nullptr);
        if (g.run.file_handle_debug >= 0) platform::File_Close(g.run.file_handle_debug);
        g.Reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Ods() {
        g.run.ods.Close();
        return Read_File(dir_ / "ods.txt");
    }
    std::string console;
    fs::path dir_;
};

TEST_F(Reporters, Print_Error_Shows_Message_Token_And_Location) {
    const std::string src = "foo bar";
    Print_Error(sz_err_001, U(src), 3);
    EXPECT_TRUE(
        Bytes_Equal("\r\nError:Unknown Instruction:foo\tIn file:test.asm,line:[3] ", console));
}

TEST_F(Reporters, Each_Reporter_Prints_Its_Parts) {
    struct Case {
        const char *name;
        void (*report)(const std::string &token);
        bool no_errors;
        const char *console;
        const char *trace;
    };
    const Case cases[] = {
        {"E empty token", [](const std::string &t) { Print_Error(sz_err_019, U(t), 0); }, false,
         "\r\nError:Expecting start bracket:\tIn file:test.asm,line:[3] ", "+++Print Error"},
        {"E1", [](const std::string &) { Print_Error1(sz_err_032); }, false,
         "\r\nError:Unmached ENDP ?:\tIn file:test.asm,line:[3] ", "+++Print Error1"},
        {"E0", [](const std::string &t) { Print_Error0(sz_err_022, U(t), 3); }, false,
         "\r\nError:Unknown option/switch:foo", "+++Print Error0"},
        {"E0 empty token", [](const std::string &t) { Print_Error0(sz_err_022, U(t), 0); }, false,
         "\r\nError:Unknown option/switch:", "+++Print Error0"},
        {"E silenced", [](const std::string &t) { Print_Error(sz_err_001, U(t), 3); }, true, "",
         "+++Print Error"},
        {"E1 silenced", [](const std::string &) { Print_Error1(sz_err_034); }, true, "",
         "+++Print Error1"},
        {"E0 is never silenced", [](const std::string &t) { Print_Error0(sz_err_022, U(t), 3); },
         true, "\r\nError:Unknown option/switch:foo", "+++Print Error0"},
    };
    for (const Case &c : cases) {
        g.run.flag_option_errors = c.no_errors ? 1 : 0;
        c.report("foo");
        EXPECT_TRUE(Bytes_Equal(c.console, console)) << c.name;
        EXPECT_TRUE(Bytes_Equal("\r\n"s + c.trace + '\0', Ods())) << c.name;
        TearDown();
        SetUp(); // a fresh state for the next case
    }
}

TEST_F(Reporters, The_Token_Text_Is_A_Zero_Terminated_Copy) {
    const std::string src = "ab\0cd"s;
    Print_Error(sz_err_001, U(src), 5);
    Print_Error0(sz_err_022, U(src), 5);
    EXPECT_TRUE(Bytes_Equal("\r\nError:Unknown Instruction:ab\tIn file:test.asm,line:[3] "
                            "\r\nError:Unknown option/switch:ab",
                            console));
}

TEST_F(Reporters, Long_Token_Texts_And_File_Names_Are_Kept_Whole) {
    const std::string token(3000, 't');
    const std::string name = std::string(600, 'd') + ".asm";
    g.pass.include_ctx0[0].include_file_name = name;
    g.pass.include_ctx0[0].include_line_crt = 123456;
    Print_Error(sz_err_001, U(token), static_cast<std::uint32_t>(token.size()));
    EXPECT_TRUE(Bytes_Equal("\r\nError:Unknown Instruction:" + token + "\tIn file:" + name +
                                ",line:[123456] ",
                            console));
}

TEST_F(Reporters, The_Location_Names_The_Current_Include_Level) {
    g.pass.include_ctx0.resize(2);
    g.pass.include_ctx0[1].include_file_name = "inc.asm";
    g.pass.include_ctx0[1].include_line_crt = 7;
    g.pass.include_level = 1;
    Print_Error1(sz_err_034);
    g.pass.include_level = 0;
    Print_Error1(sz_err_034);
    EXPECT_TRUE(Bytes_Equal("\r\nError:Unmached ENDS ?:\tIn file:inc.asm,line:[7] "
                            "\r\nError:Unmached ENDS ?:\tIn file:test.asm,line:[3] ",
                            console));
}

TEST_F(Reporters, Print_Text_Writes_Up_To_The_First_Zero_And_Nothing_For_Empty_Text) {
    Print_Text("");
    Print_Text("ab\0cd"s);
    Print_Text("\r\n");
    EXPECT_TRUE(Bytes_Equal("ab\r\n", console));
}

TEST_F(Reporters, Redirected_Text_Goes_To_Out_Txt_Only_While_It_Is_Open) {
    g.run.flag_debug_file = 1;
    Print_Text("lost before opening");
    const fs::path out_txt = dir_ / "out.txt";
    g.run.file_handle_debug = platform::File_Create(out_txt.string());
    ASSERT_GE(g.run.file_handle_debug, 0);
    Print_Text("kept");
    Print_Error0(sz_err_022, U("-x"s), 2);
    Flush_Debug_File();
    platform::File_Close(g.run.file_handle_debug);
    g.run.file_handle_debug = -1;
    Print_Text("lost after closing");
    EXPECT_TRUE(Bytes_Equal("", console));
    EXPECT_TRUE(Bytes_Equal("kept\r\nError:Unknown option/switch:-x", Read_File(out_txt)));
}

} // namespace
