/*
 * Writes the ELF32 header and its program headers straight into the caller's image buffer. One
 * cursor moves forward with each field, so the order of the calls is the file format. With
 * sections the cursor jumps once, over .text, to the program headers behind it.
 */
#include "output/elf_file.h"

#include <initializer_list>

namespace {
constexpr std::uint32_t kET_EXEC = 2;
constexpr std::uint32_t kEM_386 = 3;
constexpr std::uint32_t kPT_LOAD = 1;
constexpr std::uint32_t kPT_GNU_STACK = 0x6474E551;
constexpr std::uint32_t kPF_X = 1, kPF_W = 2, kPF_R = 4;
constexpr std::uint32_t kPage = 0x1000;

// Stores the low byte first whatever the host's byte order: u32(0x08048000) gives 00 80 04 08.
// Nothing checks the buffer's end; the caller provides the room.
struct Little_Endian_Writer {
    std::uint8_t *at;
    void u8(std::uint32_t v) { *at++ = static_cast<std::uint8_t>(v); }
    void u16(std::uint32_t v) {
        u8(v);
        u8(v >> 8);
    }
    void u32(std::uint32_t v) {
        u16(v);
        u16(v >> 16);
    }
};

// Eight words, 32 bytes, in ELF32 order, where the flags follow the sizes.
void Program_Header(Little_Endian_Writer &w, std::uint32_t type, std::uint32_t offset,
                    std::uint32_t address, std::uint32_t file_size, std::uint32_t memory_size,
                    std::uint32_t flags, std::uint32_t align) {
    w.u32(type);
    w.u32(offset);
    w.u32(address); // virtual
    w.u32(address); // physical
    w.u32(file_size);
    w.u32(memory_size);
    w.u32(flags);
    w.u32(align);
}
} // namespace

void Place_Elf_Headers(std::uint8_t *file, const Elf_Layout &layout) {
    Little_Endian_Writer w{file};
    // identification: magic, 32-bit, little endian, version 1, System V, padding
    for (const std::uint32_t b : {0x7Fu, 0x45u, 0x4Cu, 0x46u, 1u, 1u, 1u, 0u})
        w.u8(b);
    for (int i = 0; i < 8; ++i)
        w.u8(0);
    w.u16(kET_EXEC);
    w.u16(kEM_386);
    w.u32(1); // version
    w.u32(layout.entry);
    // the program headers follow the ELF header, or (with sections) .text
    w.u32(layout.sectioned ? layout.headers_at : kElf_Header_Size);
    w.u32(0); // no section headers
    w.u32(0); // flags
    w.u16(kElf_Header_Size);
    w.u16(kElf_Program_Header_Size);
    // data_segment defaults to true, so without this test a flat layout would announce three
    // headers and write two.
    const bool data_segment = layout.sectioned && layout.data_segment;
    w.u16(data_segment ? 3 : 2); // program headers
    w.u16(0);                    // section header size, count and name table index: none
    w.u16(0);
    w.u16(0);
    if (layout.sectioned) {
        w.at = file + layout.headers_at;
        Program_Header(w, kPT_LOAD, 0, kElf_Base, layout.text_size, layout.text_size, kPF_R | kPF_X,
                       kPage);
        // data_offset is a page boundary, so offset and address agree modulo kPage, as the loader
        // requires.
        if (data_segment)
            Program_Header(w, kPT_LOAD, layout.data_offset, kElf_Base + layout.data_offset,
                           layout.data_file_size, layout.data_memory_size, kPF_R | kPF_W, kPage);
    } else {
        Program_Header(w, kPT_LOAD, 0, kElf_Base, layout.file_size, layout.memory_size,
                       kPF_R | kPF_W | kPF_X, kPage);
    }
    Program_Header(w, kPT_GNU_STACK, 0, 0, 0, 0, kPF_R | kPF_W, 16);
}
