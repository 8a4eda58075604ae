// Matching a statement's operands against the table of forms, and emitting the form.
#include "encodings/forms.h"

#include <algorithm>
#include <array>

#include "encodings/form_table.h"
#include "encodings/output_image.h"
#include "labels/labels.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"

using form_table::kForms;
using form_table::kMnemonics;

std::span<const Form> Forms() {
    return kForms;
}

std::span<const Mnemonic> Mnemonics() {
    return kMnemonics;
}

namespace {
// The mnemonics' numbers in the order of their names, for a binary search.
constexpr std::array<std::uint16_t, kMnemonics.size()> Build_By_Name() {
    std::array<std::uint16_t, kMnemonics.size()> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<std::uint16_t>(i);
    std::sort(t.begin(), t.end(), [](std::uint16_t a, std::uint16_t b) {
        return kMnemonics[a].name < kMnemonics[b].name;
    });
    return t;
}
constexpr std::array<std::uint16_t, kMnemonics.size()> kByName = Build_By_Name();
static_assert(kMnemonics.size() <= 0xFFFF);
} // namespace

std::int32_t Find_Mnemonic(std::string_view name) {
    const auto *at = std::lower_bound(
        kByName.begin(), kByName.end(), name,
        [](std::uint16_t i, std::string_view n) { return kMnemonics[i].name < n; });
    return at != kByName.end() && kMnemonics[*at].name == name ? static_cast<std::int32_t>(*at)
                                                               : -1;
}

std::uint32_t Form_Operand_Count(const Form &f) {
    return form_table::Operand_Count(f);
}

