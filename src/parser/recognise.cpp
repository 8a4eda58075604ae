#include "parser/recognise.h"

#include <cstring>

#include "assembler_state.h"
#include "util/print.h"

namespace {
constexpr char list_regs08[] = "al  cl  dl  bl  ah  ch  dh  bh  ";
constexpr char list_regs16[] = "ax  cx  dx  bx  sp  bp  si  di  ";
constexpr char list_regs32[] = "eax ecx edx ebx esp ebp esi edi ";

std::int32_t Find_Slot(const char *list, const char key[4]) {
    for (std::int32_t i = 0; i < 8; ++i)
        if (std::memcmp(list + std::ptrdiff_t{4} * i, key, 4) == 0) return i;
    return -1;
}

int Hex_Digit(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
} // namespace

std::int32_t Check_Register(const std::uint8_t *token_start, std::uint32_t token_size,
                            std::uint32_t &reg_nr) {
    Trace_Msg("+++Check Register");
    if (token_size < 2) {
        Trace_Msg("---Register not Found len<2");
        return -1;
    }
    char key[4] = {' ', ' ', ' ', ' '};
    if (token_size == 2) {
        key[0] = static_cast<char>(token_start[0] | 0x20);
        key[1] = static_cast<char>(token_start[1] | 0x20);
        std::int32_t i = Find_Slot(list_regs08, key);
        if (i >= 0) {
            reg_nr = static_cast<std::uint32_t>(i);
            return 8;
        }
        i = Find_Slot(list_regs16, key);
        if (i >= 0) {
            reg_nr = static_cast<std::uint32_t>(i);
            return 16;
        }
        Trace_Msg("---Register not Found len=2");
    } else if (token_size == 3) {
        for (int k = 0; k < 3; ++k)
            key[k] = static_cast<char>(token_start[k] | 0x20);
        const std::int32_t i = Find_Slot(list_regs32, key);
        if (i >= 0) {
            reg_nr = static_cast<std::uint32_t>(i);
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
    }
    if (last == 'h' || last == 'H') {
        Trace_Msg("Checking as hexa");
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
    Trace_Msg("Checking as Decimal");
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
    out.clear();
    for (std::uint32_t i = 0; i < token_size; ++i)
        if (token_start[i] != ' ' && token_start[i] != '\t')
            out.push_back(static_cast<char>(token_start[i]));
    return out;
}
