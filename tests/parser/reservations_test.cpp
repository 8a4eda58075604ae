// Reservations with a count (resb, resw, resd), through the real binary: the bytes
// against NASM's for the same text (bits 32, -f bin, where reserved space is zeros), and
// the reports of counts that cannot be used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

bool Nasm_Available() {
    static const bool found = std::system("command -v nasm >/dev/null 2>&1") == 0;
    return found;
}

std::string Nasm_Image(const std::string &source) {
    Run_Options options;
    options.program = "nasm";
    options.argv0 = "nasm";
    const Run_Result r = Run_Kex_With(options, {"-f", "bin", "n.asm", "-o", "out.bin"},
                                      {{"n.asm", "bits 32\n" + source}});
    EXPECT_EQ(r.exit_code, 0) << r.console;
    return r.output;
}

struct Program_Case {
    const char *what;
    std::string kex;  // the source for kex_asm
    std::string nasm; // the same program for NASM; empty: the same text
    const char *hex;  // the image
};

// Each program assembles without a report to the bytes given, and NASM agrees.
void Check_Programs(const std::vector<Program_Case> &cases) {
    for (const Program_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex_Source("p.asm", c.kex);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("p.asm", ""), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
        if (Nasm_Available()) {
            EXPECT_TRUE(Bytes_Equal(Nasm_Image(c.nasm.empty() ? c.kex : c.nasm), r.output));
        }
    }
}

struct Error_Case {
    const char *what;
    std::string source;
    std::string reports; // the same in both passes
    int exit_code;
    const char *hex; // the image (exit 2); none is written for exit 1
};

void Check_Errors(const std::vector<Error_Case> &cases) {
    for (const Error_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex_Source("e.asm", c.source);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("e.asm", c.reports), r.console));
        EXPECT_EQ(r.output_exists, c.exit_code != 1);
        if (c.exit_code != 1) {
            EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
        }
    }
}

std::string Err(const std::string &msg, const std::string &token, int line) {
    return expect::Error(msg, token, "e.asm", line);
}

TEST(Reservations, Resb_Resw_Resd_Reserve_Their_Count_Of_Units) {
    Check_Programs({
        {"each unit, then stored bytes after them", "db 1\nresb 3\nresw 2\nresd 1\ndb 2\n", "",
         "01 00 00 00 00 00 00 00 00 00 00 00 02"},
        {"a named reservation is its address; a count of 0 reserves nothing",
         "mov eax, buf\nmov ebx, tail\nbuf resb 2\nresd 0\ntail: db 7\n", "",
         "B8 0A 00 00 00 BB 0C 00 00 00 00 00 07"},
        {"the count from a constant and a sum pass 1 knows",
         "N equ 3\nresw N\nstart: db 1\nhere: resb here-start+1\ndb 9\n", "",
         "00 00 00 00 00 00 01 00 00 09"},
        {"a reservation at the end is part of the flat image", "nop\nresd 2\n", "",
         "90 00 00 00 00 00 00 00 00"},
    });
}

TEST(Reservations, A_Reservation_Names_A_Label_Of_Its_Unit) {
    // The data label takes the size of its unit, as db, dw and dd name theirs.
    Check_Programs({
        {"resb, resw, resd labels size the memory operand",
         "b resb 1\nw resw 1\nd resd 1\nmov [b], 1\nmov [w], 1\nmov [d], 1\n",
         "b resb 1\nw resw 1\nd resd 1\nmov byte [b], 1\nmov word [w], 1\nmov dword [d], 1\n",
         "00 00 00 00 00 00 00 C6 05 00 00 00 00 01 66 C7 05 01 00 00 00 01 00 C7 05 03 00 00 "
         "00 01 00 00 00"},
    });
}

TEST(Reservations, A_Structure_Member_Advances_By_Its_Reservation) {
    // (the members reserve their room where the structure is written, as dd ? does)
    const Run_Result r =
        Run_Kex_Source("p.asm", "Pt struc\nx resd 1\ny resw 3\nz resb 1\nends\n"
                                "mov eax, Pt.y\nmov ebx, Pt.z\nmov ecx, Pt.size\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(
        Bytes_Equal(From_Hex("00 00 00 00 00 00 00 00 00 00 00 B8 04 00 00 00 BB 0A 00 00 00 "
                             "B9 0B 00 00 00"),
                    r.output));
}

TEST(Reservations, Counts_That_Cannot_Be_Used_Are_Reported) {
    const std::string full = "\r\nError:Output image full:\tIn file:e.asm,line:[2] ";
    Check_Errors({
        {"no count", "resb\ndb 1\n", Err("Missing operand:", "resb", 1), 2, "01"},
        {"a count pass 1 does not know", "resw N\ndb 1\nN equ 2\n", Err("Need number:", "N", 1), 2,
         "01"},
        {"a negative count", "resd -1\ndb 1\n", Err("Number too big:", "-1", 1), 2, "01"},
        {"a label as the count", "x: resb x\n", Err("Invalid operand:", "x", 1), 2, ""},
        // Beyond the image, whatever the count: one step, nothing built of that size.
        {"one past the image", "nop\nresb 16777216\n", full, 1, ""},
        {"a count of units whose bytes pass 32 bits", "nop\nresd 40000000h\n", full, 1, ""},
        {"the largest count", "nop\nresw 0FFFFFFFFh\n", full, 1, ""},
    });
}

} // namespace
