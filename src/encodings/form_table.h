// The table of instruction forms, built at compile time: a row per form, in matching
// order, and the mnemonics derived from it. Seen by the keyword table (which makes every
// mnemonic a keyword) and by the encoder.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "encodings/forms.h"

namespace form_table {
using C = Cls;
constexpr C N = C::None;

// `len` says how many bytes of `op` are emitted; the rest stay zero. `ext` is a /digit for ModRM's
// reg field, kExtReg to put the register operand there, or kNoModRM for no ModRM byte.
constexpr Form Row(std::string_view name, C a, C b, C c, std::uint8_t sizes,
                   std::array<std::uint8_t, 3> op, std::uint8_t len, std::int8_t ext,
                   std::uint16_t flags = 0) {
    return Form{name, {a, b, c}, sizes, {op[0], op[1], op[2]}, len, ext, flags};
}
constexpr std::uint8_t kAll = S8 | S16 | S32;
// For forms without a byte version: an 8-bit operand fails the size check and matching goes on to
// the next row.
constexpr std::uint8_t kWide = S16 | S32;

// The condition codes and every name written for them.
struct Condition {
    std::string_view j, set, cmov;
    // Added to the base opcode of each family: 70h and 0F 80h for jumps, 0F 90h for set, 0F 40h
    // for cmov.
    std::uint8_t code;
};
constexpr Condition kConditions[] = {
    {"jo", "seto", "cmovo", 0},       {"jno", "setno", "cmovno", 1},
    {"jb", "setb", "cmovb", 2},       {"jc", "setc", "cmovc", 2},
    {"jnae", "setnae", "cmovnae", 2}, {"jae", "setae", "cmovae", 3},
    {"jnb", "setnb", "cmovnb", 3},    {"jnc", "setnc", "cmovnc", 3},
    {"je", "sete", "cmove", 4},       {"jz", "setz", "cmovz", 4},
    {"jne", "setne", "cmovne", 5},    {"jnz", "setnz", "cmovnz", 5},
    {"jbe", "setbe", "cmovbe", 6},    {"jna", "setna", "cmovna", 6},
    {"ja", "seta", "cmova", 7},       {"jnbe", "setnbe", "cmovnbe", 7},
    {"js", "sets", "cmovs", 8},       {"jns", "setns", "cmovns", 9},
    {"jp", "setp", "cmovp", 10},      {"jpe", "setpe", "cmovpe", 10},
    {"jnp", "setnp", "cmovnp", 11},   {"jpo", "setpo", "cmovpo", 11},
    {"jl", "setl", "cmovl", 12},      {"jnge", "setnge", "cmovnge", 12},
    {"jge", "setge", "cmovge", 13},   {"jnl", "setnl", "cmovnl", 13},
    {"jle", "setle", "cmovle", 14},   {"jng", "setng", "cmovng", 14},
    {"jg", "setg", "cmovg", 15},      {"jnle", "setnle", "cmovnle", 15},
};
constexpr std::size_t kConditionNames = sizeof kConditions / sizeof kConditions[0];

// add or adc sbb and sub xor cmp: /digit and the base of their opcodes.
constexpr std::string_view kArith[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
// rol ror rcl rcr shl sal shr sar: /digit
struct Named_Digit {
    std::string_view name;
    std::int8_t digit;
};
constexpr Named_Digit kShifts[] = {{"rol", 0}, {"ror", 1}, {"rcl", 2}, {"rcr", 3},
                                   {"shl", 4}, {"sal", 4}, {"shr", 5}, {"sar", 7}};
// imul is not among them: its one-operand row has to stand beside its longer forms.
constexpr Named_Digit kUnary[] = {{"not", 2}, {"neg", 3}, {"mul", 4}, {"div", 6}, {"idiv", 7}};
struct Named_Bytes {
    std::string_view name;
    std::array<std::uint8_t, 3> op;
    std::uint8_t len;
};
// Instructions without operands (string instructions and prefixes among them).
constexpr Named_Bytes kNoOperands[] = {
    {"movsb", {0xA4}, 1},     {"movsw", {0x66, 0xA5}, 2}, {"movsd", {0xA5}, 1},
    {"cmpsb", {0xA6}, 1},     {"cmpsw", {0x66, 0xA7}, 2}, {"cmpsd", {0xA7}, 1},
    {"scasb", {0xAE}, 1},     {"scasw", {0x66, 0xAF}, 2}, {"scasd", {0xAF}, 1},
    {"lodsb", {0xAC}, 1},     {"lodsw", {0x66, 0xAD}, 2}, {"lodsd", {0xAD}, 1},
    {"stosb", {0xAA}, 1},     {"stosw", {0x66, 0xAB}, 2}, {"stosd", {0xAB}, 1},
    {"insb", {0x6C}, 1},      {"insw", {0x66, 0x6D}, 2},  {"insd", {0x6D}, 1},
    {"outsb", {0x6E}, 1},     {"outsw", {0x66, 0x6F}, 2}, {"outsd", {0x6F}, 1},
    {"repe", {0xF3}, 1},      {"repz", {0xF3}, 1},        {"repne", {0xF2}, 1},
    {"repnz", {0xF2}, 1},     {"stc", {0xF9}, 1},         {"std", {0xFD}, 1},
    {"sahf", {0x9E}, 1},      {"cwd", {0x66, 0x99}, 2},   {"cwde", {0x98}, 1},
    {"daa", {0x27}, 1},       {"das", {0x2F}, 1},         {"xlatb", {0xD7}, 1},
    {"ud2", {0x0F, 0x0B}, 2}, {"wait", {0x9B}, 1},
};
struct Named_Opcode {
    std::string_view name;
    std::uint8_t op;
};
constexpr Named_Opcode kBitTests[] = {{"bt", 0xA3}, {"bts", 0xAB}, {"btr", 0xB3}, {"btc", 0xBB}};
constexpr Named_Opcode kLoops[] = {{"loop", 0xE2},   {"loope", 0xE1},  {"loopz", 0xE1},
                                   {"loopne", 0xE0}, {"loopnz", 0xE0}, {"jecxz", 0xE3}};

// Room for the rows while they are built; the table itself has exactly its rows.
constexpr std::size_t kFormRoom = 512;
struct Built_Forms {
    std::array<Form, kFormRoom> rows{};
    std::size_t count = 0;
};

// Encode_Statement tries a mnemonic's rows from the top and emits the first match, so a row with a
// special short encoding must precede the more general one that also accepts its operands. Rows of
// one name must also stay adjacent, or Forms_Grouped stops the build.
constexpr Built_Forms Build() {
    Built_Forms b;
    // Going past kFormRoom would be an out-of-range index in a constant expression, which does not
    // compile.
    auto add = [&b](const Form &f) { b.rows[b.count++] = f; };
    // The order of kArith is part of the encoding: the index is the /digit and, times 8, the
    // opcode base. For cmp, 7 gives base 38h, and cmp r,r/m takes 3Ah for bytes or 3Bh when F_W
    // adds one.
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string_view m = kArith[i];
        const auto d = static_cast<std::int8_t>(i);
        const auto base = static_cast<std::uint8_t>(8 * i);
        // Stands first so that add ebx,5 becomes 83 C3 05, three bytes instead of the six of the
        // full immediate. Labels never match IMM8S, so they fall through to the IMM rows.
        add(Row(m, C::RM, C::IMM8S, N, kWide, {0x83}, 1, d));
        add(Row(m, C::ACC, C::IMM, N, kAll, {static_cast<std::uint8_t>(base + 4)}, 1, kNoModRM,
                F_W));
        add(Row(m, C::RM, C::IMM, N, kAll, {0x80}, 1, d, F_W));
        // Two registers fit this row and the next; this one wins, so add eax,ebx is 01 D8. The
        // next row serves a memory source.
        add(Row(m, C::RM, C::R, N, kAll, {base}, 1, kExtReg, F_W));
        add(Row(m, C::R, C::RM, N, kAll, {static_cast<std::uint8_t>(base + 2)}, 1, kExtReg, F_W));
    }
    add(Row("test", C::RM, C::R, N, kAll, {0x84}, 1, kExtReg, F_W));
    // test has the same opcode for both operand orders, so this row only lets the memory operand
    // be written second.
    add(Row("test", C::R, C::RM, N, kAll, {0x84}, 1, kExtReg, F_W));
    add(Row("test", C::ACC, C::IMM, N, kAll, {0xA8}, 1, kNoModRM, F_W));
    add(Row("test", C::RM, C::IMM, N, kAll, {0xF6}, 1, 0, F_W));
    // One byte with the register in it: inc ecx is 41h. Byte registers and memory go on to the FEh
    // row, where inc cl is FE C1.
    add(Row("inc", C::R, N, N, kWide, {0x40}, 1, kNoModRM, F_PLUS_R));
    add(Row("inc", C::RM, N, N, kAll, {0xFE}, 1, 0, F_W));
    add(Row("dec", C::R, N, N, kWide, {0x48}, 1, kNoModRM, F_PLUS_R));
    add(Row("dec", C::RM, N, N, kAll, {0xFE}, 1, 1, F_W));
    for (const Named_Digit &u : kUnary)
        add(Row(u.name, C::RM, N, N, kAll, {0xF6}, 1, u.digit, F_W));
    add(Row("imul", C::RM, N, N, kAll, {0xF6}, 1, 5, F_W));
    add(Row("imul", C::R, C::RM, N, kWide, {0x0F, 0xAF}, 2, kExtReg));
    add(Row("imul", C::R, C::RM, C::IMM8S, kWide, {0x6B}, 1, kExtReg));
    add(Row("imul", C::R, C::RM, C::IMM, kWide, {0x69}, 1, kExtReg));
    // F_DUP makes the one register fill both ModRM fields, as source and destination: imul ecx,10
    // is 6B C9 0A.
    add(Row("imul", C::R, C::IMM8S, N, kWide, {0x6B}, 1, kExtReg, F_DUP));
    add(Row("imul", C::R, C::IMM, N, kWide, {0x69}, 1, kExtReg, F_DUP));
    for (const Named_Digit &s : kShifts) {
        // Must precede the IMM8 row, which would accept 1 too: shl eax,1 is D1 E0 here, but C1 E0
        // 01 there.
        add(Row(s.name, C::RM, C::ONE, N, kAll, {0xD0}, 1, s.digit, F_W));
        add(Row(s.name, C::RM, C::CL, N, kAll, {0xD2}, 1, s.digit, F_W));
        add(Row(s.name, C::RM, C::IMM8, N, kAll, {0xC0}, 1, s.digit, F_W));
    }
    add(Row("shld", C::RM, C::R, C::IMM8, kWide, {0x0F, 0xA4}, 2, kExtReg));
    add(Row("shld", C::RM, C::R, C::CL, kWide, {0x0F, 0xA5}, 2, kExtReg));
    add(Row("shrd", C::RM, C::R, C::IMM8, kWide, {0x0F, 0xAC}, 2, kExtReg));
    add(Row("shrd", C::RM, C::R, C::CL, kWide, {0x0F, 0xAD}, 2, kExtReg));
    add(Row("lea", C::R, C::M, N, kWide, {0x8D}, 1, kExtReg));
    // The operand size comes from the destination alone, as RM8 and RM16 are not sized classes.
    // F_MEM_SIZED therefore demands that a memory source has a size of its own, from a qualifier
    // or its data label; without one, movzx eax,[ebx] could mean a byte or a word.
    add(Row("movzx", C::R, C::RM8, N, kWide, {0x0F, 0xB6}, 2, kExtReg, F_MEM_SIZED));
    add(Row("movzx", C::R, C::RM16, N, S32, {0x0F, 0xB7}, 2, kExtReg, F_MEM_SIZED));
    add(Row("movsx", C::R, C::RM8, N, kWide, {0x0F, 0xBE}, 2, kExtReg, F_MEM_SIZED));
    add(Row("movsx", C::R, C::RM16, N, S32, {0x0F, 0xBF}, 2, kExtReg, F_MEM_SIZED));
    // With the accumulator on either side the other register is added to 90h, so xchg eax,ecx and
    // xchg ecx,eax are both 91h. Byte registers need the 86h rows.
    add(Row("xchg", C::ACC, C::R, N, kWide, {0x90}, 1, kNoModRM, F_PLUS_R));
    add(Row("xchg", C::R, C::ACC, N, kWide, {0x90}, 1, kNoModRM, F_PLUS_R));
    add(Row("xchg", C::RM, C::R, N, kAll, {0x86}, 1, kExtReg, F_W));
    add(Row("xchg", C::R, C::RM, N, kAll, {0x86}, 1, kExtReg, F_W));
    add(Row("bswap", C::R32, N, N, S32, {0x0F, 0xC8}, 2, kNoModRM, F_PLUS_R));
    add(Row("xadd", C::RM, C::R, N, kAll, {0x0F, 0xC0}, 2, kExtReg, F_W));
    add(Row("cmpxchg", C::RM, C::R, N, kAll, {0x0F, 0xB0}, 2, kExtReg, F_W));
    for (const Condition &c : kConditions)
        add(Row(c.cmov, C::R, C::RM, N, kWide, {0x0F, static_cast<std::uint8_t>(0x40 + c.code)}, 2,
                kExtReg));
    for (const Named_Opcode &bt : kBitTests) {
        add(Row(bt.name, C::RM, C::R, N, kWide, {0x0F, bt.op}, 2, kExtReg));
        // The immediate form's /digit follows from the register form's opcode, as these lie 8
        // apart: bt A3h gives 4, bts ABh 5, btr B3h 6 and btc BBh 7.
        add(Row(bt.name, C::RM, C::IMM8, N, kWide, {0x0F, 0xBA}, 2,
                static_cast<std::int8_t>(4 + (bt.op - 0xA3) / 8)));
    }
    add(Row("bsf", C::R, C::RM, N, kWide, {0x0F, 0xBC}, 2, kExtReg));
    add(Row("bsr", C::R, C::RM, N, kWide, {0x0F, 0xBD}, 2, kExtReg));
    for (const Condition &c : kConditions) {
        // The `short` keyword alone chooses between the two rows, never the distance, so the
        // length is the same in both passes: je x is 0F 84 with 32 bits, je short x is 74h with 8.
        add(Row(c.j, C::REL, N, N, S32, {static_cast<std::uint8_t>(0x70 + c.code)}, 1, kNoModRM,
                F_REL8 | F_SHORT));
        add(Row(c.j, C::REL, N, N, S32, {0x0F, static_cast<std::uint8_t>(0x80 + c.code)}, 2,
                kNoModRM, F_REL32 | F_NEAR));
    }
    // With neither F_SHORT nor F_NEAR these match with or without `short`; a target beyond
    // -128..127 is reported in pass 2.
    for (const Named_Opcode &l : kLoops)
        add(Row(l.name, C::REL, N, N, S32, {l.op}, 1, kNoModRM, F_REL8));
    // F_SHORT makes Try turn down a jmp written without `short`, so only the two-byte jump is
    // matched here.
    add(Row("jmp", C::REL, N, N, S32, {0xEB}, 1, kNoModRM, F_REL8 | F_SHORT));
    // Without F_MEM_SIZED a memory operand of no stated size is taken as a byte. S32 is no operand
    // width here: Try falls back to 32 when no operand is of a sized class, so such rows must
    // allow it.
    for (const Condition &c : kConditions)
        add(Row(c.set, C::RM8, N, N, S32, {0x0F, static_cast<std::uint8_t>(0x90 + c.code)}, 2, 0));
    add(Row("int", C::IMM8, N, N, S32, {0xCD}, 1, kNoModRM));
    add(Row("in", C::ACC, C::IMM8, N, kAll, {0xE4}, 1, kNoModRM, F_W));
    // The accumulator gives the size, not dx: in al,dx is EC, in eax,dx is ED.
    add(Row("in", C::ACC, C::DX, N, kAll, {0xEC}, 1, kNoModRM, F_W));
    add(Row("out", C::IMM8, C::ACC, N, kAll, {0xE6}, 1, kNoModRM, F_W));
    add(Row("out", C::DX, C::ACC, N, kAll, {0xEE}, 1, kNoModRM, F_W));
    // Immediates are emitted in operand order, so the 16-bit size comes before the 8-bit level.
    add(Row("enter", C::IMM16, C::IMM8, N, S32, {0xC8}, 1, kNoModRM));
    // No operand here can make the emitter add 66h, so word forms such as movsw carry the prefix
    // among their own bytes.
    for (const Named_Bytes &o : kNoOperands)
        add(Row(o.name, N, N, N, S32, o.op, o.len, kNoModRM));
    // (16 bits only when `word` is written before the number: push word 5 is 66 6A 05)
    add(Row("push", C::IMM8S, N, N, kWide, {0x6A}, 1, kNoModRM));
    // Takes labels and numbers outside -128..127: push 200 is 68 C8 00 00 00, while push 127 fits
    // the row above.
    add(Row("push", C::IMM, N, N, kWide, {0x68}, 1, kNoModRM));
    add(Row("push", C::RM32, N, N, S32, {0xFF}, 1, 6));
    add(Row("pop", C::RM32, N, N, S32, {0x8F}, 1, 0));
    add(Row("call", C::RM32, N, N, S32, {0xFF}, 1, 2));
    return b;
}
constexpr Built_Forms kBuilt = Build();
constexpr std::size_t kFormCount = kBuilt.count;
// An array's size must be a constant, so the rows are built once into kBuilt to learn their count,
// then copied without the spare room.
constexpr std::array<Form, kFormCount> Exact() {
    std::array<Form, kFormCount> t{};
    for (std::size_t i = 0; i < kFormCount; ++i)
        t[i] = kBuilt.rows[i];
    return t;
}
constexpr std::array<Form, kFormCount> kForms = Exact();

// Stops at the first None, so a row's operand classes must be filled from the left without gaps.
constexpr std::uint32_t Operand_Count(const Form &f) {
    std::uint32_t k = 0;
    while (k < 3 && f.op[k] != C::None)
        ++k;
    return k;
}

// Counts each change of name between neighbouring rows; a name split into two runs would count
// twice, which Forms_Grouped then finds.
constexpr std::size_t Count_Mnemonics() {
    std::size_t k = 0;
    for (std::size_t i = 0; i < kFormCount; ++i)
        k += i == 0 || kForms[i].name != kForms[i - 1].name;
    return k;
}
constexpr std::size_t kMnemonicCount = Count_Mnemonics();

// Opens an entry at the same name changes that Count_Mnemonics counts, so the entries exactly fill
// the array.
constexpr std::array<Mnemonic, kMnemonicCount> Build_Mnemonics() {
    std::array<Mnemonic, kMnemonicCount> t{};
    std::size_t k = 0;
    for (std::size_t i = 0; i < kFormCount; ++i) {
        const std::uint32_t ops = Operand_Count(kForms[i]);
        if (i == 0 || kForms[i].name != kForms[i - 1].name) {
            t[k++] = Mnemonic{kForms[i].name, static_cast<std::uint16_t>(i), 0,
                              static_cast<std::uint8_t>(ops), static_cast<std::uint8_t>(ops)};
        }
        // The first row always opens an entry, so k is at least 1. form_count starts at 0 because
        // the opening row is counted here too; the operand range widens row by row, for imul from
        // 1 to 3.
        Mnemonic &m = t[k - 1];
        ++m.form_count;
        if (ops < m.min_ops) m.min_ops = static_cast<std::uint8_t>(ops);
        if (ops > m.max_ops) m.max_ops = static_cast<std::uint8_t>(ops);
    }
    return t;
}
constexpr std::array<Mnemonic, kMnemonicCount> kMnemonics = Build_Mnemonics();

// The forms of one mnemonic stand together: no name comes back after another one.
constexpr bool Forms_Grouped() {
    for (std::size_t i = 0; i < kMnemonicCount; ++i)
        for (std::size_t j = i + 1; j < kMnemonicCount; ++j)
            if (kMnemonics[i].name == kMnemonics[j].name) return false;
    return true;
}
// If a name came back later, a search by name would reach only one of its runs and miss the forms
// in the other.
static_assert(Forms_Grouped());
} // namespace form_table
