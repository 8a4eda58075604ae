// The groups of the instruction set, as the tests that cover all of it (the form
// table, the random round trip) see them, and whether the assembler has each yet.
// A group is in when its keyword is no longer an "Unknown Instruction:" or, for the
// new forms of keywords that already exist, when its probe places bytes without a
// report, other bytes than it placed before the group was there. The answer comes
// from real runs, once per test program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Instruction_Group {
    std::string_view name;
    std::string_view keyword;     // empty: look at the probe instead
    std::string_view probe;       // lines that must assemble to some bytes without a report
    std::string_view before = ""; // hex: what the probe placed before the group was in
};

inline constexpr Instruction_Group kInstruction_Groups[] = {
    {"arithmetic", "add", ""},
    {"test", "test", ""},
    {"unary", "inc", ""},
    {"imul", "", "imul eax, ebx, 5"},
    {"shifts", "shl", ""},
    {"moves", "lea", ""},
    {"bits", "bt", ""},
    {"branches", "jne", ""},
    {"conditions", "sete", ""},
    {"strings", "movsb", ""},
    {"ports", "in", ""},
    {"no operands", "stc", ""},
    {"stack", "", "push 5"},
    {"label immediates", "", "c:\npush c"},
    {"negative numbers", "", "mov eax, -1", "B8 01 00 00 00"}, // the minus was skipped
};

// Whether the assembler has the group `name` (one of kInstruction_Groups).
bool Group_In_Assembler(std::string_view name);

// The names of the groups it does not have yet.
std::vector<std::string> Groups_Not_In_Assembler();