namespace {
std::string_view Class_Text(Cls c, std::uint16_t flags) {
    switch (c) {
    case Cls::RM: return "r/m";
    case Cls::R: return "r";
    case Cls::ACC: return "acc";
    case Cls::M: return "m";
    case Cls::IMM: return "imm";
    case Cls::IMM8S:
    case Cls::IMM8: return "imm8";
    case Cls::IMM16: return "imm16";
    case Cls::ONE: return "1";
    case Cls::CL: return "cl";
    case Cls::DX: return "dx";
    case Cls::RM8: return "r/m8";
    case Cls::RM16: return "r/m16";
    case Cls::R32: return "r32";
    case Cls::RM32: return "r/m32";
    case Cls::REL: return (flags & F_REL8) ? "rel8" : "rel32";
    case Cls::None: break;
    }
    return "";
}

// The classes whose size is the form's operand size S.
constexpr bool Sized(Cls c) {
    return c == Cls::RM || c == Cls::R || c == Cls::ACC || c == Cls::IMM || c == Cls::IMM8S;
}
bool Has_Sized_Operand(const Form &f) {
    return Sized(f.op[0]) || Sized(f.op[1]) || Sized(f.op[2]);
}
bool Is_Rm(Cls c) {
    return c == Cls::RM || c == Cls::M || c == Cls::RM8 || c == Cls::RM16 || c == Cls::RM32;
}
bool Is_Reg(Cls c) {
    return c == Cls::R || c == Cls::R32;
}
std::uint8_t Size_Bit(std::uint32_t size) {
    return size == 8 ? S8 : size == 16 ? S16 : size == 32 ? S32 : 0;
}

// A number fits a field of `bits` when it is -2^(bits-1) .. 2^bits - 1.
bool Fits(std::uint32_t value, std::uint32_t bits) {
    if (bits >= 32) return true;
    const auto v = static_cast<std::int64_t>(static_cast<std::int32_t>(value));
    const std::int64_t low = -(std::int64_t{1} << (bits - 1));
    const std::int64_t high = (std::int64_t{1} << bits) - 1;
    return (v >= low && v <= high) || value <= static_cast<std::uint32_t>(high);
}
// The number, read at the operand size as a signed value, is -128..127.
bool Fits_Signed_Byte(std::uint32_t value, std::uint32_t size) {
    if (!Fits(value, size)) return false;
    // the value's low `size` bits, sign-extended, plus 128 is 0..255
    const std::uint32_t mask = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1;
    return ((value + 128u) & mask) <= 255u;
}

constexpr bool Kind_Fits(Cls c, Operand_Kind k) {
    switch (c) {
    case Cls::RM:
    case Cls::RM8:
    case Cls::RM16:
    case Cls::RM32: return k == Operand_Kind::Register || k == Operand_Kind::Memory;
    case Cls::R:
    case Cls::ACC:
    case Cls::CL:
    case Cls::DX:
    case Cls::R32: return k == Operand_Kind::Register;
    case Cls::M: return k == Operand_Kind::Memory;
    case Cls::IMM:
    case Cls::IMM8: // (a label in a fixed field only as a value pass 1 had not met: Try)
    case Cls::IMM16:
    case Cls::REL: return k == Operand_Kind::Immediate || k == Operand_Kind::Label;
    case Cls::IMM8S:
    case Cls::ONE: return k == Operand_Kind::Immediate;
    case Cls::None: break;
    }
    return false;
}

// What Try looks at first, for every form at once: its operand count, and for each
// operand the kinds its class takes (a bit per kind, four bits an operand).
struct Form_Key {
    std::uint32_t count;
    std::uint32_t kinds;
    std::uint32_t sized; // the operands whose class is Sized, a bit each
};
constexpr std::uint32_t Kind_Bit(Operand_Kind k, std::uint32_t i) {
    return 1u << (4 * i + static_cast<std::uint32_t>(k));
}
constexpr std::array<Form_Key, kForms.size()> Build_Form_Keys() {
    std::array<Form_Key, kForms.size()> t{};
    for (std::size_t f = 0; f < kForms.size(); ++f) {
        t[f].count = form_table::Operand_Count(kForms[f]);
        for (std::uint32_t i = 0; i < t[f].count; ++i)
            t[f].sized |= Sized(kForms[f].op[i]) ? 1u << i : 0u;
        for (std::uint32_t i = 0; i < t[f].count; ++i)
            for (const Operand_Kind k : {Operand_Kind::Register, Operand_Kind::Immediate,
                                         Operand_Kind::Memory, Operand_Kind::Label})
                if (Kind_Fits(kForms[f].op[i], k)) t[f].kinds |= Kind_Bit(k, i);
    }
    return t;
}
constexpr std::array<Form_Key, kForms.size()> kFormKeys = Build_Form_Keys();
static_assert(static_cast<std::uint32_t>(Operand_Kind::Label) < 4);

// The kinds of a statement's operands, a bit each as Form_Key has them (no form has
// more than 3 operands: a statement with more matches none by its count).
std::uint32_t Kinds_Of(std::span<const Operand> ops) {
    std::uint32_t kinds = 0;
    for (std::uint32_t i = 0; i < ops.size() && i < 3; ++i)
        kinds |= Kind_Bit(ops[i].kind, i);
    return kinds;
}

// A memory operand's own size: its qualifier, else the data label alone in it.
std::uint32_t Memory_Size(const Operand &o) {
    return o.size != 0 ? o.size : o.label_size;
}

bool Fixed_Fits(const Operand &o, std::uint32_t size, bool need_size) {
    if (o.kind == Operand_Kind::Register) return o.size == size;
    const std::uint32_t m = Memory_Size(o);
    return m == size || (m == 0 && !need_size);
}

enum class Outcome { Match, No, Size_Mismatch, Too_Big };

struct Trial {
    Outcome outcome = Outcome::No;
    std::uint32_t size = 0; // S
    std::uint32_t bad = 0;  // the operand that decided a failure
    // A match sized 32 by default whose memory operand is a smaller data label defined
    // further down (pass 1 could not size by it): that operand, else -1.
    std::int32_t late = -1;
    // A match whose value pass 1 had not met (it placed 0 there) and that pass 2 finds
    // wrong for its field: that operand and its report, else -1. The statement keeps
    // pass 1's bytes.
    std::int32_t late_value = -1;
    Msg_Id late_msg = Msg_Id::Invalid_Operand;
};

// A value that pass 1 had not met (a label further down, a constant that uses one) and
// pass 1 placed as 0 in a field of `bits`: the report pass 2 makes about it, if any. An
// address takes 32 bits (in a sized immediate a smaller one is "Operand size mismatch:",
// in a fixed field "Invalid operand:"); a number must fit the field.
bool Late_Value_Wrong(const Operand &o, std::uint32_t bits, bool sized, Msg_Id &msg) {
    if (o.undefined) return false; // reported as undefined where it is placed
    if (o.address) {
        if (bits >= 32) return false;
        msg = sized ? Msg_Id::Size_Mismatch : Msg_Id::Invalid_Operand;
        return true;
    }
    if (Fits(o.value, bits)) return false;
    msg = Msg_Id::Number_Too_Big;
    return true;
}

// kinds: Kinds_Of(ops).
Trial Try(const Form &f, const Form_Key &key, std::span<const Operand> ops, std::uint32_t kinds,
          const Statement_Options &opt) {
    Trial t;
    const std::uint32_t n = key.count;
    if (n != ops.size()) return t;
    if ((f.flags & F_SHORT) && !opt.short_jump) return t;
    if ((f.flags & F_NEAR) && opt.short_jump) return t;
    if (opt.short_jump && (f.flags & F_REL8) == 0) { // `short` asks for a jump's 2 bytes
        t.bad = n - 1;
        return t;
    }
    if (const std::uint32_t misfit = kinds & ~key.kinds; misfit != 0) {
        t.bad = static_cast<std::uint32_t>(__builtin_ctz(misfit)) / 4; // the first one
        return t;
    }
    // The operand size: registers, then a memory qualifier, then a data label, else 32.
    std::uint32_t s = 0, giver = 0;
    for (std::uint32_t pass = 0; pass < 2; ++pass)
        for (std::uint32_t i = 0; i < n; ++i) {
            if ((key.sized >> i & 1u) == 0) continue;
            const Operand &o = ops[i];
            std::uint32_t own = 0;
            if (pass == 0 && o.kind == Operand_Kind::Register) own = o.size;
            if (pass == 1 && o.kind == Operand_Kind::Memory) own = o.size;
            if (own == 0) continue;
            if (s == 0) {
                s = own;
                giver = i;
            } else if (s != own) {
                t.outcome = Outcome::Size_Mismatch;
                t.bad = i > giver ? i : giver;
                return t;
            }
        }
    // Without those, a size keyword before an immediate sizes the operation (add [x],
    // byte 1; push word 5).
    for (std::uint32_t i = 0; i < n && s == 0; ++i)
        if ((key.sized >> i & 1u) != 0 && ops[i].kind != Operand_Kind::Memory) {
            s = ops[i].size;
            giver = i;
        }
    for (std::uint32_t i = 0; i < n && s == 0; ++i)
        if ((key.sized >> i & 1u) != 0 && ops[i].kind == Operand_Kind::Memory) {
            s = ops[i].label_size != 0 ? ops[i].label_size : 32;
            giver = i;
            if (ops[i].label_size == 0 &&
                (ops[i].late_label_size == 8 || ops[i].late_label_size == 16))
                t.late = static_cast<std::int32_t>(i);
        }
    if (s == 0) s = 32;
    if ((f.sizes & Size_Bit(s)) == 0) {
        t.bad = giver;
        return t;
    }
    t.size = s;
    const bool need_size = (f.flags & F_MEM_SIZED) != 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Operand &o = ops[i];
        bool ok = true;
        switch (f.op[i]) {
        case Cls::ACC: ok = o.reg == 0; break;
        case Cls::CL: ok = o.size == 8 && o.reg == 1; break;
        case Cls::DX: ok = o.size == 16 && o.reg == 2; break;
        case Cls::R: ok = o.size == s; break;
        case Cls::RM: ok = o.kind == Operand_Kind::Memory || o.size == s; break;
        case Cls::RM8: ok = Fixed_Fits(o, 8, need_size); break;
        case Cls::RM16: ok = Fixed_Fits(o, 16, need_size); break;
        case Cls::R32: ok = o.size == 32; break;
        case Cls::RM32:
            ok = o.kind == Operand_Kind::Register ? o.size == 32 : Memory_Size(o) % 32 == 0;
            break;
        case Cls::ONE: ok = o.value == 1; break;
        case Cls::REL: ok = o.size == 0 || o.size == 32; break; // not `jne word x`
        case Cls::IMM8S: ok = Fits_Signed_Byte(o.value, s); break;
        case Cls::IMM:
        case Cls::IMM8:
        case Cls::IMM16: {
            const bool sized = f.op[i] == Cls::IMM;
            const std::uint32_t bits = sized ? s : f.op[i] == Cls::IMM8 ? 8 : 16;
            // (an address is one wherever it lies: pass 1 tells its size by it even
            // without its value, unless it read it as a name not defined yet)
            const bool late = o.address ? o.stand_in : o.forward;
            if (o.kind == Operand_Kind::Label && late) {
                // pass 1 placed 0: the same length in pass 2, with a report if wrong
                if (Late_Value_Wrong(o, bits, sized, t.late_msg))
                    t.late_value = static_cast<std::int32_t>(i);
            } else if (o.kind == Operand_Kind::Label) { // an address
                if (bits < 32 && sized) {
                    t.outcome = Outcome::Size_Mismatch;
                    t.bad = i;
                    return t;
                }
                ok = bits >= 32;
            } else if (!Fits(o.value, bits)) {
                t.outcome = Outcome::Too_Big;
                t.bad = i;
                return t;
            }
            break;
        }
        default: break;
        }
        if (!ok) {
            t.bad = i;
            return t;
        }
    }
    t.outcome = Outcome::Match;
    return t;
}

