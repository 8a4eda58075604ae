// The label table.
#pragma once
#include <cstdint>

std::uint32_t Make_Hash(const std::uint8_t *name, std::uint32_t size);
void Clear_Hash_Labels();
std::int32_t Create_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                          std::uint32_t symbol_type, std::uint32_t symbol_value,
                          std::uint32_t label_size);
// -1, or the label's size with its address in label_offset (and its record index).
std::int32_t Check_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &label_offset);
std::int32_t Check_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &label_offset, std::int32_t &label_id);
void Print_Labels();
// The record of a label or constant, or -1, without trace records.
std::int32_t Find_Label_Quiet(const std::uint8_t *name, std::uint32_t size);
