// global and extern: declarations kept for other tools. A global name must be defined
// somewhere in the source; an extern name is one that nothing here can supply.
#include "assembler_state.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "procedures/procedures.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
bool Name_Start(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '@';
}
bool Name_Byte(std::uint8_t c) {
    return Name_Start(c) || (c >= '0' && c <= '9') || c == '?';
}
bool Is_Name(const std::uint8_t *word, std::uint32_t size) {
    if (size == 0 || !Name_Start(word[0])) return false;
    for (std::uint32_t i = 1; i < size; ++i)
        if (!Name_Byte(word[i])) return false;
    return true;
}

void Open_Names(std::string_view trace, bool is_extern) {
    Trace_Msg(trace);
    g.pass.parse_mode = MODE_NAMES;
    g.stmt.names_extern = is_extern;
}
} // namespace

void On_Token_GLOBAL(const Keyword_Entry *) {
    Open_Names("+++On Token GLOBAL", false);
}
void On_Token_EXTERN(const Keyword_Entry *) {
    Open_Names("+++On Token EXTERN", true);
}

void On_Mode_NAMES(const std::uint8_t *token_start, std::uint32_t token_size) {
    Note_Context_Use();
    Trace_Msg("+++On Mode NAMES");
    Pass_State &p = g.pass;
    p.parse_mode = MODE_NAMES_MORE;
    if (!Is_Name(token_start, token_size)) {
        if (p.pass_nr == 1) Report(Msg_Id::Invalid_Operand, token_start, token_size);
        return;
    }
    if (g.stmt.names_extern) {
        if (p.pass_nr == 1) Declare_Extern(token_start, token_size);
        return;
    }
    // Every name is defined once pass 1 is over: pass 2 looks the name up here.
    if (p.pass_nr != 2) return;
    if (Find_Label_Quiet(token_start, token_size) >= 0 ||
        Find_Proc_Quiet(token_start, token_size) >= 0)
        return;
    Report(Msg_Id::Undefined_Symbol, token_start, token_size);
}
