#include "parser/values.h"

#include <cstring>
#include <limits>

#include "assembler_state.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/recognise.h"
#include "procedures/procedures.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
// Where a value word is read: the point of the token stream (what was defined before
// it, pass 1 knew there), what $ stands for, whether a name not found is undefined for
// good (pass 2) or perhaps defined further down (pass 1), and whether the current
// procedure's named slots are in view.
struct Context {
    std::uint64_t seq;
    std::uint32_t dollar;
    bool final;
    bool frame;
    std::uint32_t section_start = 0; // $$
    std::uint32_t section = kText;   // the section of $ and $$
};

Context Here() {
    const Pass_State &p = g.pass;
    return {p.token_seq, g.stmt.stmt_addr, p.pass_nr != 1, true, p.section_begin[p.section].addr,
            p.section};
}

bool Name_Start(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' || c == '@';
}
bool Name_Byte(std::uint8_t c) {
    return Name_Start(c) || (c >= '0' && c <= '9') || c == '?';
}

struct Term {
    Value_Kind kind; // Number, Address, Unknown, Undefined, Invalid or Not_Value
    std::uint32_t value;
    bool known;
    bool too_big = false; // a number whose digits do not fit 32 bits
    // An address: the section it is in. Pass 1 knows where .text starts only, so an
    // address of another section is known where it meets one of its own section
    // subtracted (`$-msg` inside .data), not alone.
    std::uint32_t section = kText;
    // a name pass 1 had not met yet here (defined further down or nowhere): pass 1 read it
    // as a name not defined yet, whatever pass 2 finds
    bool late = false;
};

std::string_view View(const std::uint8_t *p, std::uint32_t n) {
    return {reinterpret_cast<const char *>(p), n};
}

const Stru_Layout *Find_Layout(std::string_view name) {
    Note_Context_Use();
    const auto it = g.run.layout_by_name.find(std::string(name));
    if (it == g.run.layout_by_name.end()) return nullptr;
    return &g.run.layouts[static_cast<std::size_t>(it->second)];
}

// Name.member and Name.size.
bool Structure_Term(std::string_view word, const Context &c, Term &t) {
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const Stru_Layout *layout = Find_Layout(word.substr(0, dot));
    if (layout == nullptr) return false;
    const std::string_view field = word.substr(dot + 1);
    if (field == "size") {
        if (!layout->closed) return false;
        t = {Value_Kind::Number, layout->size, layout->size_seq < c.seq};
        return true;
    }
    const auto it = layout->members.find(std::string(field));
    if (it == layout->members.end()) return false;
    t = {Value_Kind::Number, it->second.offset, it->second.seq < c.seq};
    return true;
}

// A procedure of the name: the newest defined before this point, as pass 1 found it
// here, else the first (defined further down). False when there is none.
bool Proc_Term(const std::uint8_t *p, std::uint32_t n, const Context &c, Term &t) {
    std::int32_t proc = Find_Proc_Quiet(p, n);
    if (proc < 0) return false;
    while (g.run.procs.base0[static_cast<std::size_t>(proc)].proc_seq >= c.seq &&
           g.run.procs.base0[static_cast<std::size_t>(proc)].proc_older != 0)
        proc = g.run.procs.base0[static_cast<std::size_t>(proc)].proc_older - 1;
    const PROC_STRU &r = g.run.procs.base0[static_cast<std::size_t>(proc)];
    t = {Value_Kind::Address, r.proc_offset,      r.proc_seq < c.seq, false,
         r.proc_segment,      r.proc_seq >= c.seq};
    return true;
}

