// Bracketed operands: classification and the memory expression parser.
#include <array>

#include "assembler_state.h"
#include "encodings/modrm.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/recognise.h"
#include "parser/replay.h"
#include "parser/values.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
void Record_Register_Factor(std::int32_t size) {
    if (size != 32) g.stmt.modrm.narrow = true;
}

// A scale the SIB byte can hold.
bool Valid_Scale(std::uint32_t scale) {
    return scale == 1 || scale == 2 || scale == 4 || scale == 8;
}
} // namespace

std::int32_t Add_Disp_Term(std::uint32_t value, bool subtract) {
    Modrm_Descriptor &s = g.stmt.modrm;
    // Without a minus, one displacement only; with one, the terms are summed.
    if (s.mem.has_disp && !s.mem.disp_minus) return -1; // a second displacement
    s.mem.disp += subtract ? 0u - value : value;
    if (!s.mem.has_disp) ++s.factor_nr;
    s.mem.has_disp = true;
    Trace_Msg("Is ModRm Displacement");
    return 0;
}

namespace {
// The blank-free text of the bracket classified last (Classify_Bracket): a name that is
// the whole of it stands alone.
std::string_view g_whole;

std::int32_t Add_Value_Term(const Value_Word &w, bool alone);

// A name among the terms: a named slot is ebp and its displacement; a label, constant,
// $ or Name.member adds to the displacement (the terms are then summed).
std::int32_t Add_Name_Term(const std::uint8_t *token_start, std::uint32_t token_size) {
    Modrm_Descriptor &s = g.stmt.modrm;
    if (s.star) return -1; // a name as a scale
    bool slot = false;
    std::int32_t disp = 0;
    const Value_Word w = Evaluate_Factor(token_start, token_size, slot, disp);
    if (slot) {
        Mem_Operand &m = s.mem;
        if (s.minus || s.slot) return -1; // a subtracted or a second slot
        s.slot = true;
        if (!m.has_base) {
            m.base = 5; // ebp
            m.has_base = true;
        } else if (!m.has_index) {
            m.index = 5;
            m.has_index = true;
        } else {
            return -1; // a third register
        }
        ++s.factor_nr;
        ++s.names;
        m.disp_minus = true; // summed; a small negative sum takes one byte
        return Add_Disp_Term(static_cast<std::uint32_t>(disp), false);
    }
    // A name alone that pass 1 does not know (yet): the bracket handlers' own case.
    const bool alone = token_start == reinterpret_cast<const std::uint8_t *>(g_whole.data()) &&
                       token_size == g_whole.size();
    return Add_Value_Term(w, alone);
}

// A constant expression among the terms ([ebx+N*4], [esi+(END-START)/2]): its value adds
// to the displacement as a name's does.
std::int32_t Add_Expression_Term(const std::uint8_t *text, std::uint32_t size) {
    Modrm_Descriptor &s = g.stmt.modrm;
    const Value_Word w = Evaluate_Value(text, size);
    s.too_big = s.too_big || w.too_big;
    const std::int32_t r = Add_Value_Term(w, false);
    // Without labels the passes agree: said in both. A label misused (msg*2) is said in
    // pass 2, and the operand keeps the form pass 1 gave it, as a scaled label does.
    s.bad_expression = r == -1 && w.known && !w.addressed;
    return r;
}

// What a byte is to the reading of a term: nothing special, a quote, a parenthesis, a
// + or -, the star, or another operator of constant expressions.
enum Term_Byte : std::uint8_t { T_PLAIN, T_QUOTE, T_OPEN, T_CLOSE, T_SIGN, T_STAR, T_OPERATOR };
constexpr std::array<std::uint8_t, 256> Build_Term_Bytes() {
    std::array<std::uint8_t, 256> t{};
    t['\''] = T_QUOTE;
    t['"'] = T_QUOTE;
    t['('] = T_OPEN;
    t[')'] = T_CLOSE;
    t['+'] = T_SIGN;
    t['-'] = T_SIGN;
    t['*'] = T_STAR;
    for (const std::uint8_t c : {'/', '%', '<', '>', '&', '|', '^', '~'})
        t[c] = T_OPERATOR;
    return t;
}
constexpr std::array<std::uint8_t, 256> kTermByte = Build_Term_Bytes();

// The term that starts at p: where it ends (the next + or - outside parentheses and
// quotes that does not follow an operator or "(": there it is a sign), and whether it is
// a constant expression rather than a register, a scaled register, a number or a name.
struct Term {
    const std::uint8_t *end;
    bool expression;
};
Term Read_Term(const std::uint8_t *p, const std::uint8_t *end) {
    int depth = 0;
    bool expression = false; // a parenthesis, a quote or an operator other than * + -
    bool star = false;
    const std::uint8_t *q = p;
    for (; q < end; ++q) {
        const std::uint8_t kind = kTermByte[*q];
        if (kind == T_PLAIN) continue;
        if (kind == T_QUOTE) {
            expression = true;
            const std::uint8_t *close = q + 1;
            while (close < end && *close != *q)
                ++close;
            q = close < end ? close : end - 1;
        } else if (kind == T_OPEN) {
            expression = true;
            ++depth;
        } else if (kind == T_CLOSE) {
            expression = true;
            --depth;
        } else if (kind == T_SIGN) {
            if (depth != 0 || q == p) continue;
            const std::uint8_t before = kTermByte[q[-1]];
            if (before != T_OPERATOR && before != T_STAR && before != T_OPEN) break;
        } else if (kind == T_STAR) {
            star = true;
        } else {
            expression = true;
        }
    }
    if (expression || !star) return {q, expression};
    // factors of a product: with a register among them, a scaled index
    std::uint32_t reg = 0;
    for (const std::uint8_t *f = p; f <= q;) {
        const std::uint8_t *f_end = f;
        while (f_end < q && *f_end != '*')
            ++f_end;
        if (Register_Quiet(f, static_cast<std::uint32_t>(f_end - f), reg) != -1) return {q, false};
        f = f_end + 1;
    }
    return {q, true};
}

std::int32_t Add_Value_Term(const Value_Word &w, bool alone) {
    Modrm_Descriptor &s = g.stmt.modrm;
    Mem_Operand &m = s.mem;
    if (w.stand_in) ++s.late_terms;
    switch (w.kind) {
    case Value_Kind::Address:
        (w.stand_in ? s.late_addresses : s.addresses) += s.minus ? -1 : 1;
        // one pass 1 knew here may cancel against another (Classify_Bracket)
        if (!w.known || w.stand_in) m.disp_long = true;
        break;
    case Value_Kind::Number:
        if (!w.known) m.disp_long = true;
        break;
    case Value_Kind::Unknown: // pass 1: perhaps defined further down
        if (alone) return -1;
        m.disp_long = true;
        break;
    case Value_Kind::Invalid:
        // pass 2: a term pass 1 took for a name not met yet (its stand-in 0) that is no
        // address term after all (d&a) is said as one defined nowhere
        if (g.pass.pass_nr == 1 || !w.stand_in) return -1;
        [[fallthrough]];
    case Value_Kind::Undefined: // pass 2: defined nowhere; it stands in as pass 1 took it
        if (alone) return -1;
        m.disp_long = true;
        s.undefined = true;
        break;
    default: return -1;
    }
    ++s.names;
    m.disp_minus = true; // the terms are summed
    return Add_Disp_Term(w.value, s.minus);
}
} // namespace

