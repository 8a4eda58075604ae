#include "parser/recognise.h"

#include <array>
#include <cstring>

#include "assembler_state.h"
#include "util/print.h"

namespace {
constexpr char list_regs08[] = "al  cl  dl  bl  ah  ch  dh  bh  ";
constexpr char list_regs16[] = "ax  cx  dx  bx  sp  bp  si  di  ";
constexpr char list_regs32[] = "eax ecx edx ebx esp ebp esi edi ";

// Two-letter register names by their letters (a..z each, case folded as the lists
// are matched): 0 for none, else the number plus 8 for a byte register or 16 for a
// word register. A 32-bit name is "e" and a word register's name.
constexpr std::size_t kLetterPairs = std::size_t{26} * 26;
constexpr std::size_t Pair_Index(const char *name) {
    return static_cast<std::size_t>(name[0] - 'a') * 26 + static_cast<std::size_t>(name[1] - 'a');
}
constexpr std::array<std::uint8_t, kLetterPairs> Build_Register_Pairs() {
    std::array<std::uint8_t, kLetterPairs> t{};
    for (std::size_t i = 0; i < 8; ++i) { // the two lists share no name
        t[Pair_Index(list_regs08 + 4 * i)] = static_cast<std::uint8_t>(8 + i);
        t[Pair_Index(list_regs16 + 4 * i)] = static_cast<std::uint8_t>(16 + i);
    }
    return t;
}
constexpr std::array<std::uint8_t, kLetterPairs> kRegisterPairs = Build_Register_Pairs();
constexpr bool Pairs_Match_Lists() {
    for (std::size_t i = 0; i < 8; ++i)
        if (list_regs32[4 * i] != 'e' || list_regs32[4 * i + 1] != list_regs16[4 * i] ||
            list_regs32[4 * i + 2] != list_regs16[4 * i + 1])
            return false;
    return true;
}
static_assert(Pairs_Match_Lists());

// The table entry of two bytes as a name's letters, or 0.
std::uint8_t Register_Pair(std::uint8_t c0, std::uint8_t c1) {
    const std::uint32_t a = static_cast<std::uint32_t>(c0 | 0x20) - 'a';
    const std::uint32_t b = static_cast<std::uint32_t>(c1 | 0x20) - 'a';
    if (a >= 26 || b >= 26) return 0;
    return kRegisterPairs[static_cast<std::size_t>(a) * 26 + b];
}

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> Build_Hex_Digits() {
    std::array<std::int8_t, 256> t{};
    for (auto &v : t)
        v = -1;
    for (std::size_t c = 0; c < 10; ++c)
        t['0' + c] = static_cast<std::int8_t>(c);
    for (std::size_t c = 0; c < 6; ++c) {
        t['a' + c] = static_cast<std::int8_t>(10 + c);
        t['A' + c] = static_cast<std::int8_t>(10 + c);
    }
    return t;
}
constexpr std::array<std::int8_t, 256> kHexDigits = Build_Hex_Digits();

int Hex_Digit(std::uint8_t c) {
    return kHexDigits[c];
}
} // namespace

std::int32_t Check_Register(const std::uint8_t *token_start, std::uint32_t token_size,
                            std::uint32_t &reg_nr) {
    Trace_Msg("+++Check Register");
    if (token_size < 2) {
        Trace_Msg("---Register not Found len<2");
        return -1;
    }
    if (token_size == 2) {
        const std::uint8_t r = Register_Pair(token_start[0], token_start[1]);
        if (r != 0) {
            reg_nr = r & 7u;
            return r < 16 ? 8 : 16;
        }
        Trace_Msg("---Register not Found len=2");
    } else if (token_size == 3) {
        const std::uint8_t r = (token_start[0] | 0x20) == 'e'
                                   ? Register_Pair(token_start[1], token_start[2])
                                   : std::uint8_t{0};
        if (r >= 16) {
            reg_nr = r & 7u;
            return 32;
        }
        Trace_Msg("---Register not Found len=3");
    }
    Trace_Msg("---Register not Found2");
    return -1;
}

std::int32_t Check_Value(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &value) {
    const std::uint8_t last = token_size ? token_start[token_size - 1] : 0;
    {
        Trace_Log::Run t(g.run.ods);
        t.Msg("+++Check Value");
        t.Text(token_start, token_size);
        t.Dec(token_size);
        t.Dec(last);
        t.Msg(last == 'h' || last == 'H' ? "Checking as hexa" : "Checking as Decimal");
    }
    if (last == 'h' || last == 'H') {
        bool ok = token_size >= 2;
        for (std::uint32_t i = 0; ok && i + 1 < token_size; ++i)
            ok = Hex_Digit(token_start[i]) >= 0;
        if (!ok) {
            Trace_Msg("Check Value-->Wrong Number1");
            return -1;
        }
        value = Str_To_Val_Hex(token_start, token_size);
        return 0;
    }
    if (token_size == 0) {
        Trace_Msg("Check Value-->Wrong Number1");
        return -1;
    }
    for (std::uint32_t i = 0; i < token_size; ++i) {
        if (token_start[i] < '0') {
            Trace_Msg("Check Value-->Wrong Number1");
            return -1;
        }
        if (token_start[i] > '9') {
            Trace_Msg("Check Value-->Wrong Number2");
            return -1;
        }
    }
    value = Str_To_Val_Dec(token_start, token_size);
    return 0;
}

std::uint32_t Str_To_Val_Dec(const std::uint8_t *lp_str, std::uint32_t size) {
    Trace_Log::Run t(g.run.ods);
    t.Msg("+++Atoi decimal");
    t.Text(lp_str, size);
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        v = v * 10u + static_cast<std::uint32_t>(lp_str[i] - '0');
    t.Dec(v);
    return v;
}

std::uint32_t Str_To_Val_Hex(const std::uint8_t *lp_str, std::uint32_t size) {
    Trace_Log::Run t(g.run.ods);
    t.Msg("+++Atoi hexa");
    t.Text(lp_str, size);
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i + 1 < size; ++i)
        v = v * 16u + static_cast<std::uint32_t>(Hex_Digit(lp_str[i]));
    t.Hex(v);
    return v;
}

std::string_view Trim_Expression(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++Trim Expression");
    std::string &out = g.stmt.sz_expression;
    out.resize(token_size);
    char *d = out.data();
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < token_size; ++i) {
        const char c = static_cast<char>(token_start[i]);
        d[n] = c;
        n += c != ' ' && c != '\t';
    }
    out.resize(n);
    return out;
}
