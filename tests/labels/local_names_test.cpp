// Local labels (`.loop` belongs to the last label before it whose name does not start
// with a dot) and the declarations global and extern, through the real binary: programs
// that NASM assembles to the same bytes, and the reports of what cannot be.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "e2e/nasm_programs.h"

namespace {

// A program that must assemble without errors. The expected image is written out by hand, so it is
// checked even where NASM is not installed.
struct Local_Case {
    const char *what;
    std::string source;
    const char *bytes; // the image
    // Left empty where the program uses statements such as proc. A separate text is given where
    // NASM needs "near" to emit the 32-bit jumps that appear in the image.
    std::string nasm;  // the same program for NASM ("=": the same text), or ""
};

TEST(Local_Labels, Assemble_As_Nasm_Does) {
    // Jumps count from the end of the instruction. In the first case jmp .loop occupies 12 to 16,
    // so F4h (-12) leads from 17 back to .loop at 5. In the second, .x means b.x at 3 after b,
    // while a.x still names address 1.
    const std::vector<Local_Case> cases = {
        {"short names after their owner, backward and forward, and the full name elsewhere",
         "strlen: mov eax, 0\n.loop: inc eax\njz .done\njmp .loop\n.done: ret\n"
         "main: call strlen\njmp strlen.loop\n",
         "B8 00 00 00 00 40 0F 84 05 00 00 00 E9 F4 FF FF FF C3 E8 E9 FF FF FF E9 E9 FF FF FF",
         "strlen: mov eax, 0\n.loop: inc eax\njz near .done\njmp near .loop\n.done: ret\n"
         "main: call strlen\njmp near strlen.loop\n"},
        {"one short name under two owners; full names as values and in dd",
         "a: nop\n.x: nop\nb: nop\n.x: nop\nmov eax, .x\nmov ebx, a.x\ndd a.x, b.x\n",
         "90 90 90 90 B8 03 00 00 00 BB 01 00 00 00 01 00 00 00 03 00 00 00", "="},
        {"data labels may be local: sized by db, in brackets with registers, in sums",
         "buf: nop\n.len db 3\n.tab dd 7, 8\nmov al, [.len]\nmov eax, [.tab+ebx*4]\n"
         "mov ecx, .tab+4\n",
         "90 03 07 00 00 00 08 00 00 00 A0 01 00 00 00 8B 04 9D 02 00 00 00 B9 06 00 00 00", "="},
        {"a local constant; equ does not change the owner",
         "a:\n.n equ 4\nK equ 5\nmov eax, .n\nmov ebx, a.n+K\n", "B8 04 00 00 00 BB 09 00 00 00",
         "="},
        {"a constant of a local label further down takes it under its own owner",
         "a: mov eax, P\nP equ .end\nb: nop\na.end: nop\n", "B8 06 00 00 00 90 90", ""},
        {"global and extern are declarations: they place nothing",
         "global a, b\nglobal main\nextern printf, puts\na: nop\nb: nop\nmain: ret\n", "90 90 C3",
         "="},
        {"global names a constant, a procedure or a local label just as well",
         "global K, f, f.l\nK equ 1\nf proc\n.l: nop\nret\nendp\n", "C8 00 00 00 90 C9 C3", ""},
        {"a procedure owns the local names of its body",
         "f proc\narg x\nnop\n.l: dec dword [x]\njnz .l\nret\nendp\njmp f.l\n",
         "C8 00 00 00 90 FF 4D 08 0F 85 F7 FF FF FF C9 C2 04 00 E9 EE FF FF FF", ""},
        {"Name.member of a structure is not taken for a local name",
         "Pt struc\nx dd ?\ny dd ?\nPt ends\nstart: nop\n.y: mov eax, Pt.y\nmov ebx, start.y\n",
         "00 00 00 00 00 00 00 00 90 B8 04 00 00 00 BB 09 00 00 00", ""},
        {"global and extern stay names where no statement begins",
         "global db 1\nextern: dd 2\nmov eax, global\nadd ecx, extern\npush global\n",
         "01 02 00 00 00 B8 00 00 00 00 81 C1 01 00 00 00 68 00 00 00 00", ""},
    };
    for (const Local_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex_Source("p.asm", c.source);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("p.asm", ""), r.console));
        // An empty image text means the bytes are not compared.
        if (*c.bytes != 0) {
            EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
        }
        // NASM's image is compared with the program's own output, so the hand-written bytes and
        // NASM each check it independently.
        if (!c.nasm.empty() && Nasm_Available()) {
            EXPECT_TRUE(Bytes_Equal(Nasm_Image(c.nasm == "=" ? c.source : c.nasm), r.output));
        }
    }
}

