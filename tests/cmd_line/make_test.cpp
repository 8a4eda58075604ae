// examples/Makefile, as the README shows it, run by make on a copy of examples/: the
// dependency rules rebuild what an included file changes, a broken source stops make
// with the editor-readable message and leaves no target.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

class Example_Make : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::system("command -v make >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "make not found; install it (apt-get install make)";
        char tmpl[] = "/tmp/kex_make_XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(tmpl));
        dir_ = tmpl;
        // the sources and the Makefile only: not what a make in examples/ may have left
        for (const auto &e : fs::directory_iterator(fs::path(KEX_TESTS_DIR) / ".." / "examples"))
            if (e.path().extension() == ".asm" || e.path().filename() == "Makefile")
                fs::copy_file(e.path(), dir_ / e.path().filename());
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    // make in the copy, with kex_asm as built; the text of both its output streams.
    Run_Result Make(const std::string &target = "all") {
        Run_Options o;
        o.program = "/bin/sh";
        o.argv0 = "sh";
        return Run_Kex_With(
            o,
            {"-c", "make -C \"$0\" KEX_ASM=\"$1\" \"$2\" 2>&1", dir_.string(), KEX_ASM_BIN, target},
            {});
    }
    // Every file of the copy an hour old, so that a change made now is newer.
    void Age_All() {
        const auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
        for (const auto &e : fs::directory_iterator(dir_))
            fs::last_write_time(e.path(), then);
    }
    void Touch(const std::string &name) {
        fs::last_write_time(dir_ / name, fs::file_time_type::clock::now());
    }
    // hello is built as an executable, the others as flat images.
    bool Ran_For(const Run_Result &r, const std::string &program) const {
        const std::string target = program == "hello" ? "hello" : program + ".bin";
        return r.console.find("-deps=" + program + ".d " + program + ".asm " + target + "\n") !=
               std::string::npos;
    }

    fs::path dir_;
};

TEST_F(Example_Make, Builds_Each_Program_And_Its_Rule) {
    const Run_Result r = Make();
    ASSERT_EQ(0, r.exit_code) << r.console;
    EXPECT_TRUE(Ran_For(r, "hello"));
    EXPECT_TRUE(Ran_For(r, "tour"));
    EXPECT_EQ("tour.bin: tour.asm tour_lib.asm\n\ntour_lib.asm:\n", Read_File(dir_ / "tour.d"));
    EXPECT_EQ("hello: hello.asm\n", Read_File(dir_ / "hello.d"));
    EXPECT_TRUE(Ran_For(r, "letters"));
    EXPECT_TRUE(Ran_For(r, "symbols"));
    // hello runs
    Run_Options o;
    o.program = (dir_ / "hello").string();
    o.argv0 = "hello";
    const Run_Result hello = Run_Kex_With(o, {}, {});
    EXPECT_EQ(0, hello.exit_code);
    EXPECT_NE(std::string::npos, hello.console.find("Hello, world!\n")) << hello.console;
    // the same image as a plain run
    const Run_Result plain =
        Run_Kex({"tour.asm", "out.bin"}, {{"tour.asm", Read_File(dir_ / "tour.asm")},
                                          {"tour_lib.asm", Read_File(dir_ / "tour_lib.asm")}});
    EXPECT_TRUE(Bytes_Equal(plain.output, Read_File(dir_ / "tour.bin")));
    // nothing is left in the directory but the targets and their rules
    for (const auto &e : fs::directory_iterator(dir_))
        EXPECT_NE("ods.txt", e.path().filename().string());
}

TEST_F(Example_Make, Touching_An_Included_File_Rebuilds_What_Includes_It) {
    ASSERT_EQ(0, Make().exit_code);
    Age_All();
    const Run_Result same = Make();
    EXPECT_FALSE(Ran_For(same, "hello"));
    EXPECT_FALSE(Ran_For(same, "tour"));
    Touch("tour_lib.asm");
    const Run_Result again = Make();
    EXPECT_EQ(0, again.exit_code) << again.console;
    EXPECT_TRUE(Ran_For(again, "tour"));
    EXPECT_FALSE(Ran_For(again, "hello"));
}

TEST_F(Example_Make, An_Include_That_Went_Away_Does_Not_Stop_Make) {
    ASSERT_EQ(0, Make().exit_code);
    // tour.asm no longer includes tour_lib.asm, which is deleted
    std::string tour = Read_File(dir_ / "tour.asm");
    const std::size_t at = tour.find("include tour_lib.asm");
    ASSERT_NE(std::string::npos, at);
    tour.replace(at, 7, ";      ");
    Write_File(dir_ / "tour.asm", tour);
    fs::remove(dir_ / "tour_lib.asm");
    const Run_Result r = Make("tour.bin");
    EXPECT_TRUE(Ran_For(r, "tour"));
    EXPECT_EQ(std::string::npos, r.console.find("No rule to make target")) << r.console;
    EXPECT_EQ("tour.bin: tour.asm\n", Read_File(dir_ / "tour.d"));
}

TEST_F(Example_Make, A_Broken_Source_Stops_Make_With_The_Message_And_No_Target) {
    ASSERT_EQ(0, Make().exit_code);
    Age_All();
    std::string hello = Read_File(dir_ / "hello.asm");
    const int line = static_cast<int>(std::count(hello.begin(), hello.end(), '\n')) + 1;
    Write_File(dir_ / "hello.asm", hello + "bogus eax\n");
    const std::string built = Read_File(dir_ / "hello");
    const Run_Result r = Make();
    EXPECT_NE(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.console.find("hello.asm:" + std::to_string(line) +
                                                ": error: Unknown Instruction bogus\n"))
        << r.console;
    // no executable of the broken source: the one built before stays as it was
    EXPECT_TRUE(Bytes_Equal(built, Read_File(dir_ / "hello")));
    // and the next make tries again rather than taking the target as up to date
    EXPECT_TRUE(Ran_For(Make(), "hello"));
}

} // namespace