// The texts of the trace records, by Form_Record: prefix, the name in capitals or as it
// is, suffix.
struct Record_Scheme {
    std::string_view prefix;
    bool capitals;
    std::string_view suffix;
};
constexpr Record_Scheme kRecords[] = {
    {"+++On Token ", true, ""},
    {"+++ON Mode ", true, ""},
    {"+++ON Mode ", true, " []"},
    {"+++Encode ", false, ""},
};

[[gnu::noinline]] void Trace_Form(const Form &f, std::span<const Operand> ops, std::uint32_t size) {
    const std::string text = Form_Record_Text(Form_Record::Encoder, Form_Text(f));
    Trace_Log::Run t(g_report.ods);
    t.Msg(text);
    t.Inline("size:");
    t.Dec(size);
    for (const Operand &o : ops)
        t.Hex(o.kind == Operand_Kind::Register ? o.reg
              : o.kind == Operand_Kind::Memory ? o.mem.disp
                                               : o.value);
}

// put(value, bytes) emits.
template <class Put>
void Emit_Form_With(const Form &f, std::span<const Operand> ops, std::uint32_t s,
                    std::uint32_t pass_nr, Put put) {
    const std::uint32_t n = static_cast<std::uint32_t>(ops.size());
    const Operand *reg = nullptr;
    const Operand *rm = nullptr;
    const Operand *target = nullptr;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (Is_Reg(f.op[i])) reg = &ops[i];
        if (Is_Rm(f.op[i])) rm = &ops[i];
        if (f.op[i] == Cls::REL) target = &ops[i];
    }
    if ((f.flags & F_PLUS_R) && reg == nullptr) // xchg acc,r takes the other register
        for (std::uint32_t i = 0; i < n; ++i)
            if (f.op[i] == Cls::ACC) reg = &ops[i];
    if (f.flags & F_DUP) rm = reg;
    if (s == 16 && Has_Sized_Operand(f)) put(0x66, 1);
    for (std::uint32_t k = 0; k + 1 < f.opcode_len; ++k)
        put(f.opcode[k], 1);
    std::uint32_t last = f.opcode[f.opcode_len - 1];
    if ((f.flags & F_W) && s != 8) ++last;
    if ((f.flags & F_PLUS_R) && reg != nullptr) last += reg->reg;
    put(last, 1);
    if (f.ext != kNoModRM) {
        const std::uint32_t field =
            f.ext == kExtReg ? (reg != nullptr ? reg->reg : 0) : static_cast<std::uint32_t>(f.ext);
        if (rm != nullptr && rm->kind == Operand_Kind::Memory)
            Emit_Mem_Operand(field, rm->mem,
                             rm->short_disp ? Disp_Size::Short_When_Below_80h
                                            : Disp_Size::Always_32);
        else
            put(0xC0 | (field << 3) | (rm != nullptr ? rm->reg : 0), 1);
    }
    if (target != nullptr) {
        const bool rel8 = (f.flags & F_REL8) != 0;
        const std::uint32_t end = g_image_pass.addr_crt + (rel8 ? 1 : 4);
        // A target pass 1 does not know yet is taken as the next instruction.
        const bool unknown = target->kind == Operand_Kind::Label &&
                             (target->undefined || (target->forward && pass_nr == 1));
        if (target->kind == Operand_Kind::Label && (target->undefined || target->forward))
            g_image_pass.stand_in_target = true; // (in both passes)
        const std::uint32_t to = unknown ? end : target->value;
        const std::uint32_t disp = to - end;
        if (target->undefined &&
            !Report_Extern_Use({reinterpret_cast<const char *>(target->token), target->token_size}))
            Report(Msg_Id::Label_Undefined, target->token, target->token_size);
        Trace_Msg("Jump Displacement:");
        Trace_Dec(disp);
        // Pass 2 alone judges the reach: a target that pass 1 knows here (its value is read
        // alike in both passes, or the reading said otherwise) within it is no use of
        // context.
        if (unknown || target->forward || target->undefined || (rel8 && disp + 128u > 255u))
            Note_Context_Use();
        if (rel8) {
            const bool in_reach = disp + 128u <= 255u; // -128..127
            if (pass_nr == 2 && !unknown && !in_reach)
                Report(Msg_Id::Jump_Out_Of_Range, target->token, target->token_size);
            put(disp, 1);
        } else {
            put(disp, 4);
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const Operand &o = ops[i];
        switch (f.op[i]) {
        case Cls::IMM:
            if (o.kind == Operand_Kind::Label && o.undefined)
                Report(Msg_Id::Undefined_Symbol, o.token, o.token_size);
            put(o.value, s == 8 ? 1 : s == 16 ? 2 : 4); // 0 for a name not known yet
            break;
        case Cls::IMM8S: put(o.value, 1); break;
        case Cls::IMM8:
        case Cls::IMM16:
            if (o.kind == Operand_Kind::Label && o.undefined)
                Report(Msg_Id::Undefined_Symbol, o.token, o.token_size);
            put(o.value, f.op[i] == Cls::IMM8 ? 1 : 2);
            break;
        default: break;
        }
    }
}

