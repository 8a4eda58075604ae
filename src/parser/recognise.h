// Recognition of register names and numbers in operands.
#pragma once
#include <cstdint>
#include <string_view>

// -1, or the register's size class (8, 16, 32) with its number 0..7 in reg_nr.
std::int32_t Check_Register(const std::uint8_t *token_start, std::uint32_t token_size,
                            std::uint32_t &reg_nr);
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
// Check_Value that also tells how the number was written; n is left alone on -1.
std::int32_t Check_Number(const std::uint8_t *token_start, std::uint32_t token_size, Number &n);
// Check_Number without a trace record.
std::int32_t Read_Number_Quietly(const std::uint8_t *token_start, std::uint32_t token_size,
                                 Number &n);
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
// Check_Register without a trace record, for the terms of value words.
std::int32_t Register_Quiet(const std::uint8_t *token_start, std::uint32_t token_size,
                            std::uint32_t &reg_nr);
