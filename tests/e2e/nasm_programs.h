// Programs assembled by kex_asm and compared with what the source says (objdump's lines
// or the image's bytes) and with NASM's bytes for the same program (bits 32 added).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

struct Program_Case {
    const char *what;
    std::string kex;                  // the source for kex_asm
    std::string nasm;                 // the same program for NASM (bits 32 added)
    std::vector<std::string> decoded; // objdump's lines of the image (code)
    const char *bytes = "";           // or the image itself (data)
};

inline bool Nasm_Available() {
    static const bool found = std::system("command -v nasm >/dev/null 2>&1") == 0;
    return found;
}

// NASM's image of `source` (bits 32 added), with the `more` files beside it.
inline std::string Nasm_Image(const std::string &source, File_List more = {}) {
    Run_Options options;
    options.program = "nasm";
    options.argv0 = "nasm";
    more.emplace_back("n.asm", "bits 32\n" + source);
    const Run_Result r = Run_Kex_With(options, {"-f", "bin", "n.asm", "-o", "out.bin"}, more);
    EXPECT_EQ(r.exit_code, 0) << r.console;
    return r.output;
}

inline void Check_Programs(const std::vector<Program_Case> &cases) {
    for (const Program_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex_Source("p.asm", c.kex);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("p.asm", ""), r.console));
        if (*c.bytes != 0) {
            EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
        }
        if (!c.decoded.empty() && Objdump_Available()) {
            EXPECT_EQ(Objdump_Intel(r.output), c.decoded);
        }
        if (!c.nasm.empty() && Nasm_Available()) {
            EXPECT_TRUE(Bytes_Equal(Nasm_Image(c.nasm), r.output));
        }
    }
}
