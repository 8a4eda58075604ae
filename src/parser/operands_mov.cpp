// Operand handlers of mov: the destination and source records, then the encoder.
#include <string>

#include "assembler_state.h"
#include "encodings/encoders.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/recognise.h"
#include "parser/values.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"

namespace {
constexpr std::uint32_t PAR_NONE = 0; // not recorded: the statement emits nothing
constexpr std::uint32_t PAR_IMMEDIATE = 1;
constexpr std::uint32_t PAR_REGISTER = 2;
constexpr std::uint32_t PAR_REG_INDIRECT = 3;
constexpr std::uint32_t PAR_DIRECT = 4;
constexpr std::uint32_t PAR_EXPRESSION = 5;

PARAM_STRU &Record(int entry, const std::uint8_t *token_start, std::uint32_t token_size) {
    PARAM_STRU &e = g.stmt.par_base0[entry];
    e.par_tkn_start = token_start;
    e.par_tkn_size = token_size;
    return e;
}

void Set(PARAM_STRU &e, std::uint32_t type, std::uint32_t value, std::uint32_t size,
         bool forward = false) {
    e.par_type = type;
    e.par_value = value;
    e.par_size = size;
    e.par_forward = forward;
}

// Written in place in each handler, where the text's length is a constant.
[[gnu::always_inline]] inline void Trace_Entry(std::string_view trace,
                                               const std::uint8_t *token_start,
                                               std::uint32_t token_size, bool bracket) {
    Trace_Log::Run t(g.run.ods);
    t.Msg(trace);
    t.Text(token_start, token_size);
    if (bracket) t.Dec(token_size);
}

// A size keyword among the operands sets its flag; any other keyword is refused. True
// when the token was a keyword (the operand is then still to come).
bool Operand_Keyword(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (Check_Token(token_start, token_size) != 0) return false;
    if (g.stmt.token_type & TOKEN_TYPE_STATEMENT) return false; // a name here
    if ((g.stmt.token_type & TOKEN_TYPE_QUALIFIER) && g.stmt.token_method != On_Token_SHORT)
        g.stmt.token_method(g.stmt.token_params);
    else
        Report(Msg_Id::Cannot_Use_Here, token_start, token_size);
    return true;
}

// Records a bracketed operand; false when it was reported and the statement is void.
bool Record_Bracket(PARAM_STRU &e, const Bracket_Operand &op) {
    switch (op.kind) {
    case Bracket_Kind::Register: Set(e, PAR_REG_INDIRECT, op.value, op.size); return true;
    case Bracket_Kind::Label: Set(e, PAR_DIRECT, op.value, op.size, op.forward); return true;
    case Bracket_Kind::Number: Set(e, PAR_DIRECT, op.value, 0); return true;
    case Bracket_Kind::Expression: Set(e, PAR_EXPRESSION, 0, 0); return true;
    case Bracket_Kind::Narrow: Report(Msg_Id::Wrong_Register_Size, op.text); break;
    case Bracket_Kind::Not_Encodable: Report(Msg_Id::Wrong_Address_Expression, op.text); break;
    case Bracket_Kind::Too_Big: Report(Msg_Id::Number_Too_Big, op.text); break;
    case Bracket_Kind::Unresolved:
        // Pass 1 takes it for a label defined further down; when pass 2 finds none, it
        // says so and places the same bytes (address 0), so that no address moves.
        Note_Context_Use();
        if (g.pass.pass_nr != 1) {
            if (!Report_Extern_Use(op.text)) Report(Msg_Id::Wrong_Address_Expression, op.text);
            Keep_Pass_One_Bytes();
        }
        Set(e, PAR_DIRECT, 0, 0, true);
        return true;
    case Bracket_Kind::Empty: break;
    }
    Set(e, PAR_NONE, 0, 0);
    return false;
}

bool Is_Memory(const PARAM_STRU &e) {
    return e.par_type == PAR_REG_INDIRECT || e.par_type == PAR_DIRECT ||
           e.par_type == PAR_EXPRESSION;
}

// Whether a bracketed operand names memory (one that cannot is reported for itself).
bool Addresses_Memory(Bracket_Kind kind) {
    return kind == Bracket_Kind::Register || kind == Bracket_Kind::Label ||
           kind == Bracket_Kind::Number || kind == Bracket_Kind::Expression ||
           kind == Bracket_Kind::Unresolved;
}

// Size of an immediate stored to memory by the size keywords: byte, then word, then dword.
std::uint32_t Keyword_Size(std::uint32_t otherwise) {
    const std::uint32_t q = Qualifier_Size();
    return q != 0 ? q : otherwise;
}

// The size of an immediate stored at a direct address: a size keyword, else a label met
// before this statement gives its size; one defined further down gets 32 bits in both
// passes, as pass 1 could not know better.
std::uint32_t Direct_Store_Size(const PARAM_STRU &dst) {
    std::uint32_t by_label = 32;
    if (!dst.par_forward) by_label = dst.par_size == 1 ? 8 : dst.par_size == 2 ? 16 : 32;
    return Keyword_Size(by_label);
}

// An immediate too large for the destination: reported, and the statement emits nothing.
bool Immediate_Too_Big(const PARAM_STRU &dst, const PARAM_STRU &src) {
    std::uint32_t size = 32;
    switch (dst.par_type) {
    case PAR_REGISTER: size = dst.par_size; break;
    case PAR_DIRECT: size = Direct_Store_Size(dst); break;
    case PAR_REG_INDIRECT:
    case PAR_EXPRESSION: size = Keyword_Size(32); break;
    default: return false;
    }
    Number n;
    n.value = src.par_value;
    n.minus = src.par_minus;
    n.too_big = src.par_too_big;
    if (Fits_Size(n, size)) return false;
    Report(Msg_Id::Number_Too_Big, src.par_tkn_start, src.par_tkn_size);
    // a value pass 1 had not met yet fitted there as the stand-in 0: its low bytes are
    // placed, so that the statement keeps pass 1's length
    if (!src.par_forward) return true;
    Keep_Pass_One_Bytes();
    return false;
}

// Bits of the immediate a destination takes.
std::uint32_t Immediate_Bits(const PARAM_STRU &dst) {
    if (dst.par_type == PAR_REGISTER) return dst.par_size;
    if (dst.par_type == PAR_DIRECT) return Direct_Store_Size(dst);
    return Keyword_Size(32);
}

bool Set_Value_Source(PARAM_STRU &e, const Value_Word &w) {
    Set(e, PAR_IMMEDIATE, w.value, e.par_size);
    e.par_minus = w.kind == Value_Kind::Number && static_cast<std::int32_t>(w.value) < 0;
    e.par_too_big = w.too_big;
    e.par_forward = !w.known; // pass 1 placed 0 for it: a value too big keeps that length
    return true;
}

// A value word as the source: true with the immediate in e, or reported.
bool Value_Source(PARAM_STRU &e, const std::uint8_t *token_start, std::uint32_t token_size) {
    const Value_Word w = Evaluate_Value(token_start, token_size);
    Msg_Id msg = Msg_Id::Undefined_Symbol;
    switch (w.kind) {
    case Value_Kind::Address: // an address takes the full 32 bits
        if (Immediate_Bits(g.stmt.par_base0[0]) == 32) return Set_Value_Source(e, w);
        msg = Msg_Id::Size_Mismatch;
        break;
    case Value_Kind::Number:
    case Value_Kind::Unknown: return Set_Value_Source(e, w); // pass 1: 0 stands in
    case Value_Kind::Invalid: msg = Msg_Id::Invalid_Operand; break;
    case Value_Kind::Undefined: // pass 2 only
    case Value_Kind::Not_Value: break;
    }
    Report(msg, token_start, token_size);
    if (!w.stand_in) return false;
    // pass 1 placed the stand-in 0 for a value it did not have: pass 2 places it again
    Keep_Pass_One_Bytes();
    Value_Word stand_in = w;
    stand_in.value = 0;
    return Set_Value_Source(e, stand_in);
}

void Encode_To_Destination(const PARAM_STRU &dst, const PARAM_STRU &src) {
    const Stmt_State &s = g.stmt;
    if (dst.par_type == PAR_REGISTER &&
        (src.par_type == PAR_REGISTER || src.par_type == PAR_IMMEDIATE) &&
        !Register_Fits_Qualifier(dst.par_size, dst.par_tkn_start, dst.par_tkn_size))
        return;
    if (src.par_type == PAR_IMMEDIATE && Immediate_Too_Big(dst, src)) return;
    if (src.par_type == PAR_REGISTER) {
        const std::uint32_t size = src.par_size;
        switch (dst.par_type) {
        case PAR_REGISTER:
            if (dst.par_size != src.par_size)
                Report(Msg_Id::Size_Mismatch, src.par_tkn_start, src.par_tkn_size);
            else
                Encode_MOV_Reg2_Reg1(size, dst.par_value, src.par_value);
            break;
        case PAR_REG_INDIRECT: Encode_MOV_RegInd_Reg(size, dst.par_value, src.par_value); break;
        case PAR_DIRECT: Encode_MOV_MemInd_Reg(size, src.par_value, dst.par_value); break;
        case PAR_EXPRESSION: Encode_MOV_ModRM_Reg(size, src.par_value, s.modrm); break;
        default: break;
        }
    } else if (src.par_type == PAR_IMMEDIATE) {
        switch (dst.par_type) {
        case PAR_REGISTER: Encode_MOV_Reg_Imed(dst.par_size, dst.par_value, src.par_value); break;
        case PAR_REG_INDIRECT:
            Encode_MOV_RegInd_Imed(Keyword_Size(32), dst.par_value, src.par_value);
            break;
        case PAR_DIRECT: {
            // A label further down keeps pass 1's 32 bits; a smaller label is a pass
            // dependence that only a size keyword settles.
            // Shown blank-free, as the other reports about bracket contents are.
            if (dst.par_forward) Note_Context_Use();
            if (g.pass.pass_nr == 2 && dst.par_forward && !s.flag_byte && !s.flag_word &&
                !s.flag_dword && (dst.par_size == 1 || dst.par_size == 2)) {
                // (without a trace of its own, unlike Trim_Expression)
                Report(Msg_Id::Pass_Dependent,
                       Bracket_Text_Without_Blanks(dst.par_tkn_start, dst.par_tkn_size));
            }
            Encode_MOV_MemInd_Imed(Direct_Store_Size(dst), dst.par_value, src.par_value);
            break;
        }
        case PAR_EXPRESSION: Encode_MOV_ModRM_Imed(Keyword_Size(32), src.par_value, s.modrm); break;
        default: break;
        }
    }
}
} // namespace

