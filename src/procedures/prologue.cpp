/*
 * Emits the code that opens and closes the current procedure, the record at g_table_pass.proc_crt;
 * with a negative index it emits nothing. The epilogue has to undo the prologue in reverse: ENTER
 * then pushes, later pops then LEAVE.
 */
#include "encodings/encoders.h"
#include "labels/symbol_tables.h"
#include "procedures/procedures.h"
#include "util/print.h"

namespace {
// The current procedure's record, or nullptr after the opening traces when there is none.
const PROC_STRU *Current_Proc(std::string_view trace) {
    Trace_Msg(trace);
    Trace_Inline(" Proc id is:");
    Trace_Dec(static_cast<std::uint32_t>(g_table_pass.proc_crt));
    if (g_table_pass.proc_crt < 0) return nullptr;
    return &g_tables.procs.base0[static_cast<std::size_t>(g_table_pass.proc_crt)];
}

bool Trace_Uses(const PROC_STRU &p) {
    if (p.proc_uses_nr == 0) {
        Trace_Msg("PROC has NO Uses");
        return false;
    }
    Trace_Msg("PROC Uses:");
    Trace_Dec(p.proc_uses_nr);
    return true;
}
} // namespace

void Generate_Prologue() {
    const PROC_STRU *p = Current_Proc("+++Generate Prologue:");
    if (p == nullptr) return;
    Encode_ENTER(p->proc_local_size, 0);
    if (!Trace_Uses(*p)) return;
    for (std::uint32_t i = 0; i < p->proc_uses_nr; ++i)
        Encode_PUSH_Reg1(p->proc_uses_regs[i]);
}

void Generate_Epilogue() {
    const PROC_STRU *p = Current_Proc("+++Generate Epilogue");
    if (p == nullptr) return;
    // Three registers are popped as indexes 2, 1, 0; testing before the decrement lets the
    // unsigned index stop at 0.
    if (Trace_Uses(*p))
        for (std::uint32_t i = p->proc_uses_nr; i-- > 0;)
            Encode_POP_Reg1(p->proc_uses_regs[i]);
    // Must follow the pops, because LEAVE moves the stack pointer back past the saved registers.
    Encode_LEAVE();
    if (p->proc_arg_size == 0)
        Encode_RET();
    else
        Encode_RETN(p->proc_arg_size);
}