Term Name_Term(const std::uint8_t *p, std::uint32_t n, const Context &c) {
    std::int32_t disp = 0;
    if (c.frame && Find_Frame_Slot(View(p, n), disp)) return {Value_Kind::Invalid, 0, true};
    Term proc{};
    const std::uint64_t uses = g_location.context_uses;
    const std::int32_t id = Find_Label_Quiet(p, n);
    if (id >= 0) {
        const LABEL_STRU &r = g.run.labels.base0[static_cast<std::size_t>(id)];
        const bool before = r.label_seq < c.seq;
        // (the quiet lookup writes no records)
        if (before && Reads_Alike(id, p, n)) g_location.context_uses = uses;
        // (a label or constant further down, where pass 1 found a procedure of the name
        // before this point: the procedure, as pass 1 had it)
        if (!before && Proc_Term(p, n, c, proc) && !proc.late) return proc;
        if (r.label_type != LABEL_TYPE_CONST)
            return {Value_Kind::Address, r.label_offset, before, false, r.label_segment, !before};
        if (!r.label_settled)
            return {c.final ? Value_Kind::Undefined : Value_Kind::Unknown,
                    0,
                    false,
                    false,
                    kText,
                    true};
        // (one pass 1 did not know where it stands waited for the end of pass 1: every
        // use in pass 1 read it as a name not defined yet)
        return {r.label_const_address ? Value_Kind::Address : Value_Kind::Number,
                r.label_offset,
                before && r.label_known,
                false,
                kText,
                !before || !r.label_known};
    }
    if (Proc_Term(p, n, c, proc)) return proc;
    Term t{};
    if (Structure_Term(View(p, n), c, t)) {
        t.late = !t.known;
        return t;
    }
    return {c.final ? Value_Kind::Undefined : Value_Kind::Unknown, 0, false, false, kText, true};
}

// 'a' is 61h, 'ab' 6261h: the bytes as db stores them, read as a little-endian number;
// more than four do not fit.
Term Character_Term(const std::uint8_t *p, std::uint32_t n) {
    if (n < 2 || p[n - 1] != p[0]) return {Value_Kind::Not_Value, 0, false};
    std::uint32_t value = 0;
    const std::uint32_t chars = n - 2;
    for (std::uint32_t i = 0; i < chars && i < 4; ++i)
        value |= static_cast<std::uint32_t>(p[1 + i]) << (8 * i);
    return {Value_Kind::Number, value, true, chars > 4};
}

Term One_Term(const std::uint8_t *p, std::uint32_t n, const Context &c) {
    if (n == 0) return {Value_Kind::Not_Value, 0, false};
    if (n == 1 && p[0] == '$') return {Value_Kind::Address, c.dollar, true, false, c.section};
    if (n == 2 && p[0] == '$' && p[1] == '$')
        return {Value_Kind::Address, c.section_start, true, false, c.section};
    std::uint32_t v = 0;
    Number number;
    if (p[0] == '\'' || p[0] == '"') return Character_Term(p, n);
    if (p[0] >= '0' && p[0] <= '9') {
        if (Read_Number_Quietly(p, n, number) != 0 && Read_Prefixed_Number(p, n, number) != 0)
            return {Value_Kind::Not_Value, 0, false};
        return {Value_Kind::Number, number.value, true, number.too_big};
    }
    if (!Name_Start(p[0])) return {Value_Kind::Not_Value, 0, false};
    for (std::uint32_t i = 1; i < n; ++i)
        if (!Name_Byte(p[i])) return {Value_Kind::Not_Value, 0, false};
    if (Register_Quiet(p, n, v) != -1) return {Value_Kind::Not_Value, 0, false};
    // A number that reads as a name (0FFh is one, ffh another): as Check_Value takes it.
    if (Read_Number_Quietly(p, n, number) == 0)
        return {Value_Kind::Number, number.value, true, number.too_big};
    return Name_Term(p, n, c);
}

// The ranks of the kinds when terms join: the worst decides. A named slot (Invalid)
// outranks a name defined nowhere, as it outranks one not defined yet in pass 1, so that
// both passes say the same.
int Rank(Value_Kind k) {
    switch (k) {
    case Value_Kind::Not_Value: return 5;
    case Value_Kind::Invalid: return 4;
    case Value_Kind::Undefined: return 3;
    case Value_Kind::Unknown: return 2;
    default: return 0;
    }
}

