// Start-up and exit in-process, for what the binary cannot be made to meet: failing
// writes, links, devices and the permissions of a replaced output file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kex_asm.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

const std::string kBanner = "\r\nKEX Assembler v0.03\r\n===================";
const std::string kTwoPasses = "\r\n\r\nAssemble Pass:1\r\n[Parse Finished]\r\n\r\n\r\nAssemble "
                               "Pass:2\r\n[Parse Finished]\r\n";
const std::string kTiming = "---------------------\r\ntime_start:0\r\ntime_end  :0\r\nduration  "
                            ":0ms\r\n---------------------\r\n";

std::string Read_File(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
void Write_File(const std::string &name, const std::string &bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// In-process runs in a scratch directory, for what the binary cannot be made to meet.
class Driver_In_Process : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kex_drv_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        cwd_ = fs::current_path();
        fs::current_path(dir_);
        ::setenv("KEX_ASM_TICK", "0", 1);
        Write_File("a.asm", "nop\r\n");
    }
    void TearDown() override {
        platform::Inject_Write_Failure(0);
        fs::current_path(cwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int Run(const std::vector<std::string> &args) {
        console.clear();
        platform::Console_Capture(&console);
        std::vector<std::string> all{"kex_asm"};
        all.insert(all.end(), args.begin(), args.end());
        const int rc = Start(all);
        platform::Console_Capture(nullptr);
        platform::Inject_Write_Failure(0);
        return rc;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string console;
    fs::path dir_, cwd_;
};

TEST_F(Driver_In_Process, A_Failed_Write_Keeps_The_Old_Output_File) {
    Write_File("out.bin", "old bytes");
    platform::Inject_Write_Failure(1); // the first write of the run: the output file
    EXPECT_EQ(1, Run({"a.asm", "out.bin"}));
    EXPECT_EQ(kBanner + "\r\na.asm" + kTwoPasses + "\r\nError:Can not write output file:out.bin" +
                  kTiming,
              console);
    EXPECT_EQ("old bytes", Read_File("out.bin"));
    EXPECT_EQ((std::vector<std::string>{"a.asm", "ods.txt", "out.bin"}), Names());
}

TEST_F(Driver_In_Process, A_Failed_Write_Of_Out_Txt_Is_Said_On_The_Console) {
    platform::Inject_Write_Failure(2); // the output file first, then out.txt
    EXPECT_EQ(1, Run({"-out_text", "a.asm", "out.bin"}));
    EXPECT_EQ(kBanner + "\r\nError:Can not write output file:out.txt", console);
    EXPECT_EQ("\x90", Read_File("out.bin"));
}

TEST_F(Driver_In_Process, Links_Are_Written_Through_And_Permissions_Kept) {
    fs::create_symlink("real.bin", "link.bin");
    EXPECT_EQ(0, Run({"a.asm", "link.bin"}));
    EXPECT_TRUE(fs::is_symlink("link.bin"));
    EXPECT_EQ("\x90", Read_File("real.bin"));

    Write_File("exec.bin", "old");
    ::chmod("exec.bin", 0750);
    EXPECT_EQ(0, Run({"a.asm", "exec.bin"}));
    EXPECT_EQ("\x90", Read_File("exec.bin"));
    struct stat st {};
    ASSERT_EQ(0, ::stat("exec.bin", &st));
    EXPECT_EQ(0750u, st.st_mode & 07777u);
}

TEST_F(Driver_In_Process, Writes_In_Place_Into_Devices) {
    EXPECT_EQ(0, Run({"a.asm", "/dev/null"}));
    struct stat st {};
    ASSERT_EQ(0, ::stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ((std::vector<std::string>{"a.asm", "ods.txt"}), Names());
}

TEST_F(Driver_In_Process, A_Failed_Write_Of_Out_Txt_At_Exit_Is_Said_On_The_Console) {
    platform::Inject_Write_Failure(1); // no output file named: out.txt is written at exit
    EXPECT_EQ(1, Run({"-out_text", "a.asm"}));
    EXPECT_EQ(kBanner + "\r\nError:Can not write output file:out.txt", console);
}

TEST_F(Driver_In_Process, A_Fifo_Is_No_Input_File_And_Is_Not_Waited_For) {
    ASSERT_EQ(0, ::mkfifo("fifo", 0600));
    EXPECT_EQ(1, Run({"fifo", "out.bin"}));
    EXPECT_EQ(kBanner + "\r\nfifo\r\n\r\nAssemble Pass:1\r\nCan not open include file:fifo" +
                  kTiming,
              console);
}

} // namespace
