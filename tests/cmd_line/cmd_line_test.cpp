// The command line: options and file names by position, in-process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assembler_state.h"
#include "cmd_line/cmd_line.h"
#include "e2e/harness.h"
#include "kex_asm.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

struct Parsed {
    // Letters come in the fixed order of the table in Parse, not in the order typed: "-show_files
    // -show_procs" gives "PF".
    std::string flags; // h help, L labels, P procs, S strucs, F files, E no errors, O out text
    std::string in, out;
    // Kept apart from `in`, because an empty argument is a name too: the flag is then 1 while `in`
    // is empty.
    std::uint32_t flag_filename_in;
    std::string console;
    std::string ods;
};

// Runs Parse_Cmd_Line once on fresh global state, with the trace log in a temporary folder of its
// own and the console captured, and returns copies of what it left behind. The parse itself must
// return 0, even for command lines with unknown options.
Parsed Parse(const std::vector<std::string> &args) {
    char tmpl[] = "/tmp/kex_cmd_XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    Begin_Assembly(Trace_To::File, (dir / "ods.txt").string());
    Parsed p;
    platform::Console_Capture(&p.console);
    EXPECT_EQ(0u, Parse_Cmd_Line(args));
    platform::Console_Capture(nullptr);
    // Closed before it is read back, so that the file holds the records to the last one.
    g.run.ods.Close();
    p.ods = Read_File(dir / "ods.txt");
    const Run_State &r = g.run;
    const Cmd_Options &o = r.opt;
    const std::pair<bool, char> flags[] = {{o.flag_option_help, 'h'},  {o.flag_option_labels, 'L'},
                                           {o.flag_option_procs, 'P'}, {o.flag_option_strucs, 'S'},
                                           {o.flag_option_files, 'F'}, {o.flag_option_errors, 'E'},
                                           {o.out_text, 'O'}};
    for (auto [flag, letter] : flags)
        if (flag) p.flags += letter;
    // -out_text must also have switched the messages away from the console by the time parsing
    // ends; without it they stay there.
    EXPECT_EQ(o.out_text ? 1u : 0u, r.flag_debug_file);
    p.in = o.sz_filename_in;
    p.out = o.sz_filename_out;
    p.flag_filename_in = o.flag_filename_in ? 1 : 0;
    // `r` and `o` refer into g.run, so everything the tests need is copied into `p` before this
    // reset. It also keeps one case's options from reaching the next.
    g.Reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return p;
}

// The report starts with its own line break and ends without one, so the reports of several bad
// options can simply be joined.
std::string Unknown(const std::string &token) {
    return "\r\nError:Unknown option/switch:" + token;
}

