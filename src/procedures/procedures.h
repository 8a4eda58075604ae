// The procedure table and the generated entry and exit code of procedures.
#pragma once
#include <cstdint>

void Clear_Hash_Procs();
std::int32_t Create_Proc(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t proc_offset);
// -1, or the record's index with its address in proc_offset.
std::int32_t Check_Proc(const std::uint8_t *token_start, std::uint32_t token_size,
                        std::uint32_t &proc_offset);
// The record of the newest procedure of the name, or -1, without trace records.
std::int32_t Find_Proc_Quiet(const std::uint8_t *name, std::uint32_t size);
void Print_Procs();
// Do the generated entry and exit code of the two records differ in length?
bool Proc_Frames_Differ(std::int32_t a, std::int32_t b);

void Generate_Prologue();
void Generate_Epilogue();
