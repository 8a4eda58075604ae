// Faults the machine cannot be made to show on demand, injected through the platform
// layer into whole in-process runs: a short read of a source or include, a failed
// write of the output file, and a source that vanishes once read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "kex_asm.h"
#include "platform/memory_files.h"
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

namespace {

struct Memory_Run {
    int exit_code = -1;
    std::string console;
    std::map<std::string, std::string> files; // every file afterwards, the trace log too
    bool struck = false;                      // the fault struck
    std::string File(const std::string &name) const {
        const auto it = files.find(name);
        return it == files.end() ? "(no such file)" : it->second;
    }
};

// A whole run of in.asm into out.bin over files held in memory, the trace log written.
Memory_Run Assemble_In_Memory(const File_List &files, const std::vector<std::string> &options,
                              const platform::Memory_Files::Faults &faults) {
    platform::Memory_Files memory;
    for (const auto &[name, bytes] : files)
        memory.Put(name, bytes);
    memory.Set_Faults(faults);
    const char *tick = std::getenv("KEX_ASM_TICK");
    const std::string old_tick = tick ? tick : "";
    ::setenv("KEX_ASM_TICK", "0", 1);
    platform::Use_Files(&memory);
    std::vector<std::string> args = {"kex_asm"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"in.asm", "out.bin"});
    Memory_Run r;
    platform::Console_Capture(&r.console);
    r.exit_code = Start(args, Start_Options{.trace_to_file = true});
    platform::Console_Capture(nullptr);
    platform::Use_Files(nullptr);
    if (tick)
        ::setenv("KEX_ASM_TICK", old_tick.c_str(), 1);
    else
        ::unsetenv("KEX_ASM_TICK");
    for (const std::string &name : memory.Names())
        memory.Get(name, r.files[name]);
    r.struck = memory.Fault_Struck();
    return r;
}

} // namespace

// The run reads each file once: a file that is gone once read (the input, an include)
// is not looked for again when it is included once more, whichever way the include
// finds it, and the run is the same to the last byte of its trace log.
TEST(In_Process_Faults, A_File_Gone_Once_Read_Is_Not_Looked_For_Again) {
    struct Case {
        const char *what;
        File_List files;
        std::vector<std::string> options;
        std::string vanish;
        std::string output;
    } cases[] = {
        {"the input includes itself",
         {{"in.asm", "db 1\r\ninclude in.asm\r\n"}},
         {},
         "in.asm",
         std::string(2048, '\x01')},
        {"two files include each other",
         {{"in.asm", "include inc.asm\r\n"}, {"inc.asm", "db 2\r\ninclude in.asm\r\n"}},
         {},
         "in.asm",
         std::string(1024, '\x02')},
        {"an include found beside the including file",
         {{"in.asm", "include sub/b.asm\r\ninclude sub/a.asm\r\n"},
          {"sub/a.asm", "include b.asm\r\n"},
          {"sub/b.asm", "db 3\r\n"}},
         {},
         "sub/b.asm",
         "\x03\x03"},
        {"an include found in an include directory",
         {{"in.asm", "include lib/c.asm\r\ninclude c.asm\r\n"}, {"lib/c.asm", "db 4\r\n"}},
         {"-include_path=lib"},
         "lib/c.asm",
         "\x04\x04"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Memory_Run clean = Assemble_In_Memory(c.files, c.options, {});
        platform::Memory_Files::Faults vanish;
        vanish.vanish = c.vanish;
        const Memory_Run r = Assemble_In_Memory(c.files, c.options, vanish);
        ASSERT_TRUE(r.struck);
        EXPECT_EQ(0u, r.files.count(c.vanish));
        EXPECT_EQ(clean.console.find("Can not open include file:"), std::string::npos)
            << clean.console;
        EXPECT_EQ(clean.exit_code, r.exit_code);
        EXPECT_EQ(clean.console, r.console);
        EXPECT_TRUE(Bytes_Equal(c.output, r.File("out.bin")));
        EXPECT_TRUE(Bytes_Equal(clean.File("ods.txt"), r.File("ods.txt")));
    }
}
