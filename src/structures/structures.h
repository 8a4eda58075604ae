// The structure and structure member tables.
#pragma once
#include <cstdint>

// Creates and clears structures and members in separate tables, with lookup by name and printing
// for structures alone; names come as pointer and size.
void Clear_Hash_Structure();
void Clear_Hash_Stru_Members();
std::int32_t Create_Structure(const std::uint8_t *token_start, std::uint32_t token_size,
                              std::uint32_t stru_offset);
std::int32_t Check_Structure(const std::uint8_t *token_start, std::uint32_t token_size);
std::int32_t Create_Stru_Member(const std::uint8_t *token_start, std::uint32_t token_size);
void Print_Structures();
