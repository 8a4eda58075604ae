// Faults the machine cannot be made to show on demand, injected through the platform
// layer into whole in-process runs: a short read of a source or include, and a failed
// write of the output file. (No e2e/harness.h here: it runs the binary, this runs in process.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "assembler_state.h"
#include "kex_asm.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {
class In_Process_Faults : public ::testing::Test {
  protected:
    fs::path old_dir_, dir_;
    void SetUp() override {
        old_dir_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "kex_inproc.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        platform::Inject_Read_Failure(0);
        platform::Inject_Write_Failure(0);
        fs::current_path(old_dir_);
        fs::remove_all(dir_);
    }
    static void Put(const char *name, const std::string &bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string Get(const char *name) {
        std::ifstream f(name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    int Assemble(std::string &console) {
        platform::Console_Capture(&console);
        const int code =
            Start({"kex_asm", "a.asm", "out.bin"}, Start_Options{.trace_to_file = false});
        platform::Console_Capture(nullptr);
        return code;
    }
    std::size_t Entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir_))
            ++n;
        return n;
    }
};
} // namespace

TEST_F(In_Process_Faults, A_Failed_Read_Fails_The_Run) {
    Put("a.asm", "include b.asm\r\nnop\r\n");
    Put("b.asm", "db 1\r\n");
    // 1: a.asm in pass 1; 2: b.asm in pass 1.
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        Put("out.bin", "old");
        std::string console;
        platform::Inject_Read_Failure(nth);
        EXPECT_EQ(Assemble(console), 1);
        const std::string name = nth == 1 ? "a.asm" : "b.asm";
        EXPECT_NE(console.find("\r\nError:Can not read file:" + name), std::string::npos)
            << console;
        EXPECT_EQ(Get("out.bin"), "old");
        EXPECT_EQ(Entries(), 3u);
    }
    // The next run starts clean.
    std::string console;
    EXPECT_EQ(Assemble(console), 0);
    EXPECT_EQ(Get("out.bin"), "\x01\x90");
}

TEST_F(In_Process_Faults, A_Failed_Write_Keeps_The_Old_Output) {
    Put("a.asm", "db 1, 2, 3\r\n");
    Put("out.bin", "old bytes");
    std::string console;
    platform::Inject_Write_Failure(1); // the trace log is not written in-process
    EXPECT_EQ(Assemble(console), 1);
    EXPECT_NE(console.find("\r\nError:Can not write output file:out.bin"), std::string::npos)
        << console;
    EXPECT_EQ(Get("out.bin"), "old bytes");
    EXPECT_EQ(Entries(), 2u) << "no temporary file is left beside it";
    EXPECT_EQ(Assemble(console), 0);
    EXPECT_EQ(Get("out.bin"), "\x01\x02\x03");
}
