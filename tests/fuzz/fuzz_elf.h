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
        Le(out, 16, 2) != 2 || Le(out, 18, 2) != 3 || Le(out, 28, 4) != 52 ||
        Le(out, 42, 2) != 32 || Le(out, 44, 2) != 2)
        Fail("not an ELF32 i386 executable with two program headers", console);
    const std::uint32_t entry = Le(out, 24, 4);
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
