// Runs one after another in one process (as the tests and the fuzzers make them) give
// what the same run gives in a fresh process: the image and the tables a run leaves
// behind are kept for the next one, and nothing of the run before may show in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

struct Program {
    const char *what;
    std::vector<std::string> args; // before the source's name and "out.bin"
    const char *source;
};

// Each one leaves something behind that another would show if it were not cleared:
// bytes far into the image, ELF headers after .text, labels, procedures and structures
// in the tables, an include, reports.
const Program kPrograms[] = {
    {"bytes far into the image",
     {},
     "org 100h\r\ntimes 70000 db 0FFh\r\nfar_label: dd 0EEEEEEEEh\r\n"},
    {"reservations where others stored",
     {"-show_labels"},
     "resb 70000\r\nlast: db 1\r\nmov eax, far_label\r\n"},
    {"an executable with sections",
     {"-format=elf"},
     "global _start\r\nsection .text\r\n_start: mov eax, 1\r\n  int 80h\r\n"
     "section .bss\r\nb resb 4000\r\n"},
    {"an executable with data",
     {"-format=elf"},
     "global _start\r\nsection .text\r\n_start: mov eax, [v]\r\n"
     "section .data\r\nv dd 0DDDDDDDDh\r\n"},
    {"labels, procedures, structures",
     {"-show_labels", "-show_procs", "-show_strucs"},
     "point struc\r\n  x dd ?\r\n  y dd ?\r\npoint ends\r\n"
     "work proc\r\n  uses ebx\r\n  mov ebx, [p]\r\n  ret\r\nwork endp\r\n"
     "p point <>\r\nfar_label: call work\r\n"},
    {"names another run defined",
     {"-show_labels", "-show_procs"},
     "call work\r\nmov eax, [p.x]\r\njmp far_label\r\nresb 200\r\n"},
    {"an include and reports", {"-show_files"}, "include inc.asm\r\nbogus eax\r\nmov al, 300\r\n"},
};

Run_Result Assemble(const Program &p, bool in_process) {
    Run_Options o;
    o.in_process = in_process;
    std::vector<std::string> args = p.args;
    args.emplace_back("a.asm");
    args.emplace_back("out.bin");
    return Run_Kex_With(o, args, {{"a.asm", p.source}, {"inc.asm", "db 7\r\nx_inc: dw 8\r\n"}});
}

} // namespace

TEST(Runs_In_One_Process, Each_Gives_What_A_Fresh_Process_Gives_Whatever_Ran_Before) {
    std::vector<Run_Result> fresh;
    for (const Program &p : kPrograms)
        fresh.push_back(Assemble(p, false));
    // Every program after every other one (and after itself), in this process.
    for (const Program &before : kPrograms)
        for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
            SCOPED_TRACE(std::string(kPrograms[i].what) + " after " + before.what);
            Assemble(before, true);
            const Run_Result r = Assemble(kPrograms[i], true);
            EXPECT_EQ(fresh[i].exit_code, r.exit_code);
            EXPECT_EQ(fresh[i].console, r.console);
            EXPECT_TRUE(Bytes_Equal(fresh[i].output, r.output));
            EXPECT_TRUE(Bytes_Equal(fresh[i].ods, r.ods));
        }
}