// A constant expression, read by precedence climbing over the text (blanks and TABs
// between its parts are skipped). Each part carries its kind, its 32-bit value, whether
// pass 1 had it, and how many label addresses it holds (added count 1, subtracted -1):
// only + and - (and a unary minus) may take addresses; the whole is an address when
// exactly one stays, a number when they cancel.
struct Part {
    Value_Kind kind = Value_Kind::Number;
    std::uint32_t value = 0;
    bool known = true;
    bool too_big = false;
    bool blocked = false; // a term that is no value, or a named slot, or no expression
    bool late = false;    // a name pass 1 had not met yet here (Term::late)
    bool addressed = false;
    std::int32_t addresses = 0;
    // Of those, how many are in each section pass 1 does not place (see Term::section).
    std::int32_t moving[kSections] = {};
    std::string_view bad; // the term that decided a kind worse than Number
};

class Expression_Reader {
  public:
    Expression_Reader(const std::uint8_t *text, std::uint32_t size, const Context &c)
        : p_(text), end_(text + size), c_(c) {}

    Value_Word Read() {
        Part v = Binary(0);
        Skip_Blanks();
        if (p_ != end_) Block(v);
        return Word_Of(v);
    }

    // The value word of the whole text's part.
    static Value_Word Word_Of(const Part &v) {
        Value_Word w;
        w.kind = v.kind;
        w.value = v.value;
        w.known = v.known;
        for (const std::int32_t m : v.moving)
            w.known = w.known && m == 0;
        w.too_big = v.too_big;
        w.addressed = v.addressed;
        w.bad_term = v.bad;
        w.stand_in = !v.blocked && v.late;
        if (w.kind != Value_Kind::Number) {
            if (w.kind != Value_Kind::Invalid) w.value = 0;
            if (w.kind == Value_Kind::Unknown || w.kind == Value_Kind::Undefined) w.known = false;
            return w;
        }
        if (v.addresses == 1)
            w.kind = Value_Kind::Address;
        else if (v.addresses != 0)
            w.kind = Value_Kind::Invalid;
        return w;
    }

  private:
    const std::uint8_t *p_;
    const std::uint8_t *end_;
    const Context &c_;
    int depth_ = 0;

    static void Worsen(Part &v, Value_Kind k, std::string_view bad) {
        if (Rank(k) > Rank(v.kind)) {
            v.kind = k;
            v.bad = bad;
        }
    }

    // Not an expression: as a term that is no value.
    static void Block(Part &v) {
        Worsen(v, Value_Kind::Not_Value, {});
        v.blocked = true;
    }

