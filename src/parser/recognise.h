// Recognition of register names and numbers in operands.
#pragma once
#include <cstdint>
#include <string_view>

// -1, or the register's size class (8, 16, 32) with its number 0..7 in reg_nr.
std::int32_t Check_Register(const std::uint8_t *token_start, std::uint32_t token_size,
                            std::uint32_t &reg_nr);
// -1, or 0 with the number's 32-bit value (wrapping) in value.
std::int32_t Check_Value(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &value);
std::uint32_t Str_To_Val_Dec(const std::uint8_t *lp_str, std::uint32_t size);
std::uint32_t Str_To_Val_Hex(const std::uint8_t *lp_str, std::uint32_t size);
// The text without blanks and TABs, kept in sz_expression.
std::string_view Trim_Expression(const std::uint8_t *token_start, std::uint32_t token_size);
