// Start-up and exit in-process, for what the binary cannot be made to meet: failing
// writes, links, devices and the permissions of a replaced output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

using expect::kBanner;
using expect::kTiming;
using expect::kTwoPasses;

// One instruction that assembles to the single byte 90h, which the tests below expect as the whole
// output.
const File_List kNop = {{"a.asm", "nop\r\n"}};

// The names in the current directory, sorted.
std::vector<std::string> Names() {
    // Sorted because directory iteration has no defined order. The tests compare the full list, so
    // a temporary file left beside the output would show.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator("."))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// `before` runs when the source files are already in the run's folder, and `after` while that
// folder still exists. Both use relative names, so they rely on the current directory being that
// folder.
Run_Options In_Process(std::function<void()> before = {}, std::function<void()> after = {}) {
    Run_Options o;
    o.in_process = true;
    o.before = std::move(before);
    o.after = std::move(after);
    return o;
}

// The old content must survive a failed write, which needs the new bytes to go somewhere other
// than straight into "out.bin".
TEST(Driver_In_Process, A_Failed_Write_Keeps_The_Old_Output_File) {
    std::vector<std::string> names;
    const Run_Result r = Run_Kex_With(
        In_Process([] { platform::Inject_Write_Failure(1); }, // the output file's write
                   [&names] { names = Names(); }),
        {"a.asm", "out.bin"}, {{"a.asm", "nop\r\n"}, {"out.bin", "old bytes"}});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(kBanner + "\r\na.asm" + kTwoPasses + "\r\nError:Can not write output file:out.bin" +
                  kTiming,
              r.console);
    EXPECT_EQ("old bytes", r.output);
    // Only the source, the trace log and the old output remain: no partly written file stays
    // behind.
    EXPECT_EQ((std::vector<std::string>{"a.asm", "ods.txt", "out.bin"}), names);
}

// The count picks the write that fails: the first, of the output file, succeeds, and the second,
// of "out.txt", does not.
TEST(Driver_In_Process, A_Failed_Write_Of_Out_Txt_Is_Said_On_The_Console) {
    const Run_Result r = Run_Kex_With(
        In_Process([] { platform::Inject_Write_Failure(2); }), // the output file, then out.txt
        {"-out_text", "a.asm", "out.bin"}, kNop);
    EXPECT_EQ(1, r.exit_code);
    // The pass lines and timing went to "out.txt" and are lost with it; only the banner and this
    // error reach the console.
    EXPECT_EQ(kBanner + "\r\nError:Can not write output file:out.txt", r.console);
    EXPECT_EQ("\x90", r.output);
}

// A symbolic link under the output's name is replaced, never followed: a link planted
// where the output goes cannot make the run write anywhere else.
TEST(Driver_In_Process, Links_Are_Replaced_Not_Followed_And_Permissions_Kept) {
    std::string written;
    // Both start at the failing value, so the test cannot pass when the `after` hook did not run.
    bool still_link = true, real = true;
    // The link dangles at first: following it would create "real.bin", so that file's absence
    // shows that the link itself was replaced.
    const Run_Result link =
        Run_Kex_With(In_Process([] { fs::create_symlink("real.bin", "link.bin"); },
                                [&] {
                                    still_link = fs::is_symlink("link.bin");
                                    written = Read_File("link.bin");
                                    real = fs::exists("real.bin");
                                }),
                     {"a.asm", "link.bin"}, kNop);
    EXPECT_EQ(0, link.exit_code);
    EXPECT_FALSE(still_link);
    EXPECT_EQ("\x90", written);
    EXPECT_FALSE(real);

    unsigned mode = 0;
    // 0750 differs from what a newly created file would get, so finding it afterwards shows that
    // the mode was carried over from the replaced file.
    const Run_Result exec = Run_Kex_With(In_Process([] { ::chmod("exec.bin", 0750); },
                                                    [&mode] {
                                                        struct stat st {};
                                                        // The mask drops the file type bits, leaving the
                                                        // permission bits to compare with 0750.
                                                        if (::stat("exec.bin", &st) == 0)
                                                            mode = st.st_mode & 07777u;
                                                    }),
                                         {"a.asm", "exec.bin"},
                                         {{"a.asm", "nop\r\n"}, {"exec.bin", "old"}}, "exec.bin");
    EXPECT_EQ(0, exec.exit_code);
    EXPECT_EQ("\x90", exec.output);
    EXPECT_EQ(0750u, mode);
}

// A device cannot be replaced by a finished file as a plain output is: it must still be a
// character device afterwards, with nothing left in the run's folder.
TEST(Driver_In_Process, Writes_In_Place_Into_Devices) {
    std::vector<std::string> names;
    const Run_Result r = Run_Kex_With(In_Process({}, [&names] { names = Names(); }),
                                      {"a.asm", "/dev/null"}, kNop, "");
    EXPECT_EQ(0, r.exit_code);
    struct stat st {};
    ASSERT_EQ(0, ::stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ((std::vector<std::string>{"a.asm", "ods.txt"}), names);
}

TEST(Driver_In_Process, A_Failed_Write_Of_Out_Txt_At_Exit_Is_Said_On_The_Console) {
    // No output file named: out.txt is written at exit.
    const Run_Result r = Run_Kex_With(In_Process([] { platform::Inject_Write_Failure(1); }),
                                      {"-out_text", "a.asm"}, kNop);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_EQ(kBanner + "\r\nError:Can not write output file:out.txt", r.console);
}

TEST(Driver_In_Process, A_Fifo_Is_No_Input_File_And_Is_Not_Waited_For) {
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so a
    // run that tried it would hang instead of failing.
    const Run_Result r = Run_Kex_With(In_Process([] { ASSERT_EQ(0, ::mkfifo("fifo", 0600)); }),
                                      {"fifo", "out.bin"}, {});
    EXPECT_EQ(1, r.exit_code);
    // The refusal comes in pass 1, under the message used for include files, and there is no
    // second pass.
    EXPECT_EQ(kBanner + "\r\nfifo\r\n\r\nAssemble Pass:1\r\nCan not open include file:fifo" +
                  kTiming,
              r.console);
}

} // namespace
