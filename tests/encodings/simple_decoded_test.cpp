// The simple statements assembled in one program and read back by an independent
// decoder (objdump), so that the bytes are not only checked against tables written
// from the same reading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

// One row ties a source line to one instruction expected back from the disassembly. The rows are
// joined in order into a single program, so a row's position matters as much as its text.
struct Line {
    const char *source;
    const char *decoded; // objdump's reading, normalised by the harness
};

// The two columns differ where objdump prints another spelling: pushad reads back as pusha, and
// aad shows its implied base as 0xa. A source line holding two statements needs a second row with
// an empty source right after it, as "push eax pop ebx" is followed by the row for "pop ebx".
const std::vector<Line> kProgram = {
    {"cli", "cli"},           {"sti", "sti"},           {"nop", "nop"},
    {"cbw", "cwde"}, // 98h alone is cwde in 32-bit code: no operand-size prefix
    {"cdq", "cdq"},           {"cld", "cld"},           {"clc", "clc"},
    {"cmc", "cmc"},           {"hlt", "hlt"},           {"int3", "int3"},
    {"into", "into"},         {"iret", "iret"},         {"iretd", "iret"},
    {"aaa", "aaa"},           {"aas", "aas"},           {"cpuid", "cpuid"},
    {"rdtsc", "rdtsc"},       {"aad", "aad 0xa"},       {"aam", "aam 0xa"},
    {"lahf", "lahf"},         {"leave", "leave"},       {"pushad", "pusha"},
    {"pusha", "pusha"},       {"PUSHFD", "pushf"},      {"pushf", "pushf"},
    {"popad", "popa"},        {"popa", "popa"},         {"popfd", "popf"},
    {"popf", "popf"},         {"rep ret", "repz ret"},  {"lock mov eax, ebx", "lock mov eax,ebx"},
    {"PUSH EAX", "push eax"}, {"push ecx", "push ecx"}, {"push edx", "push edx"},
    {"push ebx", "push ebx"}, {"push esp", "push esp"}, {"push ebp", "push ebp"},
    {"push esi", "push esi"}, {"push edi", "push edi"}, {"push ax", "push ax"},
    {"push Cx", "push cx"},   {"push dx", "push dx"},   {"push bx", "push bx"},
    {"push sp", "push sp"},   {"push bp", "push bp"},   {"push si", "push si"},
    {"push di", "push di"},   {"pop eax", "pop eax"},   {"pop ecx", "pop ecx"},
    {"pop edx", "pop edx"},   {"pop ebx", "pop ebx"},   {"pop esp", "pop esp"},
    {"pop ebp", "pop ebp"},   {"pop esi", "pop esi"},   {"pop edi", "pop edi"},
    {"pop ax", "pop ax"},     {"pop cx", "pop cx"},     {"pop dx", "pop dx"},
    {"pop bx", "pop bx"},     {"pop sp", "pop sp"},     {"pop bp", "pop bp"},
    {"pop si", "pop si"},     {"pop DI", "pop di"},     {"push eax pop ebx", "push eax"},
    {"", "pop ebx"},          {"retn 8", "ret 0x8"},    {"retn 0FFFFh", "ret 0xffff"},
    {"retn 0", "ret 0x0"},    {"ret", "ret"},
};

TEST(Simple_Decoded, Every_Simple_Statement_Reads_Back_As_Written) {
    KEX_REQUIRE_OBJDUMP();
    std::string source;
    std::vector<std::string> expected;
    for (const auto &l : kProgram) {
        // An empty source adds no line, not even a blank one, but its decoded text is still
        // expected below.
        if (*l.source) source.append(l.source).append("\r\n");
        expected.push_back(l.decoded);
    }
    const Run_Result r = Run_Kex({"prog.asm", "out.bin"}, {{"prog.asm", source}});
    // A failed run stops the test here, before its output is disassembled.
    ASSERT_EQ(r.exit_code, 0);
    // Checked apart from the exit code, so an error printed by a run that still returns 0 fails
    // the test.
    EXPECT_EQ(r.console.find("Error:"), std::string::npos) << Escape_Bytes(r.console);
    // Comparing whole lists also catches missing, extra or reordered instructions.
    EXPECT_EQ(Objdump_Intel(r.output), expected);
}

} // namespace
