// Pass 2 steps over the runs of lines pass 1 found to depend on nothing but their own
// text (with a trace log, it copies their records from what pass 1 wrote): the console,
// the files and the trace log are those of a run that assembles every line again,
// whatever the lines hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembler_state.h"
#include "e2e/harness.h"

namespace {

struct Replay_Case {
    const char *name;
    File_List files; // a.asm first
    std::vector<std::string> options;
    bool steps; // some lines are stepped over
};

// In process, so that the runs stepped over can be counted.
Run_Result Assemble(const Replay_Case &c, bool traced, std::size_t &stepped, bool replay = true) {
    Run_Options o;
    o.in_process = true;
    o.replay = replay;
    o.after = [&stepped] { stepped = g.run.replay.stepped; };
    std::vector<std::string> args = c.options;
    if (!traced) args.insert(args.begin(), "-no_trace");
    args.emplace_back("a.asm");
    args.emplace_back("out.bin");
    return Run_Kex_With(o, args, c.files);
}

const Replay_Case kCases[] = {
    {"plain lines",
     {{"a.asm", "mov eax, [esi+4]\r\nnop\r\ncdq\r\nmov [ebx+ecx*2], dl\r\n"}},
     {},
     true},
    // With a trace log, the lookup of a sum walks its hash chain, which L34908 joins
    // (before the first label there is no chain to walk)
    {"a sum whose hash chain grows later",
     {{"a.asm", "mov eax, [esi+4]\nnop\nx: nop\nmov eax, [esi+4]\ncdq\nL34908: nop\n"
                "mov eax, [esi+4]\nnop\n"}},
     {},
     true},
    {"forward and backward names",
     {{"a.asm", "jmp L\nmov eax, [D]\nnop\nL: nop\nmov ecx, [esi+D]\nD dd 1\nnop\n"}},
     {},
     true},
    // Without a trace log, a label defined and one found further on join runs: pass 2
    // sets the owner of the local names as the lines it steps over set it
    {"owners of local names set by lines stepped over",
     {{"a.asm", "a: nop\n.x: nop\nnop\nb: nop\ncdq\njmp a\nmov eax, [b]\n.x: jmp .x\n"
                "call b\nv dd 2\nnop\n.x dd .x\nmov eax, [v]\njmp .y\n.y: dd a.x, b.x, v.x\n"
                "c: nop\nnop\ncall a\n.x: push c.x\n"}},
     {},
     true},
    // a lexer report in a blank stretch shows the bytes from the last word's start on
    // a target known before (the whole set's jumps, values of labels), and one out of a
    // short jump's reach, which only pass 2 reports
    {"jumps and values of labels defined before",
     {{"a.asm", "a: nop\nnop\njz a\nloop a\nmov eax, a\ndd a+4\njnz short a\nnop\n"
                "dd 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, "
                "22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35\njz short a\ncdq\n"
                "jecxz a\nnop\n"}},
     {},
     true},
    {"a stray bracket after a stepped line",
     {{"a.asm", "zz\r\n]\r\nnop\r\ncdq\r\n]\r\ninclude nope.asm\r\n"}},
     {},
     true},
    // only pass 2 reports what stays unresolved or names nothing
    {"a bracket left unresolved",
     {{"a.asm", "a: nop\nb: nop\nnop\nmov eax, [#bx+d+d]\t\nnop\nd: nop\n"}},
     {},
     true},
    {"an operand that names nothing",
     {{"a.asm", "nop\nenter C\x01, 0\nnop\nint C\x02\n"}},
     {},
     true},
    // bytes stored before an org moved back may be stored over: nothing is stepped over
    {"org back", {{"a.asm", "org 100h\nnop\ncdq\norg 100h\ndb 0CCh\nnop\n"}}, {}, false},
    {"times, dup, a procedure and a structure",
     {{"a.asm", "times 3 nop\ndb 2 dup (1)\nnop\nf proc\nuses ebx\nmov eax, 1\nret\nf endp\n"
                "call f\nP struc\nx dd ?\nP ends\nmov eax, [ebx+P.x]\nnop\n"}},
     {},
     true},
    {"sections",
     {{"a.asm", "nop\nsection .data\nv dd 1\nnop\nsection .text\nmov eax, [v]\ncdq\nnop\n"}},
     {},
     true},
    {"a block comment over lines",
     {{"a.asm", "nop /* one\r\n two */ cdq\r\nnop\r\n/* a\r\nb */\r\nhlt\r\n"}},
     {},
     true},
    {"an include",
     {{"a.asm", "nop\ninclude b.asm\nnop\ninclude b.asm\ncdq\n"}, {"b.asm", "nop\nhlt\n"}},
     {},
     true},
    {"an executable",
     {{"a.asm",
       "global _start\n_start: mov eax, 1\nmov ebx, 0\nnop\nint 80h\nmsg db \"hi\", 10\n"}},
     {"-format=elf"},
     true},
};

TEST(Replay, Runs_Match_Those_That_Assemble_Every_Line) {
    for (const Replay_Case &c : kCases) {
        SCOPED_TRACE(c.name);
        std::size_t every_steps = 0, traced_steps = 0, steps = 0;
        const Run_Result every = Assemble(c, true, every_steps, false);
        const Run_Result traced = Assemble(c, true, traced_steps);
        const Run_Result untraced = Assemble(c, false, steps);
        for (const Run_Result *r : {&traced, &untraced}) {
            EXPECT_EQ(every.exit_code, r->exit_code);
            EXPECT_TRUE(Bytes_Equal(every.console, r->console));
            EXPECT_TRUE(Bytes_Equal(every.output, r->output));
        }
        EXPECT_TRUE(Bytes_Equal(every.ods, traced.ods));
        EXPECT_EQ(0u, every_steps);
        EXPECT_EQ(c.steps, traced_steps != 0) << traced_steps;
        EXPECT_EQ(c.steps, steps != 0) << steps;
    }
}

// Where few lines join runs (here none of the first 16384: each jumps to a label further
// down), pass 1 stops noting them, and pass 2 assembles every line; the runs still agree.
TEST(Replay, Runs_Are_Let_Go_Where_Few_Lines_Join_Them) {
    for (const bool few : {true, false}) {
        SCOPED_TRACE(few ? "jumps to a label further down first" : "plain lines first");
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += few ? "jmp end\n" : "nop\n";
        for (int i = 0; i < 20000; ++i)
            text += "cdq\nnop\n";
        text += "end:\n";
        const Replay_Case c{"many lines", {{"a.asm", text}}, {}, !few};
        std::size_t every_steps = 0, steps = 0;
        const Run_Result every = Assemble(c, false, every_steps, false);
        const Run_Result r = Assemble(c, false, steps);
        EXPECT_EQ(every.exit_code, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(every.console, r.console));
        EXPECT_TRUE(Bytes_Equal(every.output, r.output));
        EXPECT_EQ(c.steps, steps != 0) << steps;
    }
}

TEST(Replay, A_Listing_Is_Made_Of_Every_Line) {
    const Replay_Case c{"listing", {{"a.asm", "nop\ncdq\nnop\n"}}, {"-listing=a.lst"}, false};
    std::size_t steps = 0;
    const Run_Result r = Assemble(c, false, steps);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ(0u, steps);
}

} // namespace
