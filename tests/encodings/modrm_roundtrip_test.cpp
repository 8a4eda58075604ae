// Round trip of memory operands: many mov and jmp statements with memory operands of
// every encodable shape, written in random orders, spellings and spacing from a fixed
// seed, are assembled in one run; objdump reads the image back and each instruction
// must mean what its statement says (same registers, scale, displacement, operand size
// and immediate). The total length checks the short-displacement rules besides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

// The position in each table is the register's number in the encoding, so one random number serves
// all three sizes; 4 is esp, sp or ah.
const char *const kReg32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char *const kReg16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char *const kReg8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
// The two bases that cost extra bytes: esp needs a SIB byte, and ebp without a displacement needs
// a zero one.
constexpr std::uint32_t kEsp = 4, kEbp = 5;

// An address as a set of terms register*scale plus a displacement, in a form that
// does not depend on the order in which it was written.
struct Address {
    // Both sides sort before comparing, so [ebx+esi] and [esi+ebx] are equal. Without the sort the
    // comparison would depend on the written order.
    std::vector<std::pair<std::string, std::uint32_t>> terms; // sorted
    std::uint32_t disp = 0;
    bool operator==(const Address &o) const { return terms == o.terms && disp == o.disp; }
};

std::string Show(const Address &a) {
    std::string s = "[";
    for (const auto &t : a.terms)
        s += t.first + "*" + std::to_string(t.second) + "+";
    return s + std::to_string(a.disp) + "]";
}

struct Statement {
    std::string text;
    // what it means
    enum Kind { Load, Store, Store_Imm, Jump } kind = Load;
    std::string reg;        // Load, Store: the register
    std::uint32_t size = 0; // operand size in bits (32 for Jump)
    std::uint32_t imm = 0;  // Store_Imm: the value as stored (low bits)
    Address address;
    std::uint32_t length = 0; // bytes it must take
};