    void Skip_Blanks() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t'))
            ++p_;
    }

    // The binary operator at the reading point and its precedence (1 the loosest:
    // | ^ & << >> + - * / %), or 0.
    int Operator(std::uint8_t &op, std::uint32_t &len) {
        Skip_Blanks();
        if (p_ == end_) return 0;
        op = *p_;
        len = 1;
        switch (op) {
        case '|': return 1;
        case '^': return 2;
        case '&': return 3;
        case '<':
        case '>':
            if (end_ - p_ < 2 || p_[1] != op) return 0;
            len = 2;
            return 4;
        case '+':
        case '-': return 5;
        case '*':
        case '/':
        case '%': return 6;
        default: return 0;
        }
    }

    Part Binary(int min_prec) {
        Part left = Unary();
        for (;;) {
            std::uint8_t op = 0;
            std::uint32_t len = 0;
            const int prec = Operator(op, len);
            if (prec == 0 || prec <= min_prec) return left;
            p_ += len;
            const Part right = Binary(prec);
            Combine(left, op, right);
        }
    }

    static void Combine(Part &l, std::uint8_t op, const Part &r) {
        Worsen(l, r.kind, r.bad);
        l.known = l.known && r.known;
        l.too_big = l.too_big || r.too_big;
        l.blocked = l.blocked || r.blocked;
        l.late = l.late || r.late;
        l.addressed = l.addressed || r.addressed;
        const std::uint32_t a = l.value;
        const std::uint32_t b = r.value;
        if (op == '+' || op == '-') {
            l.value = op == '+' ? a + b : a - b;
            l.addresses += op == '+' ? r.addresses : -r.addresses;
            for (std::uint32_t s = 0; s < kSections; ++s)
                l.moving[s] += op == '+' ? r.moving[s] : -r.moving[s];
            return;
        }
        // An address only adds or subtracts. (A name pass 1 has not met yet counts no
        // address: the part is not known then, and pass 2 tells.)
        if (l.kind == Value_Kind::Number && (l.addresses != 0 || r.addresses != 0)) {
            Worsen(l, Value_Kind::Invalid, {});
            l.addresses = 0;
            return;
        }
        // A difference across sections pass 1 does not place stays unknown through any
        // other operator.
        for (std::uint32_t s = 0; s < kSections; ++s)
            if (l.moving[s] != 0 || r.moving[s] != 0) l.known = false;
        const auto sa = static_cast<std::int32_t>(a);
        const auto sb = static_cast<std::int32_t>(b);
        switch (op) {
        case '|': l.value = a | b; break;
        case '^': l.value = a ^ b; break;
        case '&': l.value = a & b; break;
        case '<': l.value = b >= 32 ? 0u : a << b; break;
        case '>': l.value = b >= 32 ? 0u : a >> b; break;
        case '*': l.value = a * b; break;
        default: // / and %: signed, truncating towards zero
            if (b == 0) {
                // pass 1 may not have the divisor yet: only a known 0 is refused
                if (r.kind == Value_Kind::Number) Worsen(l, Value_Kind::Invalid, {});
                l.value = 0;
            } else if (sb == -1) { // also the one quotient that does not fit
                l.value = op == '/' ? 0u - a : 0u;
            } else {
                l.value = static_cast<std::uint32_t>(op == '/' ? sa / sb : sa % sb);
            }
            break;
        }
    }

    Part Unary() {
        Skip_Blanks();
        if (p_ != end_ && (*p_ == '-' || *p_ == '+' || *p_ == '~')) {
            const std::uint8_t op = *p_++;
            Part v = Unary();
            if (op == '-') {
                v.value = 0u - v.value;
                v.addresses = -v.addresses;
                for (std::int32_t &m : v.moving)
                    m = -m;
            } else if (op == '~') {
                for (const std::int32_t m : v.moving)
                    if (m != 0) v.known = false;
                if (v.addresses != 0) Worsen(v, Value_Kind::Invalid, {});
                v.addresses = 0;
                v.value = ~v.value;
            }
            return v;
        }
        return Primary();
    }

  public:
    static bool Ends_Term(std::uint8_t c) {
        switch (c) {
        case ' ':
        case '\t':
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        case '<':
        case '>':
        case '&':
        case '|':
        case '^':
        case '~':
        case '(':
        case ')': return true;
        default: return false;
        }
    }

  private:
    Part Primary() {
        Part v;
        Skip_Blanks();
        if (p_ != end_ && *p_ == '(') {
            // nesting as deep as the text is long: bounded, so the stack is too
            if (++depth_ > 64) {
                Block(v);
                p_ = end_;
                return v;
            }
            ++p_;
            v = Binary(0);
            Skip_Blanks();
            if (p_ != end_ && *p_ == ')')
                ++p_;
            else
                Block(v);
            --depth_;
            return v;
        }
        const std::uint8_t *start = p_;
        if (p_ != end_ && (*p_ == '\'' || *p_ == '"')) { // a character constant
            const std::uint8_t quote = *p_++;
            while (p_ != end_ && *p_ != quote)
                ++p_;
            if (p_ != end_) ++p_;
        } else {
            while (p_ != end_ && !Ends_Term(*p_))
                ++p_;
        }
        const auto n = static_cast<std::uint32_t>(p_ - start);
        return Part_Of(One_Term(start, n, c_), View(start, n));
    }

  public:
    // The part a term is (text: the term as written).
    static Part Part_Of(const Term &t, std::string_view text) {
        Part v;
        v.value = t.value;
        v.known = t.known;
        v.too_big = t.too_big;
        v.blocked = t.kind == Value_Kind::Not_Value || t.kind == Value_Kind::Invalid;
        v.late = t.late;
        v.addressed = t.kind == Value_Kind::Address || t.kind == Value_Kind::Invalid;
        if (t.kind == Value_Kind::Address) {
            v.addresses = 1;
            if (!Section_Known(t.section)) v.moving[t.section] = 1;
        } else
            Worsen(v, t.kind, text);
        return v;
    }
};

