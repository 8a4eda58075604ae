// The options beyond the classic ones, through the built binary: where the trace log
// goes (or that there is none) and the quiet console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A program with a report in each pass, an include and a label.
const File_List kProgram = {
    {"a.asm", "include b.asm\r\nstart: mov eax, [x]\r\nbogus\r\n"},
    {"b.asm", "x: dd 7\r\n"},
};
const std::string kProgramBytes = From_Hex("07 00 00 00 A1 00 00 00 00");
const std::string kBogus = expect::Error("Unknown Instruction:", "bogus", "a.asm", 3);

// A run whose directory is kept until the files asked for are read.
struct Kept_Run {
    Run_Result result;
    std::vector<std::string> files; // the contents of `names`; "<absent>" when missing
    bool exists(std::size_t i) const { return files[i] != "<absent>"; }
};
Kept_Run Run_Keeping(const std::vector<std::string> &args, const File_List &files,
                     const std::vector<std::string> &names) {
    std::string dir;
    Run_Options o;
    o.keep_dir = &dir;
    Kept_Run k{Run_Kex_With(o, args, files), {}};
    for (const std::string &n : names)
        k.files.push_back(fs::exists(fs::path(dir) / n) ? Read_File(fs::path(dir) / n)
                                                        : "<absent>"s);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return k;
}

// The trace log of a plain run names its command line once, right at its start.
std::string Command_Line_Record(const std::string &line) {
    return "\r\n+++Parse Comand Line:\0"s + line + '\0';
}

TEST(Option_No_Trace, No_Log_And_Everything_Else_As_Without_It) {
    const Run_Result plain = Run_Kex({"a.asm", "out.bin"}, kProgram);
    for (const auto &args : {std::vector<std::string>{"-no_trace", "a.asm", "out.bin"},
                             {"a.asm", "out.bin", "/NO_TRACE"},
                             {"-trace=t.log", "-no_trace", "a.asm", "out.bin"}}) {
        SCOPED_TRACE(args.front());
        const Kept_Run k = Run_Keeping(args, kProgram, {"ods.txt", "t.log"});
        EXPECT_EQ(2, k.result.exit_code); // the program reports: written, with errors
        EXPECT_FALSE(k.exists(0));
        EXPECT_FALSE(k.exists(1));
        EXPECT_TRUE(Bytes_Equal(plain.console, k.result.console));
        EXPECT_TRUE(Bytes_Equal(kProgramBytes, k.result.output));
    }
    // an ods.txt already there is left as it was
    File_List with_old = kProgram;
    with_old.push_back({"ods.txt", "old log"});
    const Run_Result r = Run_Kex({"-no_trace", "a.asm", "out.bin"}, with_old);
    EXPECT_EQ("old log", r.ods);
}

TEST(Option_Trace, The_Same_Records_In_Another_File) {
    const Run_Result plain = Run_Kex({"a.asm", "out.bin"}, kProgram);
    ASSERT_EQ(0u, plain.ods.find(Command_Line_Record("kex_asm a.asm out.bin")));
    const std::string rest = plain.ods.substr(Command_Line_Record("kex_asm a.asm out.bin").size());
    struct Case {
        std::vector<std::string> args;
        std::string file; // where the log goes, as the directory sees it
    };
    const Case cases[] = {
        {{"-trace=t.log", "a.asm", "out.bin"}, "t.log"},
        {{"a.asm", "-TRACE=Logs/T.Log", "out.bin"}, "Logs/T.Log"},       // the value keeps its case
        {{"/trace=t.log", "a.asm", "out.bin", "-trace=u.log"}, "u.log"}, // the last one counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        File_List files = kProgram;
        files.push_back({"Logs/keep", ""});
        const Kept_Run k = Run_Keeping(c.args, files, {c.file, "ods.txt"});
        EXPECT_EQ(2, k.result.exit_code); // the program reports: written, with errors
        EXPECT_FALSE(k.exists(1));
        EXPECT_TRUE(Bytes_Equal(plain.console, k.result.console));
        std::string line = "kex_asm";
        for (const std::string &a : c.args)
            line += " " + a;
        EXPECT_TRUE(Bytes_Equal(Command_Line_Record(line) + rest, k.files[0]));
    }
}

