/*
 * Switches sections in two steps, the keyword setting a mode and the next word naming the section,
 * and at the end of pass 1 moves labels and procedures to their sections' final addresses.
 */
#include "parser/sections.h"

#include <string_view>

#include "assembler_state.h"
#include "encodings/output_image.h"
#include "parser/handlers.h"
#include "util/listing.h"
#include "util/messages.h"
#include "util/print.h"

void On_Token_SECTION(const Keyword_Entry *) {
    Trace_Msg("+++On Token SECTION");
    g.pass.parse_mode = MODE_SECTION;
}

void On_Mode_SECTION(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+On Mode SECTION");
    Pass_State &p = g.pass;
    // Reset before the name is checked, so a rejected name leaves the parser in default mode and
    // the current section in force.
    p.parse_mode = MODE_DEFAULT;
    const std::string_view name(reinterpret_cast<const char *>(token_start), token_size);
    std::uint32_t section = kText;
    if (name == ".data" || name == ".rodata") {
        section = kData;
    } else if (name == ".bss") {
        section = kBss;
    } else if (name != ".text") {
        Report(Msg_Id::Invalid_Operand, token_start, token_size);
        return;
    }
    Switch_Section(section);
    p.record_section = section;
    Trace_Dec(section);
    Trace_Hex(p.addr_crt);
    if (g.run.Listing_State::on) [[unlikely]]
        Listing_Touch(p.addr_crt); // the line shows where the section goes on
}

void End_Section_Pass(bool elf) {
    End_Pass_Sections(elf);
    Pass_State &p = g.pass;
    p.record_section = kText;
    // Pass 2 must not get past here: it would move offsets that pass 1 has already moved.
    if (p.pass_nr != 1 || !g.run.layout.sectioned) return;
    Symbol_Table<LABEL_STRU> &labels = g.run.labels;
    for (std::int32_t i = 0; i <= labels.count; ++i) {
        LABEL_STRU &r = labels.base0[static_cast<std::size_t>(i)];
        // A constant's label_offset holds its value, not a place; Settle_Constants itself applies
        // Section_Moved to $ and $$ in those still pending.
        if (r.label_type != LABEL_TYPE_CONST)
            r.label_offset = Section_Moved(r.label_segment, r.label_offset);
    }
    Symbol_Table<PROC_STRU> &procs = g.run.procs;
    for (std::int32_t i = 0; i <= procs.count; ++i) {
        PROC_STRU &r = procs.base0[static_cast<std::size_t>(i)];
        r.proc_offset = Section_Moved(r.proc_segment, r.proc_offset);
    }
}