std::int32_t On_Modrm_Token_Plus(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Modrm Token Plus");
    Trace_Text(token_start, token_size);
    Modrm_Descriptor &s = g.stmt.modrm;
    std::uint32_t n = 0;
    const std::int32_t size = Check_Register(token_start, token_size, n);
    if (size != -1) {
        if (s.minus) return -1; // a register is not subtracted
        Record_Register_Factor(size);
        if (s.star || s.mem.has_base) {
            if (!s.star && s.mem.has_index) return -1; // a third register
            s.mem.index = n;
            s.mem.has_index = true;
            Trace_Msg("Is ModRm Index");
        } else {
            s.mem.base = n;
            s.mem.has_base = true;
            Trace_Msg("Is ModRm base");
        }
        ++s.factor_nr;
        return 0;
    }
    Number v;
    if (Check_Number(token_start, token_size, v) == 0) {
        s.too_big = s.too_big || v.too_big;
        if (s.star) {
            s.mem.scale = v.value;
            s.mem.has_scale = true;
            Trace_Msg("Is ModRm Scale");
            return 0;
        }
        return Add_Disp_Term(v.value, s.minus);
    }
    return Add_Name_Term(token_start, token_size);
}

std::int32_t On_Modrm_Token_Star(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Modrm Token Star");
    Trace_Text(token_start, token_size);
    Modrm_Descriptor &s = g.stmt.modrm;
    if (s.minus) return -1; // neither a scale nor an index is subtracted
    std::uint32_t n = 0;
    Number v;
    if (Check_Number(token_start, token_size, v) == 0) {
        if (s.mem.has_scale) return -1;
        s.too_big = s.too_big || v.too_big;
        s.mem.scale = v.value;
        s.mem.has_scale = true;
        Trace_Msg("Is ModRm Scale");
        return 0;
    }
    const std::int32_t size = Check_Register(token_start, token_size, n);
    if (size != -1) {
        if (s.mem.has_index) return -1;
        Record_Register_Factor(size);
        s.mem.index = n;
        s.mem.has_index = true;
        ++s.factor_nr;
        Trace_Msg("Is ModRm Index");
        return 0;
    }
    return -1;
}