TEST(Option_Trace, Without_A_File_Name_It_Is_Unknown) {
    for (const std::string bad : {"-trace=", "-trace", "-no_trace=1", "-trace:t.log"}) {
        SCOPED_TRACE(bad);
        const Run_Result r = Run_Kex({bad, "a.asm", "out.bin"}, kProgram);
        EXPECT_EQ(2, r.exit_code);
        const std::string report = "\r\nError:Unknown option/switch:" + bad;
        EXPECT_EQ(expect::kBanner.size(), r.console.find(report)) << Escape_Bytes(r.console);
        EXPECT_EQ(0u, r.ods.find(Command_Line_Record("kex_asm " + bad + " a.asm out.bin")));
        EXPECT_TRUE(Bytes_Equal(kProgramBytes, r.output));
    }
}

TEST(Option_Quiet, Only_Reports_Listings_And_Failures) {
    struct Case {
        std::vector<std::string> args;
        File_List files;
        std::string console;
        int exit_code;
    };
    const Case cases[] = {
        {{"-quiet", "b.asm", "out.bin"}, kProgram, "", 0},
        {{"a.asm", "out.bin", "-QUIET"}, kProgram, kBogus + kBogus, 2},
        {{"-quiet", "-show_labels", "b.asm", "out.bin"},
         kProgram,
         expect::Label_Listing({"[0]x\tAddr:0\tNext:-1"}) +
             expect::Label_Listing({"[0]x\tAddr:0\tNext:-1"}),
         0},
        {{"-quiet", "none.asm", "out.bin"}, {}, "\r\nCan not open include file:none.asm", 1},
        {{"-quiet", "-bad", "b.asm", "out.bin"},
         kProgram,
         "\r\nError:Unknown option/switch:-bad",
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Run_Result r = Run_Kex(c.args, c.files);
        EXPECT_EQ(c.exit_code, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(c.console, r.console));
    }
    // With -out_text the messages go to out.txt as ever, without the pass lines.
    const Run_Result r = Run_Kex({"-quiet", "-out_text", "a.asm", "out.bin"}, kProgram);
    EXPECT_EQ("", r.console);
    EXPECT_TRUE(Bytes_Equal(kBogus + kBogus, r.out_txt));
    EXPECT_TRUE(Bytes_Equal(kProgramBytes, r.output));
}

} // namespace