// Whether the reader takes the whole text as one term: it starts with no quote, sign or
// parenthesis and holds no byte that ends a term (so no blank and no operator).
bool One_Term_Text(const std::uint8_t *text, std::uint32_t size) {
    if (size == 0 || text[0] == '\'' || text[0] == '"') return false;
    for (std::uint32_t i = 0; i < size; ++i)
        if (Expression_Reader::Ends_Term(text[i])) return false;
    return true;
}

Value_Word Evaluate(const std::uint8_t *text, std::uint32_t size, const Context &c) {
    // (as the reader takes it: its one primary, then nothing left)
    if (One_Term_Text(text, size))
        return Expression_Reader::Word_Of(
            Expression_Reader::Part_Of(One_Term(text, size, c), View(text, size)));
    return Expression_Reader(text, size, c).Read();
}

LABEL_STRU &Label(std::int32_t id) {
    return g.run.labels.base0[static_cast<std::size_t>(id)];
}
} // namespace

Value_Word Evaluate_Value(const std::uint8_t *text, std::uint32_t size) {
    return Evaluate(text, size, Here());
}

Value_Word Evaluate_Factor(const std::uint8_t *text, std::uint32_t size, bool &slot,
                           std::int32_t &slot_disp) {
    slot = Find_Frame_Slot(View(text, size), slot_disp);
    Value_Word w;
    if (slot) return w;
    Context c = Here();
    c.frame = false;
    const Term t = One_Term(text, size, c);
    w.kind = t.kind;
    w.value = t.value;
    w.known = t.known && (t.kind != Value_Kind::Address || Section_Known(t.section));
    w.stand_in = t.late && t.kind != Value_Kind::Not_Value && t.kind != Value_Kind::Invalid;
    return w;
}

bool Value_Operand(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t bits,
                   Msg_Id not_value, Number &n) {
    if (Check_Number(token_start, token_size, n) == 0) return true;
    const Value_Word w = Evaluate_Value(token_start, token_size);
    Msg_Id msg = not_value;
    switch (w.kind) {
    case Value_Kind::Number:
    case Value_Kind::Unknown: // a sum below zero reads as a negative number
        n.value = w.value;
        n.minus = static_cast<std::int32_t>(w.value) < 0;
        n.too_big = w.too_big;
        return true;
    case Value_Kind::Address:
        if (bits == 32) { // an address takes 32 bits
            n.value = w.value;
            n.minus = false;
            n.too_big = w.too_big;
            return true;
        }
        msg = Msg_Id::Size_Mismatch;
        break;
    case Value_Kind::Undefined: msg = Msg_Id::Undefined_Symbol; break; // pass 2 only
    case Value_Kind::Invalid: msg = Msg_Id::Invalid_Operand; break;
    case Value_Kind::Not_Value: break;
    }
    Report(msg, token_start, token_size);
    // pass 1 placed the stand-in 0 for a value it did not have: pass 2 places it again
    if (w.stand_in) {
        Keep_Pass_One_Bytes();
        n = Number{};
        return true;
    }
    return false;
}

