// Sections: section .text / .data / .rodata / .bss (and segment) choose where statements
// go; the image is .text, then .data aligned to 4, then .bss aligned to 4. Flat images
// against NASM's -f bin, lengths that both passes agree on, the errors, and the
// -format=elf executable with its two loadable segments (readelf, run, and the same
// program through nasm -f elf32 and ld).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler_state.h"
#include "e2e/harness.h"

namespace {

bool Have(const char *tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The flat image of `source` and what each pass ended at (run in process).
struct Flat_Run {
    Run_Result r;
    std::uint32_t pass_end[3] = {};
};

Flat_Run Assemble_Flat(const std::string &source, const std::vector<std::string> &options = {}) {
    Flat_Run f;
    Run_Options o;
    o.in_process = true;
    o.trace_to_file = false;
    o.after = [&f] {
        for (int i = 0; i < 3; ++i)
            f.pass_end[i] = g.run.pass_end_out_crt[i];
    };
    std::vector<std::string> args = options;
    args.emplace_back("a.asm");
    args.emplace_back("out.bin");
    f.r = Run_Kex_With(o, args, {{"a.asm", source}});
    return f;
}

Run_Result Nasm_Bin(const std::string &source) {
    Run_Options o;
    o.program = "nasm";
    o.argv0 = "nasm";
    return Run_Kex_With(o, {"-f", "bin", "n.asm", "-o", "out.bin"},
                        {{"n.asm", "bits 32\n" + source}});
}

struct Layout_Case {
    const char *what;
    std::string source;
    std::string expected; // hex
    std::size_t bss;      // .bss at the end, with its alignment (NASM's flat image leaves it out)
    bool nasm = true;     // NASM fills an align with 90h, this assembler with zeros
};

// Sources NASM's -f bin lays out as this assembler does: .text, then .data at a multiple
// of 4 (or of its largest align), then .bss; labels of each section at their addresses.
const std::vector<Layout_Case> &Layout_Cases() {
    static const std::vector<Layout_Case> cases = {
        {"labels of .data and .bss used from .text, defined before and after",
         "section .data\n"
         "count dd 5\n"
         "section .text\n"
         "mov ecx, msg\n"
         "mov edx, len\n"
         "mov eax, [count]\n"
         "inc dword [buf]\n"
         "section .data\n"
         "msg db \"hi\", 10\n"
         "len equ $-msg\n"
         "ptrs dd msg, count, buf\n"
         "section .bss\n"
         "buf dd ?\n"
         "flag db ?\n",
         "B9 1C 00 00 00  BA 03 00 00 00  A1 18 00 00 00  FF 05 2C 00 00 00"
         "  00 00 00  05 00 00 00  68 69 0A  1C 00 00 00  18 00 00 00  2C 00 00 00  00"
         "  00 00 00 00 00",
         6},
        {".text after .data follows the first .text; segment is section",
         "nop\n"
         "segment .data\n"
         "a db 1\n"
         "segment .text\n"
         "here: mov eax, a\n"
         "jmp short here\n"
         "section .data\n"
         "b dw 2\n",
         "90 B8 08 00 00 00 EB F9 01 02 00", 0},
        {"reservations and repetitions in .data and .bss",
         "mov eax, tail\n"
         "section .bss\n"
         "buf resb 6\n"
         "words resw 1\n"
         "tail:\n"
         "section .data\n"
         "times 3 db 7\n"
         "dw 2 dup (5)\n"
         "resd 1\n"
         "db 1\n",
         "B8 1C 00 00 00 00 00 00  07 07 07 05 00 05 00 00 00 00 00 01"
         "  00 00 00 00 00 00 00 00",
         8},
        {"$$ is the start of the section in hand",
         "mov eax, $$\n"
         "dd $-$$\n"
         "section .data\n"
         "db 1, 2, 3\n"
         "dd $$, $-$$\n",
         "B8 00 00 00 00 05 00 00 00 00 00 00 01 02 03 0C 00 00 00 03 00 00 00", 0},
        {"align in .data aligns the section's start too",
         "nop\n"
         "section .data\n"
         "db 1\n"
         "align 16\n"
         "x db 2\n"
         "section .text\n"
         "mov eax, x\n",
         "90 B8 20 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 "
         "00 00 00 02",
         0, false},
    };
    return cases;
}

TEST(Sections, Flat_Images_Lay_Text_Data_Bss_Out_As_Nasm_Does) {
    const bool nasm = Have("nasm");
    for (const Layout_Case &c : Layout_Cases()) {
        SCOPED_TRACE(c.what);
        const Flat_Run f = Assemble_Flat(c.source);
        EXPECT_EQ(0, f.r.exit_code) << f.r.console;
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.expected), f.r.output));
        EXPECT_EQ(f.pass_end[1], f.pass_end[2]);
        EXPECT_EQ(f.r.output.size(), f.pass_end[2]);
        if (!nasm || !c.nasm) continue;
        const Run_Result n = Nasm_Bin(c.source);
        ASSERT_EQ(0, n.exit_code) << n.console;
        EXPECT_TRUE(Bytes_Equal(n.output + std::string(c.bss, '\0'), f.r.output));
    }
}