TEST(Cmd_Line, Options_And_File_Names) {
    struct Case {
        std::vector<std::string> args; // after the program's name
        const char *flags;
        const char *in;
        const char *out;
        std::string console;
    };
    // Far longer than a usual path component; the parser only stores the name, so no such file has
    // to exist.
    const std::string long_name(1000, 'n');
    // The last two rows show that position matters: "-out_text -zz" leaves the console empty
    // because messages are already redirected when "-zz" is met, while "-zz -out_text" still shows
    // the report.
    const Case cases[] = {
        {{}, "", "", "", ""},
        {{"a.asm", "b.bin", "-show_labels"}, "L", "a.asm", "b.bin", ""},
        {{"-show_labels", "a.asm", "b.bin"}, "L", "a.asm", "b.bin", ""},
        {{"-no_errors", "a.asm", "-show_files", "b.bin", "-show_procs", "-show_strucs",
          "-out_text"},
         "PSFEO",
         "a.asm",
         "b.bin",
         ""},
        {{"-show_labels", "-show_labels"}, "L", "", "", ""},
        // the fourth and later names change nothing
        {{"a.asm", "b.bin", "c.bin", "d.bin"}, "", "a.asm", "b.bin", ""},
        // case: only the names compared through the table fold capitals
        {{"-SHOW_LABELS", "-Show_Files", "-HELP"}, "hLF", "", "", ""},
        {{"-Help"}, "h", "", "", ""},
        {{"-h"}, "h", "", "", ""},
        {{"-H"}, "", "", "", Unknown("-H")},
        {{"-x"}, "", "", "", Unknown("-x")},
        {{"-"}, "", "", "", Unknown("-")},
        {{"--help"}, "", "", "", Unknown("--help")},
        {{"-hh", "-show_label", "-show_labelsx"},
         "",
         "",
         "",
         Unknown("-hh") + Unknown("-show_label") + Unknown("-show_labelsx")},
        // an unknown option is reported and scanning goes on
        {{"-zz", "a.asm", "-show_procs"}, "P", "a.asm", "", Unknown("-zz")},
        // -no_errors is about the source: the command line is still reported
        {{"-no_errors", "-zz"}, "E", "", "", Unknown("-zz")},
        // "/" starts an option only before an option name or "h"; otherwise a path
        {{"/help"}, "h", "", "", ""},
        {{"/HELP", "/h"}, "h", "", "", ""},
        {{"/show_labels", "/tmp/a.asm", "/out/b.bin"}, "L", "/tmp/a.asm", "/out/b.bin", ""},
        {{"/h.asm", "/H", "/"}, "", "/h.asm", "/H", ""},
        {{"/x"}, "", "/x", "", ""},
        // names are taken whole: blanks, dashes and slashes inside, any length
        {{"my file.asm", "my-out/b.bin"}, "", "my file.asm", "my-out/b.bin", ""},
        {{long_name}, "", long_name.c_str(), "", ""},
        // with -out_text, a report made before "out.txt" is open is lost
        {{"-out_text", "-zz"}, "O", "", "", ""},
        {{"-zz", "-out_text"}, "O", "", "", Unknown("-zz")},
    };
    for (const Case &c : cases) {
        // The parser takes the first argument as the program's name, so without this entry the
        // first word of each case would be skipped.
        std::vector<std::string> args{"kex_asm"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        // Cut to 40 bytes so that the 1000-byte name does not flood the message of a failed case.
        for (const auto &a : args)
            shown += " [" + a.substr(0, 40) + "]";
        SCOPED_TRACE(shown);
        const Parsed p = Parse(args);
        EXPECT_EQ(c.flags, p.flags);
        EXPECT_EQ(c.in, p.in);
        EXPECT_EQ(c.out, p.out);
        // In this table an empty `in` means that no input name was given. A name that is given but
        // empty has its own test below.
        EXPECT_EQ(std::string(c.in).empty() ? 0u : 1u, p.flag_filename_in);
        EXPECT_TRUE(Bytes_Equal(c.console, p.console));
    }
}

TEST(Cmd_Line, The_First_Argument_Is_The_Programs_Name_Whatever_It_Begins_With) {
    // "-h" in first place would ask for help anywhere else; here it must set no flag, and the two
    // names after it keep their places as input and output.
    for (const char *name : {"-kex_asm", "/usr/bin/kex_asm", "-h"}) {
        const Parsed p = Parse({name, "a.asm", "b.bin"});
        EXPECT_EQ("", p.flags);
        EXPECT_EQ("a.asm", p.in);
        EXPECT_EQ("b.bin", p.out);
        EXPECT_EQ("", p.console);
    }
    // An argument list without even a program name must be accepted as well, leaving no input name
    // set.
    const Parsed none = Parse({});
    EXPECT_EQ(0u, none.flag_filename_in);
}

TEST(Cmd_Line, An_Empty_Argument_Is_An_Empty_File_Name) {
    const Parsed p = Parse({"kex_asm", "", "b.bin"});
    // The empty argument takes the input's place, so "b.bin" becomes the output and does not move
    // up to be the input.
    EXPECT_EQ(1u, p.flag_filename_in);
    EXPECT_EQ("", p.in);
    EXPECT_EQ("b.bin", p.out);
}

// Trace record forms: message "\r\n" text NUL, inline text NUL, value "dec=N ".
std::string M(const std::string &t) {
    // The NUL is added as a character, since one at the end of a plain literal would be lost in
    // the conversion to std::string. It is part of the record and is compared.
    return "\r\n" + t + '\0';
}
std::string I(const std::string &t) {
    return t + '\0';
}
std::string Dec(int v) {
    // Unlike the text records, a value ends in a blank and has no NUL.
    return "dec=" + std::to_string(v) + " ";
}
std::string Token(const std::string &t, bool option) {
    // These records come for each argument, the program's name included, which is traced as a file
    // name.
    return M("+++On Have Token Cmd") + I(t) + M(option ? "Is option" : "Is filename");
}
std::string Lookup(const std::string &name) {
    // The name is without its leading dash, and so is the length: "-Help" is looked up as "Help"
    // with "dec=4 ".
    return M("+++Check Cmd Token:") + I(name) + Dec(static_cast<int>(name.size()));
}

// Pins the exact bytes of the log for the three ways an option can go: taken directly, found in
// the table, or unknown.
TEST(Cmd_Line, Trace_Records_Of_Names_Options_And_Failed_Lookups) {
    const Parsed p = Parse({"kex_asm", "-h", "-Help", "-zz", "-x", "a b.asm", "o.bin"});
    // "-zz" is looked up and fails, giving "NO Match Cmd" before the error record, while the
    // two-byte "-x" goes to the error without a lookup. Before the closing message stands the
    // input name, "a b.asm", but not the output name.
    const std::string expected =
        M("+++Parse Comand Line:") + I("kex_asm -h -Help -zz -x a b.asm o.bin") +
        Token("kex_asm", false) +
        Token("-h", true) + // the two-byte -h sets the flag without a lookup
        Token("-Help", true) + Lookup("Help") + M("CmdLine Token Match OK") + M("+++On Cmd Help") +
        Token("-zz", true) + Lookup("zz") + M("NO Match Cmd") + M("+++Print Error0") +
        Token("-x", true) + M("+++Print Error0") + Token("a b.asm", false) + Token("o.bin", false) +
        I("a b.asm") + M("---Parse Comand Line:");
    EXPECT_TRUE(Bytes_Equal(expected, p.ods));
}

TEST(Cmd_Line, Trace_Records_Of_Every_Option_Handler) {
    // The order here is the order of the arguments and so of the expected records; the flags
    // string checked below keeps the order used by Parse.
    const std::vector<std::pair<std::string, std::string>> options = {
        {"show_labels", "+++On Cmd Show Labels"},
        {"show_procs", "+++On Cmd Show Procs"},
        {"show_strucs", "+++On Cmd Show Strucs"},
        {"show_files", "+++On Cmd View files"},
        {"no_errors", "+++On Cmd No Errors"},
        {"out_text", "+++On Cmd Out Text"},
        {"help", "+++On Cmd Help"},
    };
    std::vector<std::string> args{"kex_asm"};
    std::string line = "kex_asm";
    std::string records = Token("kex_asm", false);
    // The arguments, the echoed line and the expected records grow together, so a new option needs
    // only a row in the list above and its letter in the flags.
    for (const auto &[name, trace] : options) {
        args.push_back("-" + name);
        line += " -" + name;
        records += Token("-" + name, true) + Lookup(name) + M("CmdLine Token Match OK") + M(trace);
    }
    const Parsed p = Parse(args);
    EXPECT_EQ("hLPSFEO", p.flags);
    // The name record before the closing message belongs to the input file, and this command line
    // gives none.
    EXPECT_TRUE(Bytes_Equal(M("+++Parse Comand Line:") + I(line) + records + I("") +
                                M("---Parse Comand Line:"),
                            p.ods));
}

} // namespace