bool Known_Value(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t &value,
                 bool *too_big) {
    Number n;
    if (Check_Number(token_start, token_size, n) == -1) {
        const Value_Word w = Evaluate_Value(token_start, token_size);
        if (w.kind == Value_Kind::Invalid) {
            Report(Msg_Id::Invalid_Operand, token_start, token_size);
            return false;
        }
        if ((w.kind != Value_Kind::Number && w.kind != Value_Kind::Address) || !w.known) {
            Report(Msg_Id::Need_Number, token_start, token_size);
            return false;
        }
        if (w.too_big) Report(Msg_Id::Number_Too_Big, token_start, token_size);
        if (too_big != nullptr) *too_big = w.too_big;
        value = w.value;
        return true;
    }
    if (n.minus || n.too_big) Report(Msg_Id::Number_Too_Big, token_start, token_size);
    if (too_big != nullptr) *too_big = n.too_big;
    value = n.value;
    return !n.minus;
}

namespace {
// The key of a frame slot: the procedure's ordinal, then the name (one slot per name in
// each procedure), so that a lookup never steps over the slots of other procedures.
std::string Slot_Key(std::uint32_t proc_nr, std::string_view name) {
    std::string key(sizeof proc_nr + name.size(), '\0');
    std::memcpy(key.data(), &proc_nr, sizeof proc_nr);
    std::memcpy(key.data() + sizeof proc_nr, name.data(), name.size());
    return key;
}
} // namespace

bool Find_Frame_Slot(std::string_view name, std::int32_t &disp) {
    const Pass_State &p = g.pass;
    if (p.proc_crt == -1 || p.proc_definition_nr == 0 || g.run.frame_slots.empty()) return false;
    Note_Context_Use();
    const auto it = g.run.frame_slots.find(Slot_Key(p.proc_definition_nr - 1, name));
    if (it == g.run.frame_slots.end() || it->second.seq >= p.token_seq) return false;
    disp = it->second.disp;
    return true;
}

void Declare_Frame_Slot(const std::uint8_t *name, std::uint32_t size, std::int32_t disp) {
    Note_Context_Use();
    const Pass_State &p = g.pass;
    if (p.pass_nr != 1 || p.proc_crt == -1 || p.proc_definition_nr == 0) return;
    std::uint32_t v = 0;
    Number number;
    // Numbers and registers never reach a slot lookup: they are items without a name.
    if (Read_Number_Quietly(name, size, number) == 0 || Register_Quiet(name, size, v) != -1) return;
    const std::uint32_t nr = p.proc_definition_nr - 1;
    if (!g.run.frame_slots
             .try_emplace(Slot_Key(nr, View(name, size)), Frame_Slot{nr, disp, p.token_seq})
             .second)
        Report(Msg_Id::Label_Already_Defined, name, size);
}

void Define_Constant(const std::uint8_t *name, std::uint32_t name_size, const std::uint8_t *text,
                     std::uint32_t size) {
    Note_Context_Use();
    const Value_Word w = Evaluate_Value(text, size);
    const bool pass1 = g.pass.pass_nr == 1;
    switch (w.kind) {
    case Value_Kind::Not_Value: Report(Msg_Id::Need_Number, text, size); break;
    case Value_Kind::Invalid: Report(Msg_Id::Invalid_Operand, text, size); break;
    case Value_Kind::Undefined: Report(Msg_Id::Undefined_Symbol, text, size); break;
    default: // digits that do not fit 32 bits: reported, the wrapped value kept as elsewhere
        if (w.too_big) Report(Msg_Id::Number_Too_Big, text, size);
        break;
    }
    if (!pass1) return; // pass 2 keeps what pass 1 and the settling made
    std::uint32_t unused = 0;
    if (Check_Label(name, name_size, unused) != -1) {
        Report(Msg_Id::Label_Already_Defined, name, name_size);
        return;
    }
    const std::int32_t id = Create_Label(name, name_size, LABEL_TYPE_CONST, w.value, 4);
    if (id < 0) return;
    LABEL_STRU &r = Label(id);
    r.label_const_address = w.kind == Value_Kind::Address;
    r.label_known = w.known;
    r.label_settled = w.kind == Value_Kind::Number || w.kind == Value_Kind::Address;
    // A value from an address of a section that pass 1 places only at its end (or from
    // a constant that waits for one) is settled then too.
    if (r.label_settled && !w.known) r.label_settled = false;
    if (!r.label_settled && w.kind != Value_Kind::Not_Value && w.kind != Value_Kind::Invalid &&
        w.kind != Value_Kind::Undefined)
        g.run.constants_pending.push_back({id, std::string(View(text, size)), g.stmt.stmt_addr,
                                           g.pass.token_seq, g.pass.label_owner, g.pass.section});
}