// What pass 1 cannot know: where .data and .bss start. A value that uses an address of
// theirs alone takes the full-size form in both passes, as a name further down does; a
// difference of two addresses of one section is known (`$-msg` in .data), and a label's
// size is known wherever it is. NASM takes the same bytes for each of these (its flat
// format refuses the difference of two sections).
TEST(Sections, Values_From_Later_Sections_Take_The_Full_Size_Forms_In_Both_Passes) {
    const struct {
        const char *statement, *expected; // the image, .data (01 02 03) at its end
        bool nasm = true;
    } cases[] = {
        {"add esi, len", "83 C6 03 00"},
        {"push len", "6A 03 00 00"},
        {"cmp eax, len", "83 F8 03 00"},
        {"add eax, msg-1", "05 07 00 00 00 00 00 00"},
        {"push msg", "68 08 00 00 00 00 00 00"},
        {"add esi, tail-msg", "81 C6 04 00 00 00 00 00", false}, // .bss less .data
        {"add esi, (tail-msg)/4", "81 C6 01 00 00 00 00 00", false},
        {"add esi, 8-(tail-msg)*2+tail-msg", "81 C6 04 00 00 00 00 00", false},
        {"mov byte [msg], 1", "C6 05 08 00 00 00 01 00"},
        {"mov eax, [msg+ebx]", "8B 83 08 00 00 00 00 00"},
        {"mov eax, [ebx+len]", "8B 43 03 00"},
        {"add esi, $-$$", "83 C6 00 00"}, // .text's own start: known
    };
    const bool nasm = Have("nasm");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        const std::string source = "section .data\nmsg db 1, 2, 3\nlen equ $-msg\n"
                                   "section .bss\ntail:\nsection .text\n" +
                                   std::string(c.statement) + "\n";
        const Flat_Run f = Assemble_Flat(source);
        EXPECT_EQ(0, f.r.exit_code) << f.r.console;
        EXPECT_EQ(f.pass_end[1], f.pass_end[2]);
        EXPECT_TRUE(Bytes_Equal(From_Hex(std::string(c.expected) + " 01 02 03"), f.r.output));
        if (!nasm || !c.nasm) continue;
        const Run_Result n = Nasm_Bin(source);
        ASSERT_EQ(0, n.exit_code) << n.console;
        EXPECT_TRUE(Bytes_Equal(n.output, f.r.output));
    }
}

// The later sections at the end of pass 1: .data after a .text whose lengths hang on
// them (a forward jump over a reference), .rodata with .data in source order.
TEST(Sections, Rodata_Goes_With_Data_In_Source_Order) {
    const Flat_Run f = Assemble_Flat("section .rodata\n"
                                     "r db 1\n"
                                     "section .data\n"
                                     "d db 2\n"
                                     "section .rodata\n"
                                     "r2 db 3\n"
                                     "section .text\n"
                                     "mov eax, r2\n");
    EXPECT_EQ(0, f.r.exit_code) << f.r.console;
    EXPECT_TRUE(Bytes_Equal(From_Hex("B8 0A 00 00 00 00 00 00 01 02 03"), f.r.output));
}