// Memory leaves its choices in the fields, and Length reads them from there, so Length is valid
// only for the operand drawn last. The random draws share one generator: an added or removed draw
// changes the statements after it.
class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    Statement Next() {
        Statement st;
        // The cast relies on Kind having exactly the four values 0 to 3.
        st.kind = static_cast<Statement::Kind>(Below(4));
        const std::string mem = Memory(st);
        std::uint32_t reg_nr = 0;
        if (st.kind == Statement::Load || st.kind == Statement::Store) {
            reg_nr = Below(8);
            st.size = Pick<std::uint32_t>({8, 16, 32});
            // Kept in lower case for the comparison; only the copy that goes into the text gets a
            // random spelling.
            st.reg = (st.size == 8 ? kReg8 : st.size == 16 ? kReg16 : kReg32)[reg_nr];
        }
        const std::string reg = Spell(st.reg);
        const std::string b = Blank(), c = Blank();
        switch (st.kind) {
        case Statement::Load:
            st.text = Spell("mov") + " " + Keywords() + reg + "," + b + mem;
            break;
        case Statement::Store:
            st.text = Spell("mov") + " " + Keywords() + mem + c + "," + b + reg;
            break;
        case Statement::Store_Imm: {
            // byte beats word beats dword; none gives 32 bits
            const bool kb = Below(3) == 0, kw = Below(3) == 0, kd = Below(3) == 0;
            std::string kws;
            std::vector<std::string> words;
            if (kb) words.push_back("byte");
            if (kw) words.push_back("word");
            if (kd) words.push_back("dword");
            std::shuffle(words.begin(), words.end(), rng_);
            for (const auto &w : words)
                kws += Spell(w) + " ";
            if (Below(2)) kws += Spell("ptr") + " ";
            // The order of the words does not matter: "dword byte" stores 8 bits, "dword word" 16.
            st.size = kb ? 8 : kw ? 16 : 32;
            // a value that fits the destination (a larger one is refused)
            const std::uint32_t raw = Displacement();
            // Keeps the low bits only, so a raw 0xFFFFFF80 becomes 0x80 for a byte and 0xFF80 for
            // a word, which is also what objdump's immediate is compared with.
            const std::uint32_t value = st.size == 8    ? raw & 0xFF
                                        : st.size == 16 ? raw & 0xFFFF
                                                        : raw;
            st.imm = value;
            st.text = Spell("mov") + " " + kws + mem + c + "," + b + Number(value);
            break;
        }
        case Statement::Jump:
            st.size = 32;
            st.text = Spell("jmp") + " " + mem;
            break;
        }
        // Comes last because it needs the operand size, the register number and the fields set by
        // Memory.
        st.length = Length(st, reg_nr);
        return st;
    }

  private:
    std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    // A repeated item is drawn more often: Blank lists the empty string twice, so two draws in
    // five give no space.
    template <typename T> T Pick(std::initializer_list<T> items) {
        return items.begin()[Below(static_cast<std::uint32_t>(items.size()))];
    }

    // Of the four ways, 1 puts the whole word in capitals, 2 decides letter by letter, and 0 and 3
    // leave it as it is.
    std::string Spell(const std::string &word) { // any case
        std::string s = word;
        const std::uint32_t how = Below(4);
        for (char &ch : s)
            if (ch >= 'a' && ch <= 'z' && (how == 1 || (how == 2 && Below(2))))
                ch = static_cast<char>(ch - 'a' + 'A');
        return s;
    }
    std::string Blank() { return Pick<const char *>({"", "", " ", "\t", "  "}); }
    std::string Keywords() { // size keywords where a register decides: no effect
        if (Below(4) != 0) return "";
        return Spell(Pick<const char *>({"byte", "word", "dword"})) + " " +
               (Below(2) ? Spell("ptr") + " " : "");
    }
    // Also supplies the immediates. The last case picks the values around the limits of a signed
    // byte, where the short and the long form meet.
    std::uint32_t Displacement() {
        switch (Below(4)) {
        case 0: return Below(0x80);          // one byte for mov
        case 1: return 0x80 + Below(0x1000); // 32 bits
        case 2: return static_cast<std::uint32_t>(rng_());
        default: return Pick<std::uint32_t>({0, 0x7F, 0x80, 0xFF, 0xFFFFFF80, 0xFFFFFFFF});
        }
    }
    // The leading 0 keeps a hexadecimal number from starting with a letter: 255 becomes "0ffh".
    // The loop runs at least once, so that 0 still gets a digit.
    std::string Number(std::uint32_t v) {
        if (v < 100000 && Below(2)) return std::to_string(v);
        static const char *digits = "0123456789abcdef";
        std::string hex;
        do {
            hex.insert(hex.begin(), digits[v & 15]);
            v >>= 4;
        } while (v != 0);
        return Spell("0" + hex + "h");
    }

    // A memory operand and its meaning; records in `st` what the encoding takes.
    std::string Memory(Statement &st) {
        // Draws again until the shape can be encoded; the fields are complete only after the
        // break.
        for (;;) {
            const bool has_base = Below(3) != 0;
            const bool has_index = Below(3) != 0;
            const bool has_disp = Below(2) != 0;
            if (!has_base && !has_index && !has_disp) continue;
            base_ = Below(8);
            index_ = Below(8);
            // A written scale of 1 differs from none: "esi*1" is an index for certain, while a
            // bare esi beside another register may become the base.
            scale_ = has_index ? Pick<std::uint32_t>({0, 1, 2, 4, 8}) : 0; // 0: none written
            if (has_index && !has_base && scale_ == 0) continue;           // that is a base alone
            if (has_index && scale_ != 0 && index_ == kEsp) continue;      // reported
            if (has_base && has_index && scale_ == 0 && base_ == kEsp && index_ == kEsp) continue;
            disp_ = has_disp ? Displacement() : 0;
            minus_ = has_disp && Below(3) == 0; // written subtracted: -N with N = -disp
            has_base_ = has_base;
            has_index_ = has_index;
            has_disp_ = has_disp;
            break;
        }
        // the factors in a random order
        struct Factor {
            std::string text;
            int role; // 0 base, 1 index, 2 displacement
        };
        std::vector<Factor> factors;
        if (has_base_) factors.push_back({Spell(kReg32[base_]), 0});
        if (has_index_) {
            std::string f = Spell(kReg32[index_]);
            if (scale_ != 0) {
                const std::string s = std::to_string(scale_);
                f = Below(2) ? f + Blank() + "*" + Blank() + s : s + Blank() + "*" + Blank() + f;
            }
            factors.push_back({f, 1});
        }
        // The subtraction wraps at 32 bits: a displacement of 0xFFFFFF80 is written as 80h behind
        // a minus. disp_ keeps the value meant, not the one written.
        if (has_disp_) factors.push_back({Number(minus_ ? 0u - disp_ : disp_), 2});
        std::shuffle(factors.begin(), factors.end(), rng_);
        std::string text = "[" + Blank();
        for (std::size_t i = 0; i < factors.size(); ++i) {
            const bool subtracted = minus_ && factors[i].role == 2;
            // A minus is needed even in front of the first factor, as in [-80h+ebx], but a plus
            // only between two factors.
            if (i != 0 || subtracted) text += Blank() + (subtracted ? "-" : "+") + Blank();
            text += factors[i].text;
        }
        text += Blank() + "]";

        // Which register the parser takes for the base: of two unscaled registers the
        // first written; an esp index moves into the base.
        enc_base_ = has_base_;
        enc_base_nr_ = base_;
        enc_index_nr_ = index_;
        if (has_base_ && has_index_ && scale_ == 0) {
            // Skips the displacement, which may stand anywhere. Both registers are present here,
            // so the search finds one.
            const bool index_first =
                std::find_if(factors.begin(), factors.end(), [](const Factor &f) {
                    return f.role != 2;
                })->role == 1;
            if (index_first) std::swap(enc_base_nr_, enc_index_nr_);
            // For [ebx+esp] this makes esp the base and ebx the index. The roles affect the
            // length: [ebp+eax] takes one byte more than [eax+ebp], because only the first has ebp
            // as its base.
            if (enc_index_nr_ == kEsp) std::swap(enc_base_nr_, enc_index_nr_);
        }

        // The meaning uses the registers as drawn, not the roles worked out above, since swapping
        // two unscaled registers leaves the address unchanged.
        Address &a = st.address;
        if (has_base_) a.terms.push_back({kReg32[base_], 1});
        if (has_index_) a.terms.push_back({kReg32[index_], scale_ == 0 ? 1 : scale_});
        std::sort(a.terms.begin(), a.terms.end());
        a.disp = disp_;
        return text;
    }

    // Adds up the bytes from the form alone. For mov word ptr [ebx+4], 5 that is opcode 1, prefix
    // 1, ModRM 1, displacement 1 and immediate 2, so 6.
    std::uint32_t Length(const Statement &st, std::uint32_t reg_nr) const {
        const bool is_mov = st.kind != Statement::Jump;
        // Jumps always count four bytes. For mov a high value is short only if it was written with
        // a minus: -80h takes one byte, 0ffffff80h takes four.
        const bool short_disp = is_mov && (disp_ < 0x80 || (minus_ && disp_ >= 0xFFFFFF80u));
        std::uint32_t n = 1; // the opcode
        if (is_mov && st.size == 16) ++n;
        if (!enc_base_ && !has_index_) { // [number]
            // Register number 0 (al, ax, eax) has an opcode with the address right behind it; the
            // other forms need a ModRM byte as well.
            const bool short_form =
                (st.kind == Statement::Load || st.kind == Statement::Store) && reg_nr == 0;
            n += short_form ? 4 : 5;
        } else if (!has_index_) { // [base] or [base+disp]
            // A written displacement counts even when it is 0, so mov with [ebx+0] is a byte
            // longer than with [ebx]. A bare [ebp] has no form without a displacement and gets one
            // byte.
            n += 1 + (enc_base_nr_ == kEsp ? 1 : 0);
            if (has_disp_)
                n += short_disp ? 1 : 4;
            else if (enc_base_nr_ == kEbp)
                n += 1;
        } else if (!enc_base_) { // [index*scale+disp32]
            // Without a base, the SIB form has a 32-bit displacement even if none was written,
            // hence the four zero bytes for [esi*4].
            n += 2 + 4;
        } else if (!has_disp_) { // [base+index*scale]
            n += 2 + (enc_base_nr_ == kEbp ? 1 : 0);
        } else {
            n += 2 + (short_disp ? 1 : 4);
        }
        if (st.kind == Statement::Store_Imm) n += st.size / 8;
        return n;
    }

    std::mt19937 rng_;
    bool has_base_ = false, has_index_ = false, has_disp_ = false, minus_ = false;
    std::uint32_t base_ = 0, index_ = 0, scale_ = 0, disp_ = 0;
    // The roles as the parser assigns them, which may differ from base_ and index_; Length counts
    // with these.
    bool enc_base_ = false;
    std::uint32_t enc_base_nr_ = 0, enc_index_nr_ = 0;
};

