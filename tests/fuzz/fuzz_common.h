// Shared pieces of the in-process fuzz targets: a private scratch directory, file
// helpers, captured console and the checks every run must pass.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "assembler_state.h"
#include "encodings/output_image.h"
#include "kex_asm.h"
#include "platform/platform.h"

namespace fuzz {

// Makes a private directory under $TMPDIR (or /tmp) and moves into it, once.
inline void Enter_Scratch_Dir() {
    static bool done = false;
    if (done) return;
    done = true;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/kex_fuzz.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
        std::perror("kex fuzz: scratch directory");
        std::abort();
    }
    ::setenv("KEX_ASM_TICK", "0", 1);
}

inline void Write_File(const char *name, std::string_view bytes) {
    std::FILE *f = std::fopen(name, "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        std::abort();
    std::fclose(f);
}

inline bool Read_File(const char *name, std::string &bytes) {
    bytes.clear();
    std::FILE *f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return true;
}

[[noreturn]] inline void Fail(const char *what, const std::string &console) {
    std::fprintf(stderr, "\nkex fuzz check failed: %s\n--- console ---\n%.*s\n---------------\n",
                 what, static_cast<int>(console.size() > 4000 ? 4000 : console.size()),
                 console.data());
    std::abort();
}

struct Run {
    int exit_code = 0;
    std::string console;
    bool output_exists = false;
    std::string output;
};

// One whole assembly in-process with the console captured; then the checks that hold
// for every run, whatever its input.
inline Run Assemble(const std::vector<std::string> &args, const char *output_name) {
    Run r;
    if (output_name != nullptr) std::remove(output_name);
    platform::Console_Capture(&r.console);
    r.exit_code = Start(args, Start_Options{.trace_to_file = false, .log_statements = true});
    platform::Console_Capture(nullptr);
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
    if (output_name != nullptr) r.output_exists = Read_File(output_name, r.output);
    return r;
}

} // namespace fuzz