TEST(Sections, Statements_That_Do_Not_Belong_Are_Refused) {
    const struct {
        const char *what, *source, *report, *expected;
        int reports;
    } cases[] = {
        {"bytes in .bss", "section .bss\nx db ?\ndb 1, 2\ny db ?\nsection .text\nmov eax, y\n",
         "Error:Can not use here:db\tIn file:a.asm,line:[3] ", "B8 09 00 00 00 00 00 00 00 00", 2},
        {"a repetition of bytes in .bss", "section .bss\ntimes 4 db 0\nresb 2\n",
         "Error:Can not use here:db\tIn file:a.asm,line:[2] ", "00 00", 2},
        {"an instruction in .bss", "section .bss\nmov eax, 1\nz dd ?\n",
         "Error:Can not use here:mov\tIn file:a.asm,line:[2] ", "00 00 00 00", 2},
        {"a string in .bss", "section .bss\ndb \"ab\"\n",
         "Error:Can not use here:db\tIn file:a.asm,line:[2] ", "", 2},
        {"org outside .text", "section .data\norg 100h\ndb 1\n",
         "Error:Can not use here:org\tIn file:a.asm,line:[2] ", "01", 2},
        {"disp outside .text", "section .bss\ndisp 1\n",
         "Error:Can not use here:disp\tIn file:a.asm,line:[2] ", "", 2},
        {"a section of another name", "section .text2\nnop\n",
         "Error:Invalid operand:.text2\tIn file:a.asm,line:[1] ", "90", 2},
        {"no name", "nop\nsection\n", "Error:Missing operand:section\tIn file:a.asm,line:[2] ",
         "90", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Flat_Run f = Assemble_Flat(c.source);
        EXPECT_EQ(2, f.r.exit_code);
        std::size_t n = 0;
        for (std::size_t at = f.r.console.find(c.report); at != std::string::npos;
             at = f.r.console.find(c.report, at + 1))
            ++n;
        EXPECT_EQ(static_cast<std::size_t>(c.reports), n) << f.r.console;
        // Each report once per pass, and nothing else said.
        std::size_t errors = 0;
        for (std::size_t at = f.r.console.find("Error:"); at != std::string::npos;
             at = f.r.console.find("Error:", at + 1))
            ++errors;
        EXPECT_EQ(n, errors) << f.r.console;
        EXPECT_EQ(f.pass_end[1], f.pass_end[2]);
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.expected), f.r.output));
    }
}

// align in .bss reserves; the listing shows each section line at the section's address.
TEST(Sections, The_Listing_Shows_Where_Each_Section_Goes_On) {
    std::string listing;
    Run_Options o;
    o.in_process = true;
    o.trace_to_file = false;
    o.after = [&listing] {
        std::ifstream in("l.txt", std::ios::binary);
        listing.assign(std::istreambuf_iterator<char>(in), {});
    };
    const Run_Result r = Run_Kex_With(o, {"-listing=l.txt", "a.asm", "out.bin"},
                                      {{"a.asm", "nop\r\n"
                                                 "section .bss\r\n"
                                                 "b db ?\r\n"
                                                 "align 4\r\n"
                                                 "section .data\r\n"
                                                 "d db 1\r\n"
                                                 "section .text\r\n"
                                                 "ret\r\n"}});
    EXPECT_EQ(0, r.exit_code) << r.console;
    EXPECT_TRUE(In_Order(listing,
                         {
                             "     1  0 00000000 00000000 90",
                             "     2  0 00000008                                   "
                             "section .bss",
                             "     3  0 00000008 00000008 reserved 1",
                             "     4  0 00000009 00000009 reserved 3",
                             "     5  0 00000004                                   "
                             "section .data",
                             "     6  0 00000004 00000004 01",
                             "     7  0 00000001                                   "
                             "section .text",
                             "     8  0 00000001 00000001 C3",
                             "00000004 data  d",
                             "00000008 data  b",
                         }))
        << listing;
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 C3 00 00 01 00 00 00 00 00 00 00"), r.output));
}

} // namespace

namespace {

// A program with all three sections: copies a line from .rodata into a 4 KiB buffer in
// .bss, writes it, adds to a counter in .data and exits with it (42).
std::string Sections_Program() {
    std::string s = "section .text\n"
                    "_start: mov esi, msg\n"
                    "        mov edi, buf\n"
                    "        mov ecx, len\n"
                    "copy:   mov al, [esi]\n"
                    "        mov [edi], al\n"
                    "        inc esi\n"
                    "        inc edi\n"
                    "        loop copy\n"
                    "        mov eax, 4\n"
                    "        mov ebx, 1\n"
                    "        mov ecx, buf\n"
                    "        mov edx, len\n"
                    "        int 80h\n"
                    "        add dword [count], 30\n"
                    "        mov ebx, [count]\n"
                    "        mov eax, 1\n"
                    "        int 80h\n"
                    "section .rodata\n"
                    "msg     db \"Hello from three sections\", 10\n"
                    "len     equ $-msg\n"
                    "section .bss\n"
                    "buf     dd ?\n";
    for (int line = 0; line < 16; ++line) {
        s += "        dd ?";
        for (int i = 1; i < 64; ++i)
            s += ", ?";
        s += "\n";
    }
    s += "section .data\n"
         "count   dd 12\n";
    return s;
}

struct Program_Run {
    Run_Result build, run;
    std::string readelf;
};

// Builds `source` with `build` (a shell command over prog.asm that makes ./prog), runs
// the program, and reads its program headers.
Program_Run Build_And_Run(const std::string &build, const std::string &source) {
    Program_Run p;
    std::string dir;
    Run_Options sh;
    sh.program = "sh";
    sh.argv0 = "sh";
    sh.keep_dir = &dir;
    p.build = Run_Kex_With(sh, {"-c", build}, {{"prog.asm", source}}, "prog");
    Run_Options run;
    run.program = dir + "/prog";
    run.argv0 = "prog";
    if (p.build.output_exists) p.run = Run_Kex_With(run, {}, {}, "none");
    Run_Options elf = sh;
    elf.keep_dir = nullptr;
    const Run_Result r =
        Run_Kex_With(elf, {"-c", "readelf -h -l -W \"$0\" 2>&1", dir + "/prog"}, {}, "none");
    p.readelf = r.console;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return p;
}

// The LOAD lines of readelf -l -W, blanks squeezed.
std::vector<std::string> Loads(const std::string &readelf) {
    std::vector<std::string> loads;
    std::istringstream lines(readelf);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string w, squeezed;
        words >> w;
        if (w != "LOAD" && w != "GNU_STACK") continue;
        squeezed = w;
        while (words >> w)
            squeezed += " " + w;
        loads.push_back(squeezed);
    }
    return loads;
}

} // namespace