// What objdump's line says, in the terms of Statement.
struct Decoded {
    // Left empty when the line has no such part, and the test relies on that: a jump or a stored
    // immediate must show no register.
    std::string mnemonic, reg, size_ptr;
    bool has_imm = false;
    std::uint32_t imm = 0;
    Address address;
    bool ok = false;
};

std::uint32_t Parse_Hex(const std::string &s) {
    return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

// Adds to what `a` already holds, so it must start out empty. "ebx+esi*4-0x10" gives the terms
// ebx*1 and esi*4 and the displacement 0xFFFFFFF0.
bool Parse_Address(const std::string &inner, Address &a) {
    std::size_t i = 0;
    std::uint32_t sign = 1;
    while (i < inner.size()) {
        if (inner[i] == '+' || inner[i] == '-') {
            // Multiplying by 0xFFFFFFFF negates modulo 2^32, so a subtracted number ends up in the
            // same form as Address::disp.
            sign = inner[i] == '-' ? 0xFFFFFFFFu : 1u;
            ++i;
        }
        std::size_t j = inner.find_first_of("+-", i);
        if (j == std::string::npos) j = inner.size();
        const std::string term = inner.substr(i, j - i);
        if (term.rfind("0x", 0) == 0) {
            a.disp += sign * Parse_Hex(term.substr(2));
        } else {
            const std::size_t star = term.find('*');
            const std::string reg = term.substr(0, star);
            const std::uint32_t scale =
                star == std::string::npos
                    ? 1
                    : static_cast<std::uint32_t>(std::stoul(term.substr(star + 1)));
            // Only names of the 32-bit form are accepted; with another one the decoding fails and
            // the statement is reported.
            if (reg.size() != 3 || reg[0] != 'e') return false;
            a.terms.push_back({reg, scale});
        }
        i = j;
    }
    std::sort(a.terms.begin(), a.terms.end());
    return true;
}

// Splits at the first space and then at the commas: "mov dword ptr [ebx+0x4],0x5" gives mnemonic
// mov, size dword, displacement 4 and immediate 5. The result is ok only if an operand in brackets
// was read.
Decoded Decode(const std::string &line) {
    Decoded d;
    const std::size_t sp = line.find(' ');
    if (sp == std::string::npos) return d;
    d.mnemonic = line.substr(0, sp);
    std::vector<std::string> ops;
    std::size_t start = sp + 1;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        ops.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    bool have_mem = false;
    for (std::string op : ops) {
        // Each prefix must match at the very start, so "word ptr " is not found inside "dword ptr
        // ".
        for (const char *p : {"byte ptr ", "word ptr ", "dword ptr "})
            if (op.rfind(p, 0) == 0) {
                d.size_ptr = std::string(p).substr(0, std::string(p).find(' '));
                op = op.substr(std::string(p).size());
            }
        if (!op.empty() && op.front() == '[' && op.back() == ']') {
            if (!Parse_Address(op.substr(1, op.size() - 2), d.address)) return d;
            have_mem = true;
        } else if (op.rfind("0x", 0) == 0) {
            d.has_imm = true;
            d.imm = Parse_Hex(op.substr(2));
        } else {
            d.reg = op;
        }
    }
    d.ok = have_mem;
    return d;
}

std::string Lower(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

TEST(Modrm_Round_Trip, Random_Memory_Operands_Decode_To_What_The_Source_Says) {
    KEX_REQUIRE_OBJDUMP();
    Generator gen(20261222u);
    std::vector<Statement> statements;
    std::string src;
    std::uint32_t total = 0;
    // The expected values come from the statements themselves, so the seed or the count can change
    // without editing any list.
    for (int i = 0; i < 3000; ++i) {
        statements.push_back(gen.Next());
        src += statements.back().text + "\n";
        total += statements.back().length;
    }
    Run_Result r = Run_Kex({"r.asm", "out.bin"}, {{"r.asm", src}});
    // Stops here if anything was reported, since a refused statement would put the later ones out
    // of step with objdump's lines.
    ASSERT_TRUE(Bytes_Equal(expect::Run_Same("r.asm", ""), r.console));
    EXPECT_EQ(r.output.size(), total) << "the statements took other lengths than their forms";

    const std::vector<std::string> lines = Objdump_Intel(r.output);
    // Statements and lines are paired by position, so the counts must agree before the loop.
    ASSERT_EQ(lines.size(), statements.size());
    int failures = 0;
    // Ends after ten failures, because one instruction of the wrong length can make many after it
    // read wrongly.
    for (std::size_t i = 0; i < statements.size() && failures < 10; ++i) {
        const Statement &st = statements[i];
        const Decoded d = Decode(lines[i]);
        const char *want_ptr = st.size == 8 ? "byte" : st.size == 16 ? "word" : "dword";
        bool same = d.ok && d.address == st.address;
        switch (st.kind) {
        case Statement::Load:
        case Statement::Store:
            // the A0..A3 forms are read without a size; the register says it
            same = same && d.mnemonic == "mov" && d.reg == Lower(st.reg) && !d.has_imm &&
                   (d.size_ptr.empty() || d.size_ptr == want_ptr);
            break;
        case Statement::Store_Imm:
            // The size has to be shown here, since no register gives it away; an immediate
            // compared alone would not tell a byte 5 from a dword 5.
            same = same && d.mnemonic == "mov" && d.reg.empty() && d.size_ptr == want_ptr &&
                   d.has_imm && d.imm == st.imm;
            break;
        case Statement::Jump:
            same = same && d.mnemonic == "jmp" && d.reg.empty() && d.size_ptr == "dword";
            break;
        }
        if (!same) {
            ++failures;
            ADD_FAILURE() << "statement " << i + 1 << ": " << st.text << "\n  objdump: " << lines[i]
                          << "\n  address wanted " << Show(st.address) << ", read "
                          << Show(d.address);
        }
    }
}

} // namespace
