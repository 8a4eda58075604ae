// Operand handlers of the data, location, procedure and structure directives.
#include "assembler_state.h"
#include "encodings/encoders.h"
#include "encodings/output_image.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/recognise.h"
#include "parser/values.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
// One operand of db, dw or dd: "?" reserves a unit, a number is stored.
void Define_Unit(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t unit) {
    if (Define_Dup(token_start, token_size, unit)) return;
    if (token_size == 1 && token_start[0] == '?') {
        Reserve(unit);
        return;
    }
    Number n;
    if (!Value_Operand(token_start, token_size, unit * 8, Msg_Id::Unknown_Number_Format, n)) return;
    // db takes -128..255, dw -32768..65535; the low bytes are stored in any case
    if (!Fits_Size(n, unit * 8)) Report(Msg_Id::Number_Too_Big, token_start, token_size);
    const std::uint32_t value = n.value;
    if (unit == 1)
        Emit8(value);
    else if (unit == 2)
        Emit16(value);
    else
        Emit32(value);
}

PROC_STRU &Current_Proc() {
    return g.run.procs.base0[static_cast<std::size_t>(g.pass.proc_crt)];
}

// uses and arg written after the procedure's first instruction would change the code's
// length between the passes (also when a stray ends has left the body's mode since).
bool Late_Declaration(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (g.pass.parse_hll_mode != HLL_PROC_BODY && !g.pass.proc_code_begun) return false;
    Report(Msg_Id::Late_Declaration, token_start, token_size);
    return true;
}
} // namespace

void On_Mode_DB(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Mode Define Byte");
    Define_Unit(token_start, token_size, 1);
}

void On_Mode_DW(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Mode Define Word");
    Define_Unit(token_start, token_size, 2);
}

void On_Mode_DD(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++ON Mode Define Dword");
    Define_Unit(token_start, token_size, 4);
}

void Define_String(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (token_size <= 2) {
        Report(Msg_Id::Empty_String, token_start, token_size);
        return;
    }
    for (std::uint32_t i = 1; i + 1 < token_size; ++i)
        Emit8(token_start[i]);
}

namespace {
// org and disp move .text's counters only: the other sections follow it.
bool Outside_Text() {
    Pass_State &p = g.pass;
    if (p.section == kText) return false;
    Report(Msg_Id::Cannot_Use_Here, p.stmt_keyword, p.stmt_keyword_size);
    p.parse_mode = MODE_DEFAULT;
    return true;
}
} // namespace

void On_Mode_ORG(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+On Mode ORG");
    if (Outside_Text()) return;
    std::uint32_t value = 0;
    if (Known_Value(token_start, token_size, value)) {
        const std::uint32_t before = g.pass.out_crt;
        g.pass.addr_crt = value;
        g.pass.out_crt = value;
        Note_Counters_Moved(token_start, token_size, before);
    }
    g.pass.parse_mode = MODE_DEFAULT;
}

void On_Mode_DISP(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+On Mode DISP");
    if (Outside_Text()) return;
    std::uint32_t value = 0;
    if (Known_Value(token_start, token_size, value)) {
        const std::uint32_t before = g.pass.out_crt;
        g.pass.out_crt -= value;
        Trace_Dec(g.pass.out_crt);
        Note_Counters_Moved(token_start, token_size, before);
    }
    g.pass.parse_mode = MODE_DEFAULT;
}

void On_Mode_ALIGN(const std::uint8_t *token_start, std::uint32_t token_size) {
    Note_Context_Use();
    Trace_Msg("+On Mode ALIGN");
    std::uint32_t n = 0;
    bool too_big = false; // digits that do not fit 32 bits: reported already, nothing placed
    if (Known_Value(token_start, token_size, n, &too_big) && !too_big) {
        if (n == 0 || n > 4096 || (n & (n - 1)) != 0) {
            Report(Msg_Id::Number_Too_Big, token_start, token_size);
        } else if (g.pass.section == kBss) { // reserved there, as everything in .bss
            Note_Section_Align(n);
            const std::uint32_t pad = (0u - g.pass.addr_crt) & (n - 1);
            if (pad != 0) Reserve(pad);
        } else {
            Note_Section_Align(n);
            while ((g.pass.addr_crt & (n - 1)) != 0)
                Emit8(0);
        }
    }
    g.pass.parse_mode = MODE_DEFAULT;
}

