// The ELF32 executable for Linux i386: an ELF header and two program headers at the
// start of the file, then the image. One loadable segment maps the whole file from
// offset 0 at kElf_Base (readable, writable, executable); a stack header asks for a
// stack that is not executable.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kElf_Base = 0x08048000;
inline constexpr std::uint32_t kElf_Header_Size = 52;
inline constexpr std::uint32_t kElf_Program_Header_Size = 32;
inline constexpr std::uint32_t kElf_Headers_Size = kElf_Header_Size + 2 * kElf_Program_Header_Size;

struct Elf_Layout {
    std::uint32_t entry;       // address of the first instruction run
    std::uint32_t file_size;   // bytes stored in the file, headers included
    std::uint32_t memory_size; // bytes of the segment in memory (>= file_size; zero-filled)
    // A source with sections: .text in a segment of its own (read, execute) from offset 0,
    // its program headers (three) at headers_at after .text; .data and .bss in another
    // (read, write) from data_offset, a page boundary. When both are empty there is no
    // such segment, and two program headers.
    bool sectioned = false, data_segment = true;
    std::uint32_t headers_at = 0, text_size = 0;
    std::uint32_t data_offset = 0, data_file_size = 0, data_memory_size = 0;
};

inline constexpr std::uint32_t kElf_Sectioned_Headers = 3 * kElf_Program_Header_Size;
inline constexpr std::uint32_t kElf_Text_Only_Headers = 2 * kElf_Program_Header_Size;

// Writes the ELF header and the program headers into `file` (the first
// kElf_Headers_Size bytes; with sections, the header and headers_at).
void Place_Elf_Headers(std::uint8_t *file, const Elf_Layout &layout);