// The most bytes a form emits: a 66h prefix, its opcode, ModRM, SIB and a 32-bit
// displacement, a 32-bit branch displacement, its immediates.
constexpr std::uint32_t Most_Bytes(const Form &f) {
    std::uint32_t n = 1 + f.opcode_len + (f.ext != kNoModRM ? 6 : 0);
    for (const Cls c : f.op)
        n += c == Cls::REL || c == Cls::IMM      ? 4
             : c == Cls::IMM16                   ? 2
             : c == Cls::IMM8 || c == Cls::IMM8S ? 1
                                                 : 0;
    return n;
}
constexpr std::uint32_t kMostFormBytes = 15;
constexpr bool Forms_Fit_Most_Bytes() {
    for (const Form &f : kForms)
        if (Most_Bytes(f) > kMostFormBytes) return false;
    return true;
}
static_assert(Forms_Fit_Most_Bytes());

void Emit_Form(const Form &f, std::span<const Operand> ops, std::uint32_t s,
               std::uint32_t pass_nr) {
    if (Tracing()) Trace_Form(f, ops, s); // the record's text is built only when it is kept
    // Where all its bytes take the emits' common case, they are placed without its checks.
    if (Emit_Common_Case(kMostFormBytes))
        Emit_Form_With(f, ops, s, pass_nr,
                       [](std::uint32_t v, std::uint32_t n) { Emit_Value_Unchecked(v, n); });
    else
        Emit_Form_With(f, ops, s, pass_nr,
                       [](std::uint32_t v, std::uint32_t n) { Emit_Value(v, n); });
}
} // namespace

