// The invariants of a -format=elf run, read back from the file as a loader reads it
// (not through the writer's code): an i386 executable whose headers agree with the
// image the passes left.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "assembler_state.h"
#include "fuzz_common.h"

namespace fuzz {

inline std::uint32_t Le(const std::string &b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// A source with sections: three program headers after .text (at a multiple of 4): .text
// read-execute from offset 0 up to and with the headers, .data and .bss read-write from
// a page boundary after it, the stack. With .data and .bss empty, two: no read-write
// load, and the file ends with the headers.
inline void Check_Sectioned_Elf(const std::string &out, std::uint32_t entry,
                                const std::string &console) {
    constexpr std::uint32_t kBase = 0x08048000, kHeaders = 116;
    const std::uint32_t at = Le(out, 28, 4), count = Le(out, 44, 2);
    // (.text and its headers end at `at` and after it: the image goes on past them only
    // with bytes of .data or .bss)
    const bool data_segment = g.pass.out_crt > at;
    if (count != (data_segment ? 3u : 2u) || at % 4 != 0 || at < kHeaders ||
        std::size_t{at} + 32 * count > out.size())
        Fail("not three program headers (two without .data and .bss) inside the file", console);
    const std::uint32_t headers_end = at + 32 * count;
    const std::size_t text = at, data = at + 32, stack = at + 32 * (count - 1);
    if (Le(out, text, 4) != 1 || Le(out, text + 4, 4) != 0 || Le(out, text + 8, 4) != kBase ||
        Le(out, text + 24, 4) != 5 || Le(out, text + 16, 4) != headers_end ||
        Le(out, text + 20, 4) != headers_end)
        Fail("the first program header is not the R-X load of .text and the headers", console);
    if (Le(out, stack, 4) != 0x6474E551 || Le(out, stack + 24, 4) != 6)
        Fail("no RW PT_GNU_STACK header", console);
    if (entry < kBase + kHeaders || entry - kBase > at) Fail("entry point outside .text", console);
    const std::uint8_t *image = g.run.lp_out_buff.get();
    if (std::memcmp(out.data() + kHeaders, image + kHeaders, at - kHeaders) != 0)
        Fail("executable differs from the image in .text", console);
    if (!data_segment) {
        if (out.size() != headers_end) Fail("file size is not where the headers end", console);
        return;
    }
    const std::uint32_t offset = Le(out, data + 4, 4), file_size = Le(out, data + 16, 4),
                        memory_size = Le(out, data + 20, 4);
    if (Le(out, data, 4) != 1 || offset % 4096 != 0 || offset < at + 96 ||
        Le(out, data + 8, 4) != kBase + offset || Le(out, data + 24, 4) != 6 ||
        memory_size < file_size)
        Fail("the second program header is not the RW- load of .data and .bss", console);
    if (out.size() != (file_size != 0 ? std::size_t{offset} + file_size : std::size_t{headers_end}))
        Fail("file size is not where the last segment's stored bytes end", console);
    if (memory_size == 0 || offset + memory_size != g.pass.out_crt)
        Fail("the data segment is empty or does not end where the image ends", console);
    if (std::memcmp(out.data() + offset, image + offset, file_size) != 0)
        Fail("executable differs from the image in its data segment", console);
}

// exit_code and output of a finished -format=elf run.
inline void Check_Elf_Run(int exit_code, bool output_exists, const std::string &out,
                          const std::string &console) {
    constexpr std::uint32_t kBase = 0x08048000, kHeaders = 116;
    if (g.run.status.errors != 0 && output_exists)
        Fail("an executable was written after a report", console);
    if (exit_code != 0) {
        if (output_exists) Fail("a -format=elf run that did not succeed left a file", console);
        return;
    }
    if (!output_exists) Fail("exit 0 without an executable", console);
    if (out.size() < kHeaders) Fail("executable shorter than its headers", console);
    if (out.compare(0, 8,
                    std::string("\x7F"
                                "ELF\x01\x01\x01\x00",
                                8)) != 0 ||
        Le(out, 16, 2) != 2 || Le(out, 18, 2) != 3 || Le(out, 42, 2) != 32)
        Fail("not an ELF32 i386 executable", console);
    // (the file layer keeps a long file's first and last bytes only: what lies between,
    // where the headers of a long .text are, cannot be looked at)
    if (out.size() > platform::Memory_Files::kKept) return;
    const std::uint32_t entry = Le(out, 24, 4);
    if (g.run.layout.sectioned) {
        Check_Sectioned_Elf(out, entry, console);
        return;
    }
    if (Le(out, 28, 4) != 52 || Le(out, 44, 2) != 2)
        Fail("not two program headers after the ELF header", console);
    const std::size_t load = 52, stack = 52 + 32;
    if (Le(out, load, 4) != 1 || Le(out, load + 4, 4) != 0 || Le(out, load + 8, 4) != kBase ||
        Le(out, load + 24, 4) != 7)
        Fail("the first program header is not the RWX load of the file at 08048000h", console);
    const std::uint32_t file_size = Le(out, load + 16, 4), memory_size = Le(out, load + 20, 4);
    if (file_size != out.size()) Fail("file size is not the segment's file size", console);
    if (memory_size < file_size) Fail("segment's memory size below its file size", console);
    if (memory_size != std::max(g.pass.out_crt, kHeaders))
        Fail("segment's memory size is not the image's end", console);
    if (entry < kBase + kHeaders || entry - kBase > memory_size)
        Fail("entry point outside the segment", console);
    if (Le(out, stack, 4) != 0x6474E551 || Le(out, stack + 24, 4) != 6)
        Fail("no RW PT_GNU_STACK header", console);
    if (std::memcmp(out.data() + kHeaders, g.run.lp_out_buff.get() + kHeaders,
                    out.size() - kHeaders) != 0)
        Fail("executable differs from the image after its headers", console);
}

} // namespace fuzz