void Settle_Constants() {
    std::vector<Pending_Constant> &pending = g.run.constants_pending;
    // A constant may wait for another that waits itself: repeat while any settles.
    bool progress = true;
    const std::string owner = g.pass.label_owner;
    while (progress && !pending.empty()) {
        progress = false;
        for (std::size_t i = 0; i < pending.size();) {
            const Pending_Constant &k = pending[i];
            g.pass.label_owner = k.label_owner; // local names as where it stands
            const Context c{std::numeric_limits<std::uint64_t>::max(),
                            Section_Moved(k.section, k.stmt_addr),
                            false,
                            false,
                            Section_Moved(k.section, g.run.layout.pass1_start[k.section].addr),
                            k.section};
            const Value_Word w = Evaluate(reinterpret_cast<const std::uint8_t *>(k.text.data()),
                                          static_cast<std::uint32_t>(k.text.size()), c);
            if (w.kind == Value_Kind::Number || w.kind == Value_Kind::Address) {
                LABEL_STRU &r = Label(k.label_id);
                r.label_offset = w.value;
                r.label_const_address = w.kind == Value_Kind::Address;
                r.label_settled = true;
                pending[i] = std::move(pending.back());
                pending.pop_back();
                progress = true;
            } else {
                ++i;
            }
        }
    }
    g.pass.label_owner = owner;
    pending.clear(); // the rest stay unsettled: pass 2 reports them where they stand
}

void Layout_Open(std::int32_t stru_id) {
    Note_Context_Use();
    if (stru_id < 0) return;
    std::vector<Stru_Layout> &layouts = g.run.layouts;
    if (layouts.size() <= static_cast<std::size_t>(stru_id))
        layouts.resize(static_cast<std::size_t>(stru_id) + 1);
    Stru_Layout &l = layouts[static_cast<std::size_t>(stru_id)];
    l.base = g.pass.addr_crt;
    const STRU_STRU &s = g.run.strus.base0[static_cast<std::size_t>(stru_id)];
    g.run.layout_by_name.emplace(std::string(View(s.stru_name, s.stru_name_len)), stru_id);
}

namespace {
// The layout of the structure being defined in pass 1, or null (another pass, no
// structure, or one already closed).
Stru_Layout *Open_Layout() {
    const Pass_State &p = g.pass;
    if (p.pass_nr != 1 || p.stru_crt < 0 ||
        static_cast<std::size_t>(p.stru_crt) >= g.run.layouts.size())
        return nullptr;
    Stru_Layout &l = g.run.layouts[static_cast<std::size_t>(p.stru_crt)];
    return l.closed ? nullptr : &l;
}
} // namespace

void Layout_Member_At(const std::uint8_t *name, std::uint32_t size) {
    Note_Context_Use();
    const Pass_State &p = g.pass;
    Stru_Layout *open = Open_Layout();
    if (!open) return;
    Stru_Layout &l = *open;
    l.members.emplace(std::string(View(name, size)),
                      Layout_Member{p.addr_crt - l.base, p.token_seq});
}

void Layout_Close() {
    Note_Context_Use();
    const Pass_State &p = g.pass;
    Stru_Layout *open = Open_Layout();
    if (!open) return;
    Stru_Layout &l = *open;
    l.size = p.addr_crt - l.base;
    l.closed = true;
    l.size_seq = p.token_seq;
}
