// Shared pieces of the in-process fuzz targets: whole runs over files held in memory
// (platform::Memory_Files), with the console captured and the trace log written, and
// the checks every run must pass.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler_state.h"
#include "encodings/output_image.h"
#include "kex_asm.h"
#include "platform/memory_files.h"
#include "platform/platform.h"
#include "util/options.h"

namespace fuzz {

// The file layer of every run, swapped in at the first use.
inline platform::Memory_Files &Files() {
    static platform::Memory_Files files;
    static bool installed = false;
    if (!installed) {
        installed = true;
        platform::Use_Files(&files);
        ::setenv("KEX_ASM_TICK", "0", 1);
    }
    return files;
}

[[noreturn]] inline void Fail(const char *what, const std::string &console) {
    std::fprintf(stderr, "\nkex fuzz check failed: %s\n--- console ---\n%.*s\n---------------\n",
                 what, static_cast<int>(console.size() > 4000 ? 4000 : console.size()),
                 console.data());
    std::abort();
}

// The files that stand before a run beside the sources, so that a failed run can be
// seen to keep them.
inline const std::map<std::string, std::string> &Old_Files() {
    static const std::map<std::string, std::string> old = {
        {"out.bin", "old output"}, {"ods.txt", "old trace"}, {"out.txt", "old messages"}};
    return old;
}

struct Setup {
    std::vector<std::string> args; // after the program's name
    std::vector<std::pair<std::string, std::string>> sources;
    std::vector<std::pair<std::string, std::string>> hard_links; // existing, new name
    std::vector<std::pair<std::string, std::string>> symlinks;   // target, name
    platform::Memory_Files::Faults faults;
    bool replay = true; // false: pass 2 assembles every line
};

using File = platform::Memory_Files::File;

struct Run {
    int exit_code = 0;
    std::string console;
    std::map<std::string, File> files; // every regular file afterwards
    std::vector<std::string> names;    // every name afterwards
    std::uint32_t out_crt = 0;
    // The output file holds the first out_crt bytes of the image.
    bool output_is_image = false;
    bool same_byte_counts = true;
    std::uint32_t errors = 0;
    bool failed_image = false;
    int reads = 0;                                // file reads the run made
    std::map<std::string, std::uint64_t> written; // bytes written per name
};

inline bool Is_Source_Name(const Setup &s, const std::string &name) {
    for (const auto &[n, bytes] : s.sources)
        if (n == name) return true;
    for (const auto &[from, n] : s.hard_links)
        if (n == name) return true;
    for (const auto &[to, n] : s.symlinks)
        if (n == name) return true;
    return false;
}

// After the checks of an input: the state and the files of its last run go, so that an
// input frees what it took (libFuzzer runs an input once more, looking for a leak, when
// it allocated more than it freed).
inline void End_Input() {
    g.Reset();
    Files().Clear();
}

// One whole assembly in-process, and the checks that hold for every run, whatever its
// input and faults: exit code 0, 1 or 2, no byte outside the image, no descriptor left
// open, no file beside a name left behind, every source as it was.
inline Run Assemble(const Setup &s) {
    platform::Memory_Files &files = Files();
    files.Clear();
    for (const auto &[name, bytes] : Old_Files())
        if (!Is_Source_Name(s, name)) files.Put(name, bytes);
    for (const auto &[name, bytes] : s.sources)
        files.Put(name, bytes);
    for (const auto &[from, name] : s.hard_links)
        files.Link(from, name);
    for (const auto &[to, name] : s.symlinks)
        files.Symlink(to, name);
    files.Set_Faults(s.faults);

    Run r;
    std::vector<std::string> args = {"kex_asm"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    platform::Console_Capture(&r.console);
    r.exit_code = Start(
        args, Start_Options{.trace_to_file = true, .log_statements = true, .replay = s.replay});
    platform::Console_Capture(nullptr);
    r.names = files.Names();
    r.files = files.Snapshot();
    r.out_crt = g.pass.out_crt;
    const auto output = r.files.find(g.run.opt.sz_filename_out);
    r.output_is_image =
        g.run.lp_out_buff && output != r.files.end() &&
        output->second.Is(std::string_view(reinterpret_cast<const char *>(g.run.lp_out_buff.get()),
                                           std::min<std::size_t>(r.out_crt, kImageSize)));
    r.same_byte_counts = g.run.pass_end_out_crt[1] == g.run.pass_end_out_crt[2];
    r.errors = g.run.status.errors;
    r.failed_image = g.run.status.Has(Failure::Image);
    r.reads = files.Reads();
    for (const auto &w : Files_Written(g.run.opt))
        r.written[w.name] = files.Written_To(w.name);

    if (r.exit_code < 0 || r.exit_code > 2) Fail("exit code neither 0, 1 nor 2", r.console);
    // -h exits 0 whatever was reported; otherwise 1 for a failed run, else 2 exactly when
    // something was reported.
    const Run_Status &status = g.run.status;
    if (!g.run.opt.flag_option_help && r.exit_code != (status.Failed()      ? 1
                                                       : status.errors != 0 ? 2
                                                                            : 0))
        Fail("the exit code does not follow the run's failures and reports", r.console);
    if (!g.run.opt.flag_option_help && r.exit_code == 0 && status.errors != 0)
        Fail("exit 0 after a report", r.console);
    if (g.run.image_store_end > kImageSize) Fail("byte stored outside the output image", r.console);
    if (files.Open_Descriptors() != 0) Fail("a file was left open", r.console);
    // Only the names the run was asked to write may be new.
    std::vector<std::string> allowed;
    for (const auto &w : Files_Written(g.run.opt))
        allowed.push_back(w.name);
    for (const std::string &name : r.names)
        if (!Is_Source_Name(s, name) && Old_Files().count(name) == 0 &&
            std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            Fail(("a stray file: " + name).c_str(), r.console);
    // Every source the run read is as it was (one it did not read may be written over).
    std::vector<std::string> read;
    for (const auto &[key, source] : g.run.source_names)
        read.push_back(source.found_as);
    for (const auto &[name, bytes] : s.sources) {
        if (name == s.faults.vanish || std::find(read.begin(), read.end(), name) == read.end())
            continue;
        const auto it = r.files.find(name);
        if (it == r.files.end() || !it->second.Is(bytes))
            Fail(("a source was changed: " + name).c_str(), r.console);
    }
    return r;
}

} // namespace fuzz