void On_Mode_MOV1(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Entry("+++ON Mode MOV1", token_start, token_size, false);
    PARAM_STRU &e = Record(0, token_start, token_size);
    std::uint32_t value = 0;
    const std::int32_t size = Check_Register(token_start, token_size, value);
    if (size != -1) {
        Set(e, PAR_REGISTER, value, static_cast<std::uint32_t>(size));
    } else if (Check_Value(token_start, token_size, value) != 0 &&
               Operand_Keyword(token_start, token_size)) {
        return;
    } else { // a number, or a word that names nothing: no destination
        Report(Msg_Id::Undefined_Symbol, token_start, token_size);
        Set(e, PAR_NONE, 0, 0);
    }
    g.pass.parse_mode = MODE_MOV2;
}

void On_Mode_MOV1_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Entry("+++ON Mode MOV1 []", token_start, token_size, true);
    PARAM_STRU &e = Record(0, token_start, token_size);
    const Bracket_Operand op = Classify_Bracket(token_start, token_size);
    if (op.kind == Bracket_Kind::Empty) {
        Report(Msg_Id::Empty_Brackets, token_start, token_size);
        Set(e, PAR_NONE, 0, 0);
    } else {
        Record_Bracket(e, op);
    }
    g.pass.parse_mode = MODE_MOV2;
}

