// Micro-benchmarks: the lexer and statement layer over a source held in a file, the
// keyword and symbol lookups, and the trace record forms (formatting alone, and
// formatting with writing to a file).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "assembler_state.h"
#include "kex_asm.h"
#include "labels/labels.h"
#include "parser/keywords.h"
#include "platform/platform.h"
#include "util/print.h"

namespace {
const std::uint8_t *U(std::string_view s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}

// A temporary folder that the benchmarks run in (ods.txt and outputs land there).
struct Temp_Dir {
    std::string path;
    std::string old;
    Temp_Dir() {
        char buf[] = "/tmp/kex_bench.XXXXXX";
        path = mkdtemp(buf);
        char cwd[4096];
        old = getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (chdir(path.c_str()) != 0) std::abort();
    }
    ~Temp_Dir() {
        if (chdir(old.c_str()) != 0) return;
        std::string cmd = "rm -rf '" + path + "'";
        if (std::system(cmd.c_str()) != 0) return;
    }
};
Temp_Dir &Dir() {
    static Temp_Dir d;
    return d;
}

// A program of `lines` statements of the usual kinds (labels, mov forms, calls and
// jumps back and forth, data, a procedure now and then).
std::string Program(int lines) {
    static const char *const kBody[] = {
        "\tmov eax, ebx",
        "\tmov ecx, 12345678h",
        "\tmov dl, [esi+ecx*4+10h]",
        "\tmov [ebx+8], ax",
        "\tmov dword ptr [edi+eax*2+100], 7",
        "\tpush ebp",
        "\tpop ebp ; restore",
        "\tcall L_%d",
        "\tjmp L_%d",
        "D_%d db \"text\", 0Dh, 0Ah, 0",
        "\tmov al, [D_%d]",
        "\tnop",
    };
    std::string s = "\torg 1000h\r\n";
    char line[128];
    int n = 0;
    int i = 0;
    for (; n < lines; ++i) {
        std::snprintf(line, sizeof line, "L_%d:\r\n", i);
        s += line;
        ++n;
        for (int k = 0; k < 12; ++k, ++n) {
            const int target = (k == 7) ? i + 1 : (k == 8 ? (i > 0 ? i - 1 : 0) : i);
            std::snprintf(line, sizeof line, kBody[k], target);
            s += line;
            s += "\r\n";
        }
    }
    std::snprintf(line, sizeof line, "L_%d:\r\n", i); // the last forward call's target
    s += line;
    return s;
}

// Whole runs in process (both passes, the statement layer and encoders included), trace
// records formatted and dropped: the cost of lexing and assembling a source.
void BM_Assemble_Source(benchmark::State &state) {
    Dir();
    const std::string text = Program(static_cast<int>(state.range(0)));
    std::FILE *f = std::fopen("bench.asm", "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::string console;
    platform::Console_Capture(&console);
    for (auto _ : state) {
        console.clear();
        int rc = Start({"kex_asm", "bench.asm", "bench.bin"}, Start_Options{false});
        benchmark::DoNotOptimize(rc);
    }
    platform::Console_Capture(nullptr);
    const std::size_t error = console.find("Error:");
    if (error != std::string::npos)
        state.SkipWithError(("source has errors: " + console.substr(error, 80)).c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Assemble_Source)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Keyword lookup of words that are keywords (short and long, early and late in the
// table) and words that are not (registers, labels, numbers).
void BM_Check_Token(benchmark::State &state) {
    Begin_Assembly(Trace_To::Discarded);
    static const std::string_view kWords[] = {"mov",  "eax", "push",  "L_000123", "dword",
                                              "ptr",  "sti", "12345", "pushfd",   "ebx",
                                              "call", "db",  "ret",   "Label",    "include"};
    for (auto _ : state) {
        for (std::string_view w : kWords)
            benchmark::DoNotOptimize(Check_Token(U(w), static_cast<std::uint32_t>(w.size())));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 15);
    g.run.ods.Close();
}
BENCHMARK(BM_Check_Token);

// Label lookups in a table of n labels, found and not found.
void BM_Check_Label(benchmark::State &state) {
    Begin_Assembly(Trace_To::Discarded);
    Clear_Hash_Labels();
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back("L_" + std::to_string(i));
        Create_Label(U(names.back()), static_cast<std::uint32_t>(names.back().size()),
                     LABEL_TYPE_CODE, static_cast<std::uint32_t>(i), 4);
    }
    const std::string missing = "NOT_THERE";
    std::uint32_t addr = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::string &s = names[i];
        i = (i + 7919) % names.size();
        benchmark::DoNotOptimize(Check_Label(U(s), static_cast<std::uint32_t>(s.size()), addr));
        benchmark::DoNotOptimize(
            Check_Label(U(missing), static_cast<std::uint32_t>(missing.size()), addr));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
    g.run.ods.Close();
}
BENCHMARK(BM_Check_Label)->Arg(1000)->Arg(100000);

// One group of the records a statement writes: messages, inline texts, token texts and
// numbers. With to_file the log goes to a file (the records are written in blocks),
// else they are formatted and dropped.
void Trace_Records(benchmark::State &state, bool to_file) {
    Dir();
    Trace_Log log;
    if (to_file)
        log.Open("bench_ods.txt");
    else
        log.Open_Discard();
    const std::string_view token = "L_000123";
    std::uint32_t v = 1;
    for (auto _ : state) {
        log.Msg("+++Check Token:");
        log.Text(U(token), static_cast<std::uint32_t>(token.size()));
        log.Dec(static_cast<std::int32_t>(token.size()));
        log.Inline("NO Match");
        log.Msg("+++Check Label:");
        log.Hex(v * 2654435761u);
        log.Dec(static_cast<std::int32_t>(v));
        log.Dec(-1);
        ++v;
    }
    log.Close();
    // bytes of one group: 18 + 9 + 6 + 9 + 18 + (6..14) + (5..15) + 7
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 90);
    if (to_file) std::remove("bench_ods.txt");
}
void BM_Trace_Format(benchmark::State &state) {
    Trace_Records(state, false);
}
void BM_Trace_Write(benchmark::State &state) {
    Trace_Records(state, true);
}
BENCHMARK(BM_Trace_Format);
BENCHMARK(BM_Trace_Write)->Iterations(20000000);

// The value records alone, across the range of digit counts.
void BM_Trace_Dec_Hex(benchmark::State &state) {
    Trace_Log log;
    log.Open_Discard();
    std::uint32_t v = 12345;
    for (auto _ : state) {
        log.Dec(static_cast<std::int32_t>(v & 0xFFF));
        log.Dec(static_cast<std::int32_t>(v));
        log.Hex(v);
        v = v * 1664525u + 1013904223u;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 3);
}
BENCHMARK(BM_Trace_Dec_Hex);
} // namespace

BENCHMARK_MAIN();
