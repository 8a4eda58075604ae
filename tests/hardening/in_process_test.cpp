// Faults the machine cannot be made to show on demand, injected through the platform
// layer into whole in-process runs: a short read of a source or include, and a failed
// write of the output file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "e2e/harness.h"
#include "platform/platform.h"

namespace {

// An in-process run of a.asm into out.bin: `fault` injects what is to fail, and the
// entries of the run's directory are counted afterwards.
Run_Result Assemble(const File_List &files, std::function<void()> fault = {},
                    std::size_t *entries = nullptr) {
    Run_Options o;
    o.in_process = true;
    o.trace_to_file = false;
    o.before = std::move(fault);
    o.after = [entries] {
        if (entries == nullptr) return;
        for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("."))
            ++*entries;
    };
    return Run_Kex_With(o, {"a.asm", "out.bin"}, files);
}

} // namespace

TEST(In_Process_Faults, A_Failed_Read_Fails_The_Run) {
    const File_List files = {
        {"a.asm", "include b.asm\r\nnop\r\n"}, {"b.asm", "db 1\r\n"}, {"out.bin", "old"}};
    // 1: a.asm in pass 1; 2: b.asm in pass 1.
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        std::size_t entries = 0;
        const Run_Result r = Assemble(
            files, [nth] { platform::Inject_Read_Failure(nth); }, &entries);
        EXPECT_EQ(1, r.exit_code);
        const std::string name = nth == 1 ? "a.asm" : "b.asm";
        EXPECT_NE(r.console.find("\r\nError:Can not read file:" + name), std::string::npos)
            << r.console;
        EXPECT_EQ("old", r.output);
        EXPECT_EQ(3u, entries);
    }
    // The next run starts clean.
    const Run_Result r = Assemble(files);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("\x01\x90", r.output);
}

TEST(In_Process_Faults, A_Failed_Write_Keeps_The_Old_Output) {
    const File_List files = {{"a.asm", "db 1, 2, 3\r\n"}, {"out.bin", "old bytes"}};
    std::size_t entries = 0;
    // The trace log is not written in process: the first write is the output file's.
    const Run_Result r = Assemble(
        files, [] { platform::Inject_Write_Failure(1); }, &entries);
    EXPECT_EQ(1, r.exit_code);
    EXPECT_NE(r.console.find("\r\nError:Can not write output file:out.bin"), std::string::npos)
        << r.console;
    EXPECT_EQ("old bytes", r.output);
    EXPECT_EQ(2u, entries) << "no temporary file is left beside it";
    const Run_Result again = Assemble(files);
    EXPECT_EQ(0, again.exit_code);
    EXPECT_EQ("\x01\x02\x03", again.output);
}