// A count: a value pass 1 knows, as for org, but not an address.
bool Count_Operand(const std::uint8_t *token_start, std::uint32_t token_size,
                   std::uint32_t &count) {
    Number n;
    if (Read_Number_Quietly(token_start, token_size, n) == -1 &&
        Evaluate_Value(token_start, token_size).kind == Value_Kind::Address) {
        Report(Msg_Id::Invalid_Operand, token_start, token_size);
        return false;
    }
    return Known_Value(token_start, token_size, count);
}

void On_Mode_RES(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+On Mode RES");
    std::uint32_t count = 0;
    // (a count beyond the image is one step: Reserve reports it)
    if (Count_Operand(token_start, token_size, count))
        Reserve(std::uint64_t{count} * g.stmt.res_unit);
    g.pass.parse_mode = MODE_DEFAULT;
}

void On_Mode_EQU(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+On Mode EQU");
    Stmt_State &s = g.stmt;
    if (s.equ_name != nullptr)
        Define_Constant(s.equ_name, s.equ_name_size, token_start, token_size);
    s.equ_name = nullptr;
    g.pass.parse_mode = MODE_DEFAULT;
}

void On_Mode_USES(const std::uint8_t *token_start, std::uint32_t token_size) {
    Note_Context_Use();
    Trace_Msg("+++ON Mode USES:");
    if (g.pass.pass_nr != 1) return;
    if (g.pass.proc_crt == -1) {
        Report(Msg_Id::Uses_Outside_Proc, token_start, token_size);
        return;
    }
    Trace_Inline("for proc id:");
    Trace_Hex(static_cast<std::uint32_t>(g.pass.proc_crt));
    if (Late_Declaration(token_start, token_size)) return;
    std::uint32_t reg = 0;
    if (Check_Register(token_start, token_size, reg) == -1) {
        Report(Msg_Id::Expecting_Register, token_start, token_size);
        return;
    }
    PROC_STRU &p = Current_Proc();
    Trace_Msg("Initial uses_nr:");
    Trace_Hex(p.proc_uses_nr);
    p.proc_uses_regs[p.proc_uses_nr] = reg;
    p.proc_uses_nr = (p.proc_uses_nr + 1) % 32;
    Trace_Msg("Finish uses_nr:");
    Trace_Hex(p.proc_uses_nr);
}

namespace {
// One item after arg or local: one more entry of four bytes in its area.
// The item's name stands for its slot: the first argument at ebp+8, each further one 4
// higher (step 4); the first local at ebp-4, each further one 4 lower (step -4).
void Count_Item(const std::uint8_t *token_start, std::uint32_t token_size, bool late_matters,
                std::uint32_t PROC_STRU::*nr, std::uint32_t PROC_STRU::*size, const char *nr_text,
                const char *size_text, std::int32_t first, std::int32_t step) {
    Note_Context_Use();
    if (g.pass.proc_crt == -1) {
        Report(Msg_Id::Arg_Outside_Proc, token_start, token_size);
        return;
    }
    if (g.pass.pass_nr != 1) return;
    if (late_matters && Late_Declaration(token_start, token_size)) return;
    PROC_STRU &p = Current_Proc();
    Declare_Frame_Slot(token_start, token_size,
                       static_cast<std::int32_t>(static_cast<std::uint32_t>(first) +
                                                 static_cast<std::uint32_t>(step) * (p.*nr)));
    ++(p.*nr);
    p.*size += 4;
    Trace_Msg(nr_text);
    Trace_Dec(p.*nr);
    Trace_Msg(size_text);
    Trace_Dec(p.*size);
}
} // namespace

void On_Mode_ARG(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++ON Mode ARG");
    // a late argument would turn an earlier RET into RETN in pass 2
    Count_Item(token_start, token_size, true, &PROC_STRU::proc_arg_nr, &PROC_STRU::proc_arg_size,
               "ARG_NR:", "ARG_SIZE:", 8, 4);
}

void On_Mode_LOCAL(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++ON Mode LOCAL");
    // a late local changes only the value inside ENTER, not its length
    Count_Item(token_start, token_size, false, &PROC_STRU::proc_local_nr,
               &PROC_STRU::proc_local_size, "LOCAL_NR:", "LOCAL_SIZE:", -4, -4);
}

void On_Mode_STRU(const std::uint8_t *, std::uint32_t) {
    Trace_Msg("+++ON Mode STRU:");
}
