// Reservations with a count (resb, resw, resd), through the real binary: the bytes
// against NASM's for the same text (bits 32, -f bin, where reserved space is zeros), and
// the reports of counts that cannot be used.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "e2e/nasm_programs.h"

namespace {

struct Reservation_Case {
    const char *what;
    std::string kex;  // the source for kex_asm
    std::string nasm; // the same program for NASM; empty: the same text
    const char *hex;  // the image
};

// Each program assembles without a report to the bytes given, and NASM agrees.
void Check_Reservations(const std::vector<Reservation_Case> &cases) {
    for (const Reservation_Case &c : cases) {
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
    Check_Reservations({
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
    Check_Reservations({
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

namespace {

TEST(Dup, Copies_Of_A_Value_List_Inside_Db_Dw_Dd) {
    Check_Reservations({
        {"values, reservations and strings, and values after the list",
         "db 2 dup (1, 2), 9\ndw 3 dup (?)\ndd 2 dup (5)\ndb 3 dup (\"ab\")\n", "",
         "01 02 01 02 09 00 00 00 00 00 00 05 00 00 00 05 00 00 00 61 62 61 62 61 62"},
        {"a reservation between stored values", "db 2 dup (1, ?)\ndw 2 dup (?, 0FFFFh)\n", "",
         "01 00 01 00 00 00 FF FF 00 00 FF FF"},
        {"the count from a constant; dup in capitals and glued to its list",
         "N equ 3\ndb N DUP (7)\ndw 2 dup(8)\n", "", "07 07 07 08 00 08 00"},
        {"a named list is a data label of its unit; a label further down as a value",
         "buf db 4 dup (0)\nmov al, [buf]\ndd 2 dup (there)\nthere: nop\n",
         "buf db 4 dup (0)\nmov al, [buf]\ndd 2 dup (there)\nthere: nop\n",
         "00 00 00 00 A0 00 00 00 00 11 00 00 00 11 00 00 00 90"},
        {"a count of zero places nothing", "db 0 dup (1)\ndb 5\n", "", "05"},
        {"in dw and dd a quoted item is a character constant",
         "dw 2 dup ('ab')\ndd 1 dup (\"abc\")\n", "", "61 62 61 62 61 62 63 00"},
    });
}

TEST(Dup, Lists_And_Counts_That_Cannot_Be_Used_Are_Reported) {
    const std::string full = "\r\nError:Output image full:\tIn file:e.asm,line:[1] ";
    Check_Errors({
        {"no list after dup: the line goes on", "db 3 dup 1\n", Err("Invalid operand:", "dup", 1),
         2, "01"},
        {"a list left open takes the line", "db 3 dup (1, 2\ndb 1\n",
         Err("Invalid operand:", "dup", 1), 2, "01"},
        {"a value too big: reported once, its low byte copied", "db 2 dup (300)\n",
         Err("Number too big:", "300", 1), 2, "2C 2C"},
        {"a list inside a list", "db 2 dup (2 dup (1))\ndb 5\n",
         Err("Invalid operand:", "2 dup (1)", 1), 2, "05"},
        {"a count pass 1 does not know", "db N dup (1)\ndb 5\nN equ 2\n",
         Err("Need number:", "N", 1), 2, "05"},
        // beyond the image: one step, nothing built of that size
        {"stored values past the image", "db 16777217 dup (1)\n", full, 1, ""},
        {"reservations past 32 bits", "dd 80000000h dup (?, ?)\n", full, 1, ""},
    });
}

TEST(Times, Repeats_One_Data_Or_Instruction_Statement) {
    Check_Reservations({
        {"data, $ (the times statement's start in each copy) and instructions",
         "times 3 db 1, 2\ntimes 2 dd $\nx: times 4 push 1\nnop\n", "",
         "01 02 01 02 01 02 06 00 00 00 06 00 00 00 6A 01 6A 01 6A 01 6A 01 90"},
        {"a relative jump from each copy's own place", "times 3 jmp $\n", "times 3 jmp near $\n",
         "E9 FB FF FF FF E9 F6 FF FF FF E9 F1 FF FF FF"},
        {"padding up to a size; a count of zero; a comment after the statement",
         "start: db 1\ntimes start+6-$ db 0\ntimes 0 nop\ntimes 2 nop ; two\ndw 0AA55h\n", "",
         "01 00 00 00 00 00 90 90 55 AA"},
        {"reservations and dup lists repeated", "times 2 resb 3\ntimes 2 db 2 dup (7), ?\ndb 1\n",
         "", "00 00 00 00 00 00 07 07 00 07 07 00 01"},
        {"a block comment that begins in the statement ends on a later line",
         "times 2 nop /* a\nb */ nop\n", "times 2 nop\nnop\n", "90 90 90"},
    });
}

TEST(Times, A_Large_Count_Places_Its_Copies_Within_The_Image) {
    // The copies that do not change from one to the next are placed in one go.
    const Run_Result r = Run_Kex_Source("p.asm", "times 1000000 dw 1234h\nnop\n", {"-no_trace"});
    EXPECT_EQ(r.exit_code, 0);
    std::string expected;
    for (int i = 0; i < 1000000; ++i)
        expected += "\x34\x12";
    expected += "\x90";
    EXPECT_TRUE(Bytes_Equal(expected, r.output));
}

// A jump or call whose target pass 1 took as the next instruction (a number, $, a label
// further down) placed the same bytes in each of pass 1's copies, but not in pass 2's:
// both passes place every copy as a statement (pass 1 copied the third as bytes).
TEST(Times, Both_Passes_Place_Each_Copy_Of_A_Jump_Pass_1_Aimed_At_The_Next_Instruction) {
    const struct {
        const char *source;
        const char *record; // the trace record of each copy's displacement
    } cases[] = {
        {"times 3 call 5\nnop\n", "\r\nCall Displacement:"},
        {"times 3 jmp 80h\nnop\n", "\r\nJump Displacement:"},
        {"times 3 jne fwd\nfwd: nop\n", "\r\nJump Displacement:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const Run_Result r = Run_Kex_Source("p.asm", c.source);
        EXPECT_EQ(r.exit_code, 0);
        std::size_t records = 0;
        for (std::size_t at = r.ods.find(c.record); at != std::string::npos;
             at = r.ods.find(c.record, at + 1))
            ++records;
        EXPECT_EQ(records, 6u); // three copies in each pass
    }
}

TEST(Times, Statements_That_Cannot_Be_Repeated_Are_Reported) {
    Check_Errors({
        {"a directive", "times 3 org 4\nnop\n", Err("Invalid operand:", "org", 1), 2, "90"},
        {"a label", "times 2 x: nop\nnop\n", Err("Invalid operand:", "x:", 1), 2, "90"},
        {"no statement, no count", "times 2\ntimes\ntimes 2 ; none\nnop\n",
         Err("Missing operand:", "times", 1) + Err("Missing operand:", "times", 2) +
             Err("Missing operand:", "times", 3),
         2, "90"},
        {"a count pass 1 does not know: nothing placed", "times N nop\nN equ 2\nnop\n",
         Err("Need number:", "N", 1), 2, "90"},
        {"a negative count", "times -1 nop\nnop\n", Err("Number too big:", "-1", 1), 2, "90"},
        {"a copy that places nothing ends the copies (one report)", "times 3 mov al, 300\nnop\n",
         Err("Number too big:", "300", 1), 2, "90"},
        {"copies past the image", "times 16777217 nop\n",
         "\r\nError:Output image full:\tIn file:e.asm,line:[1] ", 1, ""},
        {"reservations past 32 bits", "nop\ntimes 4 resd 40000000h\n",
         "\r\nError:Output image full:\tIn file:e.asm,line:[2] ", 1, ""},
    });
}

} // namespace