// A program with errors. Console reports are kept apart by pass, because the pass in which an
// error appears is part of what is tested.
struct Report_Case {
    const char *what;
    std::string source;
    std::string pass1; // the reports of each pass
    std::string pass2;
    // An unknown address is written as zero in a field of full width, so the code after it stays
    // where it would be. For example, jmp .x without an owner still takes five bytes, E9 and four
    // zeros.
    const char *bytes; // the image, placed as though the names were known
};

TEST(Local_Labels, Report_What_Cannot_Be_Named) {
    const auto E = [](const char *msg, const char *word, int line) {
        return expect::Error(msg, word, "p.asm", line);
    };
    const char *undefined = "Undefined symbol:";
    const std::vector<Report_Case> cases = {
        {"a local label before any owner: reported once where it stands, and at each use",
         ".x: nop\njmp .x\nmov eax, .x\na: nop\n", E(undefined, ".x", 1),
         E("Label undefined:", ".x", 2) + E(undefined, ".x", 3),
         "90 E9 00 00 00 00 B8 00 00 00 00 90"},
        {"a local data label before any owner defines nothing either", ".b db 1\nb: dd .b\n",
         E(undefined, ".b", 1), E(undefined, ".b", 2), "01 00 00 00 00"},
        {"one short name twice under one owner; a short name of an earlier owner",
         "a: nop\n.x: nop\n.x: nop\nb: jmp .x\n", E("Label already defined:", ".x", 3),
         E("Label undefined:", ".x", 4), "90 90 90 E9 00 00 00 00"},
        {"global of a name defined nowhere, said once in pass 2; not a name",
         "global a, nothere\nglobal 5\na: nop\n", E("Invalid operand:", "5", 2),
         E(undefined, "nothere", 1), "90"},
        {"global alone", "global\nnop\n", E("Missing operand:", "global", 1),
         E("Missing operand:", "global", 1), "90"},
        {"an extern name: Undefined symbol: at each use, in every operand kind",
         "extern ext\ncall ext\njmp ext\njz ext\nmov eax, [ext]\nmov eax, [ext+ebx]\n"
         "add eax, [ext]\njmp [ext]\nmov eax, ext\npush ext\ndd ext\n",
         "",
         E(undefined, "ext", 2) + E(undefined, "ext", 3) + E(undefined, "ext", 4) +
             E(undefined, "ext", 5) + E(undefined, "ext", 6) + E(undefined, "ext", 7) +
             E(undefined, "ext", 8) + E(undefined, "ext", 9) + E(undefined, "ext", 10) +
             E(undefined, "ext", 11),
         "E8 00 00 00 00 E9 00 00 00 00 0F 84 00 00 00 00 A1 00 00 00 00 8B 83 00 00 00 00 "
         "03 05 00 00 00 00 FF 25 00 00 00 00 B8 00 00 00 00 68 00 00 00 00 00 00 00 00"},
    };
    for (const Report_Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex_Source("p.asm", c.source);
        // Errors set exit code 2, yet the flat image is still written and compared below.
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_TRUE(Bytes_Equal(expect::Console("p.asm", c.pass1, c.pass2), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
    }
}

// With -format=elf the same: an extern name is reported at its use and no executable is
// written; global _start names the entry.
TEST(Local_Labels, Extern_And_Global_In_An_Executable) {
    const std::string src = "global _start\nextern ext\n_start: jmp .go\n.go: call ext\n";
    const Run_Result bad = Run_Kex_Source("p.asm", src, {"-format=elf"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_TRUE(Bytes_Equal(
        expect::Console("p.asm", "", expect::Error("Undefined symbol:", "ext", "p.asm", 4)),
        bad.console));
    // Unlike the flat image, an executable is not left behind after an error.
    EXPECT_FALSE(bad.output_exists);
    // The nop before _start sets the entry one byte past the start of the code, so an entry that
    // ignored the label would show up as 08048074h.
    const Run_Result good =
        Run_Kex_Source("p.asm", "global _start\nnop\n_start: jmp .go\n.go: ret\n", {"-format=elf"});
    EXPECT_EQ(good.exit_code, 0);
    // The entry field takes bytes 18h to 1Bh, so the file must have at least 1Ch bytes before they
    // are read.
    ASSERT_GE(good.output.size(), 0x1Cu);
    std::uint32_t entry = 0; // e_entry, little-endian at 18h
    // Runs from the highest byte down, shifting each time: 08h, 0804h, 080480h, 08048075h. The
    // cast to unsigned char matters for the byte 80h, which a signed char would extend with ones
    // over the bytes already gathered.
    for (int i = 3; i >= 0; --i)
        entry = entry << 8 | static_cast<unsigned char>(good.output[0x18 + i]);
    EXPECT_EQ(entry, 0x08048075u); // after the headers (74h) and the nop
}

} // namespace