void On_Mode_MOV2(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Entry("+++ON Mode MOV2", token_start, token_size, false);
    if (Void_Statement()) return;
    PARAM_STRU &e = Record(1, token_start, token_size);
    std::uint32_t value = 0;
    Number n;
    const std::int32_t size = Check_Register(token_start, token_size, value);
    if (size != -1) {
        Set(e, PAR_REGISTER, value, static_cast<std::uint32_t>(size));
    } else if (Check_Number(token_start, token_size, n) == 0) {
        Set(e, PAR_IMMEDIATE, n.value, e.par_size);
        e.par_minus = n.minus;
        e.par_too_big = n.too_big;
    } else if (Operand_Keyword(token_start, token_size)) {
        return;
    } else if (!Value_Source(e, token_start, token_size)) {
        g.pass.parse_mode = MODE_DEFAULT;
        return;
    }
    Encode_To_Destination(g.stmt.par_base0[0], e);
    g.pass.parse_mode = MODE_DEFAULT;
}

void On_Mode_MOV2_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Entry("+++ON Mode MOV2 []", token_start, token_size, true);
    if (Void_Statement()) return;
    PARAM_STRU &e = Record(1, token_start, token_size);
    const Bracket_Operand op = Classify_Bracket(token_start, token_size);
    const PARAM_STRU &dst = g.stmt.par_base0[0];
    if (op.kind == Bracket_Kind::Empty) {
        Report(Msg_Id::Empty_Brackets, token_start, token_size);
    } else if (Is_Memory(dst) && Addresses_Memory(op.kind)) {
        // memory to memory: mov has no such form (both passes, nothing placed)
        Report(Msg_Id::Invalid_Operand, token_start, token_size);
    } else if (Record_Bracket(e, op) && dst.par_type == PAR_REGISTER) {
        switch (e.par_type) {
        case PAR_REG_INDIRECT:
            Encode_MOV_Reg_RegInd(dst.par_size, dst.par_value, e.par_value);
            break;
        case PAR_DIRECT: Encode_MOV_Reg_MemInd(dst.par_size, dst.par_value, e.par_value); break;
        case PAR_EXPRESSION: Encode_MOV_Reg_ModRM(dst.par_size, dst.par_value, g.stmt.modrm); break;
        default: break;
        }
    }
    g.pass.parse_mode = MODE_DEFAULT;
}