// .text read-execute from the file's start (its program headers after it); .data and
// .bss read-write from the next page, .bss not stored; the program runs as the same
// source through nasm -f elf32 and ld does.
TEST(Sections, An_Executable_Has_A_Code_And_A_Data_Segment) {
    const std::string kex =
        std::string(KEX_ASM_BIN) + " -quiet -no_trace -format=elf prog.asm prog";
    const Program_Run p = Build_And_Run(kex, Sections_Program());
    ASSERT_EQ(0, p.build.exit_code) << p.build.console;
    EXPECT_EQ("Hello from three sections\n", p.run.console);
    EXPECT_EQ(42, p.run.exit_code);
    // .text: 74h + 68 bytes of code, the headers at 0B8h; .data: the 26 bytes of .rodata,
    // the counter right after them (one section); .bss at 20h (4100 bytes) is not stored.
    EXPECT_EQ((std::vector<std::string>{
                  "LOAD 0x000000 0x08048000 0x08048000 0x00118 0x00118 R E 0x1000",
                  "LOAD 0x001000 0x08049000 0x08049000 0x0001e 0x01024 RW 0x1000",
                  "GNU_STACK 0x000000 0x00000000 0x00000000 0x00000 0x00000 RW 0x10",
              }),
              Loads(p.readelf))
        << p.readelf;
    EXPECT_EQ(std::string::npos, p.readelf.find("Warning")) << p.readelf;
    EXPECT_NE(std::string::npos, p.readelf.find("Entry point address:               0x8048074"));
    EXPECT_EQ(0x101Eu, p.build.output.size());
    if (!Have("nasm") || !Have("ld")) GTEST_SKIP() << "nasm or ld not found";
    const Program_Run n = Build_And_Run(
        "printf 'global _start\\n' | cat - prog.asm > n.asm && nasm -f elf32 n.asm -o n.o && "
        "ld -m elf_i386 n.o -o prog",
        Sections_Program());
    ASSERT_EQ(0, n.build.exit_code) << n.build.console;
    EXPECT_EQ(n.run.console, p.run.console);
    EXPECT_EQ(n.run.exit_code, p.run.exit_code);
}

// Without section lines the executable keeps its one segment (the ELF tests fix its
// bytes); with .data and .bss empty (a label alone, a section line alone) there is no
// read-write segment, as a linker leaves it out: two program headers, the file ending
// with them, and the program runs.
TEST(Sections, An_Executable_With_Empty_Data_And_Bss_Has_No_Data_Segment) {
    const std::string kex =
        std::string(KEX_ASM_BIN) + " -quiet -no_trace -format=elf prog.asm prog";
    for (const char *tail : {"", "section .data\nnothing:\nsection .bss\n"}) {
        const Program_Run p = Build_And_Run(
            kex, std::string("section .text\n_start: mov eax, 1\nmov ebx, 7\nint 80h\n") + tail);
        ASSERT_EQ(0, p.build.exit_code) << p.build.console;
        EXPECT_EQ(7, p.run.exit_code);
        // .text: 74h + 12 bytes of code, the two headers at 80h
        EXPECT_EQ((std::vector<std::string>{
                      "LOAD 0x000000 0x08048000 0x08048000 0x000c0 0x000c0 R E 0x1000",
                      "GNU_STACK 0x000000 0x00000000 0x00000000 0x00000 0x00000 RW 0x10",
                  }),
                  Loads(p.readelf))
            << p.readelf;
        EXPECT_NE(std::string::npos, p.readelf.find("Number of program headers:         2"))
            << p.readelf;
        EXPECT_NE(std::string::npos, p.readelf.find("Start of program headers:          128"))
            << p.readelf;
        EXPECT_EQ(std::string::npos, p.readelf.find("Warning")) << p.readelf;
        EXPECT_EQ(0xC0u, p.build.output.size());
    }
}