namespace {

// src/main.asm includes a file beside it and one from an include directory.
const File_List kSearch = {
    {"src/main.asm", "include lib.asm\r\ninclude defs.asm\r\nnop\r\n"},
    {"src/lib.asm", "db 1\r\n"},
    {"inc/defs.asm", "db 2\r\n"},
    {"inc2/defs.asm", "db 3\r\n"},
};

TEST(Option_Include_Path, The_Including_Files_Directory_Then_Each_Directory_In_Order) {
    struct Case {
        std::vector<std::string> args;
        File_List extra;
        std::string bytes;
        std::string shown; // -show_files of pass 1
    };
    const Case cases[] = {
        {{"-include_path=inc", "-include_path=inc2"},
         {},
         "01 02 90",
         "\r\n>src/main.asm\r\n>>src/lib.asm\r\n>>inc/defs.asm"},
        {{"-include_path=inc2/", "-include_path=inc"},
         {},
         "01 03 90",
         "\r\n>src/main.asm\r\n>>src/lib.asm\r\n>>inc2/defs.asm"},
        // a name that opens as written (from the current directory) comes first
        {{"-include_path=inc"},
         {{"lib.asm", "db 4\r\n"}},
         "04 02 90",
         "\r\n>src/main.asm\r\n>>lib.asm\r\n>>inc/defs.asm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.front());
        File_List files = kSearch;
        files.insert(files.end(), c.extra.begin(), c.extra.end());
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-show_files", "-quiet", "src/main.asm", "out.bin"});
        const Run_Result r = Run_Kex(args, files);
        EXPECT_EQ(0, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
        EXPECT_TRUE(Bytes_Equal(c.shown + c.shown, r.console));
    }
}

TEST(Option_Include_Path, Beside_The_Including_File_Without_Any_Option) {
    // Each include is looked for beside the file that includes it (at every depth);
    // what no directory holds is said as ever.
    File_List files = kSearch;
    files.push_back({"src/sub/x.asm", "include y.asm\r\n"});
    files.push_back({"src/sub/y.asm", "db 6\r\n"});
    files[0].second = "include sub/x.asm\r\n" + files[0].second;
    const Run_Result plain = Run_Kex({"-quiet", "-show_files", "src/main.asm", "out.bin"}, files);
    EXPECT_EQ(2, plain.exit_code); // written, with the missing include said
    const std::string pass =
        "\r\n>src/main.asm\r\n>>src/sub/x.asm\r\n>>>src/sub/y.asm"
        "\r\n>>src/lib.asm\r\n>>defs.asm\r\nCan not open include file:defs.asm";
    EXPECT_TRUE(Bytes_Equal(pass + pass, plain.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("06 01 90"), plain.output));
    // An absolute name is taken as it is, never joined to a directory.
    files = {{"a.asm", "include /kex_none/x.asm\r\nnop\r\n"}, {"inc/kex_none/x.asm", "db 5\r\n"}};
    const Run_Result r = Run_Kex({"-quiet", "-include_path=inc", "a.asm", "out.bin"}, files);
    const std::string absent = "\r\nCan not open include file:/kex_none/x.asm";
    EXPECT_TRUE(Bytes_Equal(absent + absent, r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90"), r.output));
}

TEST(Option_Include_Path, An_Example_Assembled_From_Another_Directory) {
    // kex_asm /path/to/examples/tour.asm out.bin, run elsewhere: tour_lib.asm is found
    // beside tour.asm, and -show_files, -deps and the listing name it as found.
    const std::string examples = (fs::path(KEX_TESTS_DIR).parent_path() / "examples").string();
    const std::string tour = examples + "/tour.asm", lib = examples + "/tour_lib.asm";
    const Kept_Run k = Run_Keeping(
        {"-quiet", "-no_trace", "-show_files", "-deps=out.d", "-listing=out.lst", tour, "out.bin"},
        {}, {"out.d", "out.lst"});
    EXPECT_EQ(0, k.result.exit_code);
    const std::string shown = "\r\n>" + tour + "\r\n>>" + lib;
    EXPECT_TRUE(Bytes_Equal(shown + shown, k.result.console));
    EXPECT_EQ("out.bin: " + tour + " " + lib + "\n\n" + lib + ":\n", k.files[0]);
    EXPECT_NE(std::string::npos, k.files[1].find("        1 ======== " + lib + "\n")) << k.files[1];
    // the same image as assembled beside the sources
    const Run_Result beside =
        Run_Kex({"-no_trace", "tour.asm", "out.bin"},
                {{"tour.asm", Read_File(tour)}, {"tour_lib.asm", Read_File(lib)}});
    EXPECT_EQ(0, beside.exit_code);
    EXPECT_TRUE(Bytes_Equal(beside.output, k.result.output));
}

TEST(Option_Deps, A_Make_Rule_Of_Every_File_Read_Once_In_Reading_Order) {
    const File_List files = {
        {"my prog.asm", "include b.asm\r\ninclude c$.asm\r\ninclude b.asm\r\nnop\r\n"},
        {"b.asm", "include c$.asm\r\n"},
        {"c$.asm", "db 1\r\n"},
    };
    const Kept_Run k =
        Run_Keeping({"-quiet", "-deps=out.d", "my prog.asm", "out #1.bin"}, files, {"out.d"});
    EXPECT_EQ(0, k.result.exit_code);
    EXPECT_EQ("", k.result.console);
    EXPECT_TRUE(Bytes_Equal("out\\ \\#1.bin: my\\ prog.asm b.asm c$$.asm\n"
                            "\nb.asm:\n"
                            "\nc$$.asm:\n",
                            k.files[0]));
}

TEST(Option_Deps, Written_Only_When_The_Output_Was) {
    const File_List files = {{"a.asm", "include missing.asm\r\nbogus\r\n"}, {"out.d", "old"}};
    // Reports do not stop the output, nor the rule (a missing include is not in it).
    Kept_Run k = Run_Keeping({"-quiet", "-deps=out.d", "a.asm", "out.bin"}, files, {"out.d"});
    EXPECT_EQ(2, k.result.exit_code);
    EXPECT_EQ("out.bin: a.asm\n", k.files[0]);
    // No input, or an output that cannot be made: the old rule stays.
    for (const auto &args : {std::vector<std::string>{"-deps=out.d", "none.asm", "out.bin"},
                             {"-deps=out.d", "a.asm", "no/such/dir/out.bin"}}) {
        SCOPED_TRACE(args[2]);
        k = Run_Keeping(args, files, {"out.d"});
        EXPECT_EQ(1, k.result.exit_code);
        EXPECT_EQ("old", k.files[0]);
    }
    // A rule that cannot be written fails the run, after the output was written.
    k = Run_Keeping({"-quiet", "-deps=no/dir/out.d", "a.asm", "out.bin"}, files, {"out.bin"});
    EXPECT_EQ(1, k.result.exit_code);
    EXPECT_TRUE(k.exists(0));
    EXPECT_NE(std::string::npos,
              k.result.console.find("\r\nError:Can not create output file:no/dir/out.d"));
}

} // namespace

namespace {

// A run with its standard error written to a file beside the sources (through sh).
struct Err_Run {
    Run_Result result;
    std::string err;
};
Err_Run Run_With_Stderr(const std::vector<std::string> &args, const File_List &files) {
    Run_Options o;
    o.program = "/bin/sh";
    o.argv0 = "sh";
    std::string dir;
    o.keep_dir = &dir;
    std::vector<std::string> sh_args = {"-c", "exec \"$0\" \"$@\" 2>stderr.txt", KEX_ASM_BIN};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    Err_Run e{Run_Kex_With(o, sh_args, files), {}};
    e.err = Read_File(fs::path(dir) / "stderr.txt");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return e;
}

const File_List kFaulty = {
    {"src/a.asm", "include b.asm\r\nbogus\r\nmov eax, [zz]\r\ninclude nope.asm\r\nbogus\r\n"},
    {"src/b.asm", "x: db 1\r\nx: db 2\r\n"},
};

TEST(Option_Gnu_Errors, One_Line_Per_Distinct_Report_On_Standard_Error) {
    const Err_Run e = Run_With_Stderr(
        {"-gnu_errors", "-include_path=.", "-bad", "src/a.asm", "out.bin"}, kFaulty);
    EXPECT_EQ(2, e.result.exit_code); // the output was written, with reports
    // in order of first appearance; the copies of pass 2 are gone, a pass-1-only report
    // (the second x) and a pass-2-only one (the label zz, not yet known in pass 1) stay
    EXPECT_EQ("kex_asm: error: Unknown option/switch -bad\n"
              "src/b.asm:2: error: Label already defined x\n"
              "src/a.asm:2: error: Unknown Instruction bogus\n"
              "src/a.asm:4: error: Can not open include file nope.asm\n"
              "src/a.asm:5: error: Unknown Instruction bogus\n"
              "src/a.asm:3: error: Wrong address expresion zz\n",
              e.err);
    // standard output keeps the rest, without the reports
    EXPECT_TRUE(Bytes_Equal(expect::kBanner +
                                "\r\nsrc/a.asm\r\n\r\nAssemble Pass:1\r\n[Parse "
                                "Finished]\r\n\r\n\r\nAssemble Pass:2\r\n[Parse "
                                "Finished]\r\n" +
                                expect::kTiming,
                            e.result.console));
}

TEST(Option_Gnu_Errors, Failures_Of_The_Run_And_Silenced_Reports) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int exit_code;
    };
    const Case cases[] = {
        {{"none.asm", "out.bin"}, "kex_asm: error: Can not open include file none.asm\n", 1},
        {{}, "kex_asm: error: NO input filename specified\n", 1},
        {{"-include_path=.", "src/b.asm", "no/dir/out.bin"},
         "src/b.asm:2: error: Label already defined x\n"
         "kex_asm: error: Can not create output file no/dir/out.bin\n",
         1},
        {{"-no_errors", "-include_path=.", "src/a.asm", "out.bin"},
         "src/a.asm:4: error: Can not open include file nope.asm\n",
         2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-quiet", "-gnu_errors"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back());
        const Err_Run e = Run_With_Stderr(args, kFaulty);
        EXPECT_EQ(c.exit_code, e.result.exit_code);
        EXPECT_EQ(c.err, e.err);
        EXPECT_EQ(std::string::npos, e.result.console.find("Error"))
            << Escape_Bytes(e.result.console);
    }
}

} // namespace