namespace {
// What a byte is to the quick reading of an expression: a letter or a digit (of a
// register or a number), + or -, the star, or any other byte.
enum Quick_Byte : std::uint8_t { Q_OTHER, Q_WORD, Q_SIGN, Q_STAR };
constexpr std::array<std::uint8_t, 256> Build_Quick_Bytes() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? Q_WORD
                                                                                       : Q_OTHER;
    t['+'] = Q_SIGN;
    t['-'] = Q_SIGN;
    t['*'] = Q_STAR;
    return t;
}
constexpr std::array<std::uint8_t, 256> kQuickByte = Build_Quick_Bytes();

// A register as a term of its own (not after a star), as On_Modrm_Token_Plus takes it.
bool Quick_Register(Modrm_Descriptor &s, std::int32_t size, std::uint32_t reg) {
    if (s.minus) return false; // a register is not subtracted
    Record_Register_Factor(size);
    if (s.mem.has_base) {
        if (s.mem.has_index) return false; // a third register
        s.mem.index = reg;
        s.mem.has_index = true;
    } else {
        s.mem.base = reg;
        s.mem.has_base = true;
    }
    ++s.factor_nr;
    return true;
}

// A number as a term of its own, as On_Modrm_Token_Plus and Add_Disp_Term take it.
bool Quick_Disp(Modrm_Descriptor &s, const Number &v) {
    s.too_big = s.too_big || v.too_big;
    if (s.mem.has_disp && !s.mem.disp_minus) return false; // a second displacement
    s.mem.disp += s.minus ? 0u - v.value : v.value;
    if (!s.mem.has_disp) ++s.factor_nr;
    s.mem.has_disp = true;
    return true;
}

// The factor before a star, as On_Modrm_Token_Star takes it: a number first (so "ah*2"
// has the scale 0Ah), then a register.
bool Quick_Before_Star(Modrm_Descriptor &s, const std::uint8_t *f, std::uint32_t n) {
    if (s.minus) return false;
    Number v;
    if (Read_Number_Quietly(f, n, v) == 0) {
        if (s.mem.has_scale) return false;
        s.too_big = s.too_big || v.too_big;
        s.mem.scale = v.value;
        s.mem.has_scale = true;
        return true;
    }
    std::uint32_t reg = 0;
    const std::int32_t size = Register_Quiet(f, n, reg);
    if (size == -1 || s.mem.has_index) return false;
    Record_Register_Factor(size);
    s.mem.index = reg;
    s.mem.has_index = true;
    ++s.factor_nr;
    return true;
}

// The factor after a star, as On_Modrm_Token_Plus takes it there: a register is the
// index, a number the scale.
bool Quick_After_Star(Modrm_Descriptor &s, const std::uint8_t *f, std::uint32_t n) {
    std::uint32_t reg = 0;
    const std::int32_t size = Register_Quiet(f, n, reg);
    if (size != -1) {
        Record_Register_Factor(size);
        s.mem.index = reg;
        s.mem.has_index = true;
        ++s.factor_nr;
        return true;
    }
    Number v;
    if (Read_Number_Quietly(f, n, v) != 0) return false;
    s.too_big = s.too_big || v.too_big;
    s.mem.scale = v.value;
    s.mem.has_scale = true;
    return true;
}

