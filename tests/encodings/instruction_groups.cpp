/*
 * Finds out which instruction groups the assembler accepts by running it on small sources and
 * reading its console and output. The runs happen on the first query; both public functions then
 * answer from the same cached set of names.
 */
#include "encodings/instruction_groups.h"

#include <gtest/gtest.h>

#include <set>

#include "e2e/harness.h"

namespace {

std::set<std::string_view> Find_Landed() {
    // One run over all keywords, each alone on a line; one run per probe.
    std::string keywords;
    for (const Instruction_Group &g : kInstruction_Groups)
        if (!g.keyword.empty()) keywords.append(g.keyword).append("\n");
    const Run_Result k = Run_Kex({"probe.asm", "out.bin"}, {{"probe.asm", keywords}});
    std::set<std::string_view> in;
    for (const Instruction_Group &g : kInstruction_Groups) {
        bool known = false;
        if (!g.keyword.empty()) {
            // The tab ends the reported token, so a report on a longer keyword with the same start
            // does not count against this one.
            known = k.console.find("Unknown Instruction:" + std::string(g.keyword) + "\t") ==
                    std::string::npos;
        } else {
            const Run_Result p =
                Run_Kex({"probe.asm", "out.bin"}, {{"probe.asm", std::string(g.probe) + "\n"}});
            // Assembling without error is not enough: bytes equal to `before` still count as not
            // landed.
            known = p.exit_code == 0 && p.console.find("Error:") == std::string::npos &&
                    !p.output.empty() && p.output != From_Hex(std::string(g.before));
        }
        if (known) in.insert(g.name);
    }
    return in;
}

const std::set<std::string_view> &Landed() {
    static const std::set<std::string_view> landed = Find_Landed();
    return landed;
}

} // namespace

bool Group_In_Assembler(std::string_view name) {
    bool listed = false;
    for (const Instruction_Group &g : kInstruction_Groups)
        listed = listed || g.name == name;
    // Non-fatal, so a misspelt name fails the running test and the call still returns false.
    if (!listed) ADD_FAILURE() << "no such instruction group: " << name;
    return Landed().count(name) != 0;
}

std::vector<std::string> Groups_Not_In_Assembler() {
    std::vector<std::string> missing;
    for (const Instruction_Group &g : kInstruction_Groups)
        if (!Landed().count(g.name)) missing.emplace_back(g.name);
    return missing;
}