std::string Form_Record_Text(Form_Record record, std::string_view name) {
    const Record_Scheme &r = kRecords[static_cast<std::size_t>(record)];
    std::string text(r.prefix);
    for (const char c : name)
        text += static_cast<char>(r.capitals && c >= 'a' && c <= 'z' ? c - 32 : c);
    text += r.suffix;
    return text;
}

std::string Form_Text(const Form &f) {
    std::string text(f.name);
    for (std::uint32_t i = 0; i < 3 && f.op[i] != Cls::None; ++i) {
        text += i == 0 ? ' ' : ',';
        text += Class_Text(f.op[i], f.flags);
    }
    return text;
}

const Form *Encode_Statement(const Mnemonic &m, std::span<const Operand> ops,
                             const Statement_Options &opt) {
    Trial mismatch;
    std::uint32_t furthest = 0;
    bool counted = false;
    const std::uint32_t kinds = Kinds_Of(ops);
    for (std::uint32_t k = 0; k < m.form_count; ++k) {
        const Form &f = kForms[m.first_form + k];
        const Form_Key &key = kFormKeys[m.first_form + k];
        const Trial t = Try(f, key, ops, kinds, opt);
        if (t.outcome == Outcome::Match) {
            // Pass 1 took 32 bits for the label further down; only a size keyword settles
            // it, so it is said, and pass 1's bytes are placed again.
            if (t.late >= 0) {
                const Operand &o = ops[static_cast<std::size_t>(t.late)];
                Report(Msg_Id::Pass_Dependent, Bracket_Text_Without_Blanks(o.token, o.token_size));
            }
            if (t.late_value >= 0) {
                // pass 1 placed 0 for the value: so does pass 2, after its report
                std::array<Operand, 3> kept{};
                std::copy(ops.begin(), ops.end(), kept.begin());
                Operand &o = kept[static_cast<std::size_t>(t.late_value)];
                Report(t.late_msg, o.token, o.token_size);
                o.value = 0;
                Emit_Form(f, std::span<const Operand>(kept.data(), ops.size()), t.size,
                          opt.pass_nr);
                return &f;
            }
            Emit_Form(f, ops, t.size, opt.pass_nr);
            return &f;
        }
        if (t.outcome == Outcome::Too_Big) {
            Report(Msg_Id::Number_Too_Big, ops[t.bad].token, ops[t.bad].token_size);
            return nullptr;
        }
        if (t.outcome == Outcome::Size_Mismatch && mismatch.outcome != Outcome::Size_Mismatch)
            mismatch = t;
        if (key.count == ops.size()) {
            if (!counted || t.bad > furthest) furthest = t.bad;
            counted = true;
        }
    }
    if (ops.empty()) return nullptr; // a short jump form asked for without a target
    if (mismatch.outcome == Outcome::Size_Mismatch) {
        const Operand &o = ops[mismatch.bad];
        Report(Msg_Id::Size_Mismatch, o.token, o.token_size);
        return nullptr;
    }
    const Operand &o = ops[counted ? furthest : ops.size() - 1];
    Report(Msg_Id::Invalid_Operand, o.token, o.token_size);
    return nullptr;
}