// Parse_ModRM without its trace records, in one pass, for the expressions most programs
// write: terms joined by + and -, each a register, a number, or a product of two factors
// one of which is a register. True with the descriptor as Parse_ModRM leaves it; false
// for any other text (a leading minus, a name, an operator, an empty factor, a
// product of numbers or of three factors), which Parse_ModRM then reads from the start,
// the descriptor cleared again: what was set here before it gave up does not count.
// A minus written anywhere in it (minus) sums the terms.
bool Quick_Parse_ModRM(const std::uint8_t *text, std::uint32_t size, bool minus,
                       Modrm_Descriptor &s) {
    s = Modrm_Descriptor{};
    if (size == 0 || text[0] == '-') return false;
    s.mem.disp_minus = minus;
    const std::uint8_t *p = text;
    const std::uint8_t *const end = text + size;
    while (true) {
        // one term: a factor, or two joined by a star
        const std::uint8_t *f1 = p;
        while (p < end && kQuickByte[*p] == Q_WORD)
            ++p;
        const auto n1 = static_cast<std::uint32_t>(p - f1);
        if (n1 == 0 || (p < end && kQuickByte[*p] == Q_OTHER)) return false;
        if (p < end && *p == '*') {
            const std::uint8_t *f2 = ++p;
            while (p < end && kQuickByte[*p] == Q_WORD)
                ++p;
            const auto n2 = static_cast<std::uint32_t>(p - f2);
            if (n2 == 0 || (p < end && kQuickByte[*p] != Q_SIGN)) return false;
            // a product without a register is a constant expression
            std::uint32_t reg = 0;
            if (Register_Quiet(f1, n1, reg) == -1 && Register_Quiet(f2, n2, reg) == -1)
                return false;
            if (!Quick_Before_Star(s, f1, n1)) return false;
            s.star = true; // until the next sign, as Parse_ModRM leaves it
            if (!Quick_After_Star(s, f2, n2)) return false;
        } else {
            std::uint32_t reg = 0;
            Number v;
            const std::int32_t reg_size = Register_Quiet(f1, n1, reg);
            if (reg_size != -1) {
                if (!Quick_Register(s, reg_size, reg)) return false;
            } else if (Read_Number_Quietly(f1, n1, v) != 0 || !Quick_Disp(s, v)) {
                return false; // a name, or what the general reading refuses
            }
        }
        if (p == end) return true;
        s.star = false;
        s.minus = *p == '-';
        if (++p == end) return false; // a sign at the end
    }
}

// What a byte of a bracket's contents is to the one look at them that the classifier
// takes without a trace log: a blank, a quote, +, - or *, a minus, anything not blank.
enum Scan_Bit : std::uint8_t {
    S_BLANK = 1,
    S_QUOTE = 2,
    S_SIGN = 4, // + - *
    S_MINUS = 8,
    S_SOLID = 16, // not blank
};
constexpr std::array<std::uint8_t, 256> Build_Scan_Bits() {
    std::array<std::uint8_t, 256> t{};
    for (auto &v : t)
        v = S_SOLID;
    t[' '] = S_BLANK;
    t['\t'] = S_BLANK;
    t['\''] = S_QUOTE | S_SOLID;
    t['"'] = S_QUOTE | S_SOLID;
    t['+'] = S_SIGN | S_SOLID;
    t['*'] = S_SIGN | S_SOLID;
    t['-'] = S_SIGN | S_MINUS | S_SOLID;
    return t;
}
constexpr std::array<std::uint8_t, 256> kScanBits = Build_Scan_Bits();

// The bits of every byte, and of those after the first.
struct Scan_Bits {
    std::uint32_t all = 0;
    std::uint32_t after_first = 0;
};
Scan_Bits Scan_Text(const std::uint8_t *text, std::uint32_t size) {
    Scan_Bits b;
    for (std::uint32_t i = 1; i < size; ++i)
        b.after_first |= kScanBits[text[i]];
    b.all = b.after_first | (size != 0 ? kScanBits[text[0]] : 0u);
    return b;
}

constexpr Byte_Set kSumBytes = Byte_Set_Of("+-*");
// Whether a text that is not a local name, with these bits, holds +, - or * after its
// first byte while no label's name holds any of them.
bool Sum_Of_Terms(const std::uint8_t *text, std::uint32_t size, const Scan_Bits &b) {
    return size >= 2 && text[0] != '.' && (b.after_first & S_SIGN) != 0 &&
           !Label_Names_Hold_Any(kSumBytes);
}

std::int32_t General_Parse_ModRM(const std::uint8_t *token_start, std::uint32_t token_size);
} // namespace

