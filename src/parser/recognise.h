// Recognition of register names and numbers in operands.
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "util/print.h"

namespace recognise_detail {
// Two-letter register names by their letters (a..z each, case folded as the names are
// matched): 0 for none, else the number plus 8 for a byte register or 16 for a word
// register. A 32-bit name is "e" and a word register's name.
extern const std::array<std::uint8_t, std::size_t{26} * 26> kRegisterPairs;
// The table entry of two bytes as a name's letters, or 0.
inline std::uint8_t Register_Pair(std::uint8_t c0, std::uint8_t c1) {
    const std::uint32_t a = static_cast<std::uint32_t>(c0 | 0x20) - 'a';
    const std::uint32_t b = static_cast<std::uint32_t>(c1 | 0x20) - 'a';
    if (a >= 26 || b >= 26) return 0;
    return kRegisterPairs[static_cast<std::size_t>(a) * 26 + b];
}
} // namespace recognise_detail

// Check_Register without a trace record, for the terms of value words.
inline std::int32_t Register_Quiet(const std::uint8_t *token_start, std::uint32_t token_size,
                                   std::uint32_t &reg_nr) {
    using recognise_detail::Register_Pair;
    if (token_size == 2) {
        const std::uint8_t r = Register_Pair(token_start[0], token_start[1]);
        if (r == 0) return -1;
        reg_nr = r & 7u;
        return r < 16 ? 8 : 16;
    }
    if (token_size == 3 && (token_start[0] | 0x20) == 'e') {
        const std::uint8_t r = Register_Pair(token_start[1], token_start[2]);
        if (r < 16) return -1;
        reg_nr = r & 7u;
        return 32;
    }
    return -1;
}
// Check_Register with its trace records (the same answer).
std::int32_t Check_Register_Traced(const std::uint8_t *token_start, std::uint32_t token_size,
                                   std::uint32_t &reg_nr);
// -1, or the register's size class (8, 16, 32) with its number 0..7 in reg_nr.
inline std::int32_t Check_Register(const std::uint8_t *token_start, std::uint32_t token_size,
                                   std::uint32_t &reg_nr) {
    if (!Tracing()) [[likely]] // the same answer, without a record to write
        return Register_Quiet(token_start, token_size, reg_nr);
    return Check_Register_Traced(token_start, token_size, reg_nr);
}
// A number as written: its 32-bit value (wrapping; for -N the two's complement of N),
// whether it was written with a minus, and whether its digits did not fit 32 bits.
struct Number {
    std::uint32_t value = 0;
    bool minus = false;
    bool too_big = false;
};

// -1, or 0 with the number's 32-bit value (wrapping) in value.
std::int32_t Check_Value(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &value);
// Check_Number without a trace record.
std::int32_t Read_Number_Quietly(const std::uint8_t *token_start, std::uint32_t token_size,
                                 Number &n);
// Check_Number with its trace records (the same answer).
std::int32_t Check_Number_Traced(const std::uint8_t *token_start, std::uint32_t token_size,
                                 Number &n);
// Check_Value that also tells how the number was written; n is left alone on -1.
inline std::int32_t Check_Number(const std::uint8_t *token_start, std::uint32_t token_size,
                                 Number &n) {
    if (!Tracing()) [[likely]] // the same answer, without a record to write
        return Read_Number_Quietly(token_start, token_size, n);
    return Check_Number_Traced(token_start, token_size, n);
}
// 0x1F / 0X1f (hexadecimal) and 0b1010 (binary): -1, or 0 with the number in n (too_big
// when its digits do not fit 32 bits). Writes no trace record.
std::int32_t Read_Prefixed_Number(const std::uint8_t *token_start, std::uint32_t token_size,
                                  Number &n);
// Whether a number fits a destination of size_class bits (8: -128..255, 16:
// -32768..65535, 32: any whose digits fit).
bool Fits_Size(const Number &n, std::uint32_t size_class);
std::uint32_t Str_To_Val_Dec(const std::uint8_t *lp_str, std::uint32_t size);
std::uint32_t Str_To_Val_Hex(const std::uint8_t *lp_str, std::uint32_t size);
// The text without blanks and TABs (but those inside quotes), kept in sz_expression.
std::string_view Trim_Expression(const std::uint8_t *token_start, std::uint32_t token_size);