std::int32_t Parse_ModRM(const std::uint8_t *token_start, std::uint32_t token_size) {
    Modrm_Descriptor &s = g.stmt.modrm;
    if (!Tracing() && Quick_Parse_ModRM(token_start, token_size,
                                        (Scan_Text(token_start, token_size).all & S_MINUS) != 0, s))
        [[likely]]
        return static_cast<std::int32_t>(s.factor_nr);
    return General_Parse_ModRM(token_start, token_size);
}

namespace {
// The reading of every expression, with the trace records.
std::int32_t General_Parse_ModRM(const std::uint8_t *token_start, std::uint32_t token_size) {
    Modrm_Descriptor &s = g.stmt.modrm;
    Trace_Msg("+++Parse ModRM");
    s = Modrm_Descriptor{};
    for (std::uint32_t i = 0; i < token_size && !s.mem.disp_minus; ++i)
        s.mem.disp_minus = token_start[i] == '-';
    bool in_factor = false;
    bool term_read = false; // a constant expression was the term just ended
    const std::uint8_t *tkn_start = token_start;
    std::uint32_t tkn_size = 0;
    const std::uint8_t *const end = token_start + token_size;
    for (std::uint32_t i = 0; i < token_size; ++i) {
        const std::uint8_t c = token_start[i];
        if (c == '-' && i == 0) { // the first term subtracted: -8+ebx
            s.minus = true;
        } else if (term_read && (c == '+' || c == '-')) {
            term_read = false;
            s.star = false;
            s.minus = c == '-';
        } else if (c == '*' || c == '+' || c == '-') {
            if (!in_factor) return -1;
            const std::int32_t r = c == '*' ? On_Modrm_Token_Star(tkn_start, tkn_size)
                                            : On_Modrm_Token_Plus(tkn_start, tkn_size);
            if (r == -1) return -1;
            in_factor = false;
            s.star = c == '*';
            if (c != '*') s.minus = c == '-';
        } else if (in_factor) {
            ++tkn_size;
        } else if (const Term t = s.star ? Term{nullptr, false} : Read_Term(token_start + i, end);
                   t.expression) {
            if (Add_Expression_Term(token_start + i,
                                    static_cast<std::uint32_t>(t.end - (token_start + i))) == -1)
                return -1;
            term_read = true;
            i = static_cast<std::uint32_t>(t.end - token_start) - 1;
        } else {
            tkn_start = token_start + i;
            tkn_size = 1;
            in_factor = true;
        }
    }
    if (in_factor && On_Modrm_Token_Plus(tkn_start, tkn_size) == -1) return -1;
    Trace_Msg("Found factors#:");
    Trace_Dec(s.factor_nr);
    return static_cast<std::int32_t>(s.factor_nr);
}
} // namespace

Bracket_Operand Classify_Bracket(const std::uint8_t *token_start, std::uint32_t token_size) {
    Bracket_Operand op;
    const std::uint8_t *inner = token_start + 1;
    const std::uint32_t inner_size = token_size >= 2 ? token_size - 2 : 0;
    // Without a trace log, which records the trimming and the lookups, the text is
    // looked at once: one without blanks and quotes is taken where it stands, and a sum
    // of terms is not looked up (below).
    const bool traced = Tracing();
    const Scan_Bits bits = traced ? Scan_Bits{} : Scan_Text(inner, inner_size);
    bool blank = traced || (bits.all & S_SOLID) == 0;
    for (std::uint32_t i = 0; traced && i < inner_size && blank; ++i)
        blank = inner[i] == ' ' || inner[i] == '\t';
    if (blank) {
        op.kind = Bracket_Kind::Empty;
        return op;
    }
    const bool plain = !traced && (bits.all & (S_BLANK | S_QUOTE)) == 0;
    op.text = plain ? std::string_view(reinterpret_cast<const char *>(inner), inner_size)
                    : Trim_Expression(inner, inner_size);
    g_whole = op.text;
    const auto *text = reinterpret_cast<const std::uint8_t *>(op.text.data());
    const auto size = static_cast<std::uint32_t>(op.text.size());
    const std::int32_t reg_size = Check_Register(text, size, op.value);
    if (reg_size != -1) {
        op.kind = reg_size == 32 ? Bracket_Kind::Register : Bracket_Kind::Narrow;
        op.size = static_cast<std::uint32_t>(reg_size);
        return op;
    }
    std::int32_t label_id = -1;
    std::int32_t slot_disp = 0;
    const bool slot = Find_Frame_Slot(op.text, slot_disp); // hides a label of its name
    // Text with a sign or a star after its first byte is no number, nor a label unless
    // some label's name holds one: neither is looked up.
    const bool sum = !traced && Sum_Of_Terms(text, size, plain ? bits : Scan_Text(text, size));
    const std::uint64_t uses = g_location.context_uses;
    const std::int32_t label_size = slot || sum ? -1 : Check_Label(text, size, op.value, label_id);
    // A bracket that is no plain name (a sum, a number) names no label in pass 2 either
    // (unless one of such a name was made: odd_names); the readers below say whether
    // what it holds depends on the pass.
    // With a trace log the lookup's walk along the hash chain shows the table as it stands,
    // which pass 2 writes anew where it steps over the line.
    if (label_size == -1 && !Plain_Name(text, size) &&
        (!traced || (!slot && Defer_Walk(text, size, g_table_pass.walk_at))))
        g_location.context_uses = uses;
    // A label found that pass 2 finds alike (without a trace log Check_Label says so
    // itself).
    if (label_size != -1 && traced && g_table_pass.found_settled &&
        Defer_Walk(text, size, g_table_pass.walk_at))
        g_location.context_uses = uses;
    if (label_size != -1) {
        op.kind = Bracket_Kind::Label;
        op.size = static_cast<std::uint32_t>(label_size);
        op.forward =
            g.run.labels.base0[static_cast<std::size_t>(label_id)].label_seq > g.pass.token_seq;
        return op;
    }
    Number n;
    if (!slot && !sum && Check_Number(text, size, n) == 0) {
        op.value = n.value;
        op.kind = n.too_big ? Bracket_Kind::Too_Big : Bracket_Kind::Number;
        return op;
    }
    const bool parsed =
        plain ? Quick_Parse_ModRM(text, size, (bits.all & S_MINUS) != 0, g.stmt.modrm) ||
                    General_Parse_ModRM(text, size) != -1
              : Parse_ModRM(text, size) != -1;
    if (parsed) {
        const Modrm_Descriptor &d = g.stmt.modrm;

        // one label at most stays (as far as pass 1 can tell)
        const bool cancel = d.addresses == 0 || d.addresses == 1 || d.late_terms != 0;
        // An address that stays takes 32 bits; labels pass 1 knew that cancel are a number.
        if (d.addresses != 0) g.stmt.modrm.mem.disp_long = true;
        if (cancel && d.names != 0 && d.factor_nr == 1 && d.mem.has_disp) {
            op.kind = Bracket_Kind::Number; // a sum with names and no register: an address
            op.value = d.mem.disp;
        } else if (d.narrow) {
            op.kind = Bracket_Kind::Narrow;
        } else if (d.too_big) {
            op.kind = Bracket_Kind::Too_Big;
        } else if (cancel && (!d.mem.has_scale || Valid_Scale(d.mem.scale)) &&
                   Settle_Modrm_Descriptor(g.stmt.modrm)) {
            op.kind = Bracket_Kind::Expression;
        } else { // labels that do not cancel, a scale the SIB byte cannot hold, no form
            op.kind = Bracket_Kind::Not_Encodable;
        }
        // A name defined nowhere, or labels pass 1 had not met that do not cancel, are said
        // here (pass 2: pass 1 cannot tell what a name it has not met is); the operand
        // keeps the bytes pass 1 gave it.
        const std::int32_t all = d.addresses + d.late_addresses;
        if (d.late_terms != 0) Note_Context_Use();
        const bool judged = g.pass.pass_nr != 1 || d.late_terms == 0;
        if ((d.undefined || (judged && all != 0 && all != 1)) &&
            (op.kind == Bracket_Kind::Expression || op.kind == Bracket_Kind::Number)) {
            if (!Report_Extern_Use(op.text)) Report(Msg_Id::Wrong_Address_Expression, op.text);
            Keep_Pass_One_Bytes();
            g.stmt.modrm.mem.disp = 0; // the unknown address stands in as 0
            op.value = 0;
        }
        return op;
    }
    if (g.stmt.modrm.bad_expression) op.kind = Bracket_Kind::Not_Encodable;
    Note_Context_Use(); // what stays unresolved, only pass 2 reports
    return op;          // Unresolved
}
