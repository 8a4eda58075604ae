// -format=elf end to end: programs assembled into Linux i386 executables and run, their
// headers read back with readelf, and their bytes after the headers compared with the
// flat image of the same source placed at the same address.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace fs = std::filesystem;

namespace {

// The load address of the file's first byte, so a byte at file position p is at kBase + p in
// memory.
constexpr std::uint32_t kBase = 0x08048000;
// 52 bytes of ELF header and two program headers of 32 bytes make 116, or 74h. The first byte of
// code follows directly, at 08048074h.
constexpr std::uint32_t kHeaders = 0x74; // ELF header and two program headers

// The flat format places the same code at the same addresses with this prefix.
const std::string kFlat_Prefix = "org 08048074h\r\ndisp 08048074h\r\n";

// One program header as readelf prints it. The order of the members matters: Read_Headers fills a
// Segment by position for the types whose numbers it does not read.
struct Segment {
    std::string type, flags;
    std::uint32_t offset = 0, vaddr = 0, paddr = 0, file_size = 0, memory_size = 0, align = 0;
};

// What readelf -h -l says about a file.
struct Elf_Headers {
    std::string text; // readelf's whole output, its warnings included
    // Stays -1 until the run's status is stored, so a default value cannot pass for success.
    int exit_code = -1;
    std::uint32_t entry = 0;
    std::vector<Segment> segments;
};

// stoul accepts a leading 0x in base 16 and stops at the first character that is not a hex digit.
// Text that has no digits makes it throw, which fails the test instead of yielding 0.
std::uint32_t Hex(const std::string &s) {
    return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
}

Elf_Headers Read_Headers(const std::string &path) {
    Run_Options sh;
    sh.program = "sh";
    sh.argv0 = "sh";
    // The path goes in as $0, so the shell does not split or expand it. -W keeps a program header
    // on one line, which the line-by-line parsing below relies on, and 2>&1 puts readelf's
    // warnings into the text that Expect_Headers searches.
    const Run_Result r = Run_Kex_With(sh, {"-c", "readelf -h -l -W \"$0\" 2>&1", path}, {});
    Elf_Headers h;
    h.text = r.console;
    h.exit_code = r.exit_code;
    std::istringstream lines(r.console);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (line.find("Entry point address:") != std::string::npos) {
            // The number starts at "0x" because the label is followed by a varying run of blanks.
            h.entry = Hex(line.substr(line.find("0x")));
        } else if (first == "LOAD" || first == "GNU_STACK") {
            Segment s;
            s.type = first;
            std::string off, va, pa, fs, ms;
            // These five columns hold no blanks, so they can be read as words. The flags can, as
            // in "R E", and need the handling below.
            words >> off >> va >> pa >> fs >> ms;
            s.offset = Hex(off);
            s.vaddr = Hex(va);
            s.paddr = Hex(pa);
            s.file_size = Hex(fs);
            s.memory_size = Hex(ms);
            std::string rest;
            std::getline(words, rest); // flags (may hold blanks), then the alignment
            const std::size_t last = rest.find_last_not_of(' ');
            // The alignment is the last word of the line and what precedes it is the flags. For "
            // R E 0x1000" the last blank is at index 4, so the alignment starts at 5 and " R E "
            // remains.
            const std::size_t align_at = rest.find_last_of(' ', last) + 1;
            s.align = Hex(rest.substr(align_at));
            s.flags = rest.substr(0, align_at);
            // Trims the blanks on both sides, so " R E " becomes "R E" and compares equal whatever
            // the column width.
            s.flags.erase(0, s.flags.find_first_not_of(' '));
            s.flags.erase(s.flags.find_last_not_of(' ') + 1);
            h.segments.push_back(s);
        } else if (first == "INTERP" || first == "DYNAMIC" || first == "PHDR" || first == "NOTE" ||
                   first == "TLS") {
            // Kept with its type alone, so that an unexpected segment raises the count and fails
            // the check for exactly two.
            h.segments.push_back(Segment{first, "", 0, 0, 0, 0, 0, 0});
        }
    }
    return h;
}

// An executable, one PT_LOAD of the whole file at kBase (RWX), and PT_GNU_STACK (RW).
void Expect_Headers(const Elf_Headers &h, std::uint32_t entry, std::uint32_t file_size,
                    std::uint32_t memory_size) {
    // Prints readelf's whole output with a failed check, as the parsed values alone do not show
    // what was misread.
    SCOPED_TRACE(h.text);
    EXPECT_EQ(0, h.exit_code);
    EXPECT_EQ(std::string::npos, h.text.find("Warning"));
    EXPECT_EQ(std::string::npos, h.text.find("Error"));
    EXPECT_NE(std::string::npos, h.text.find("ELF32"));
    EXPECT_NE(std::string::npos, h.text.find("little endian"));
    EXPECT_NE(std::string::npos, h.text.find("EXEC (Executable file)"));
    EXPECT_NE(std::string::npos, h.text.find("Intel 80386"));
    EXPECT_NE(std::string::npos, h.text.find("UNIX - System V"));
    EXPECT_EQ(entry, h.entry);
    // An ASSERT, because both segments are indexed below. In a helper it leaves just this
    // function, and the calling test goes on.
    ASSERT_EQ(2u, h.segments.size());
    const Segment &load = h.segments[0];
    EXPECT_EQ("LOAD", load.type);
    // Offset 0 means the headers are loaded together with the code, which is what makes an address
    // equal kBase plus the file position.
    EXPECT_EQ(0u, load.offset);
    EXPECT_EQ(kBase, load.vaddr);
    EXPECT_EQ(kBase, load.paddr);
    EXPECT_EQ(file_size, load.file_size);
    // Where this exceeds the file size, the loader supplies the difference as zeros; that is how
    // trailing reservations get their memory.
    EXPECT_EQ(memory_size, load.memory_size);
    // Code and data share the one segment, so it must be writable as well as executable: the
    // megabyte case stores into its buffer there.
    EXPECT_EQ("RWE", load.flags);
    EXPECT_EQ(0x1000u, load.align);
    EXPECT_EQ("GNU_STACK", h.segments[1].type);
    EXPECT_EQ("RW", h.segments[1].flags);
}

// Reading the umask means setting it, so the old value is restored at once. Other threads would
// see a mask of 0 in between.
mode_t Current_Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// One -format=elf run of prog.asm into `prog`, in a directory that stays until the end of
// the test.
struct Elf_Build {
    // Holds the output as read back after the run, so the bytes can be compared without opening
    // the file again.
    Run_Result assembly;
    std::string dir, path;
    Elf_Build(const std::string &source, const File_List &more = {},
              const std::vector<std::string> &options = {}) {
        Run_Options keep;
        // The run writes the directory's path into this object's dir, so path can be put together
        // only after Run_Kex_With has returned.
        keep.keep_dir = &dir;
        File_List files = more;
        files.emplace_back("prog.asm", source);
        std::vector<std::string> args = options;
        // Inserted at the front, so the caller's options follow it and the file names appended
        // below stay last.
        args.insert(args.begin(), "-format=elf");
        args.emplace_back("prog.asm");
        args.emplace_back("prog");
        assembly = Run_Kex_With(keep, args, files, "prog");
        path = dir + "/prog";
    }
    ~Elf_Build() {
        // With an error_code, remove_all reports a failure there instead of throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The destructor deletes the directory, so a copy would take it away from the object that
    // still uses it.
    Elf_Build(const Elf_Build &) = delete;
    Elf_Build &operator=(const Elf_Build &) = delete;

    Run_Result Run(const std::vector<std::string> &args = {}) const {
        Run_Options o;
        o.program = path;
        // argv0 counts as the program's first argument, so three entries in args give the program
        // an argc of 4.
        o.argv0 = "prog";
        return Run_Kex_With(o, args, {}, "none");
    }
    mode_t Mode() const {
        struct stat st {};
        // A missing file yields mode 0, which then fails the comparison with 0777 less a usual
        // umask.
        if (::stat(path.c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }
};

// ---------------------------------------------------------------------------
// Programs that run. Each one: its source, the arguments it is run with, what it
// writes and its exit status, and the header values readelf must show.

struct Program_Case {
    // Becomes part of the test's name, so it must be unique among the cases and hold just letters,
    // digits and underscores.
    const char *name;
    std::string source;
    std::vector<std::string> args;
    std::string expected_stdout;
    int expected_exit;
    // The sizes count from the start of the file, headers included. memory_size is larger than
    // file_size where the source ends in reservations.
    std::uint32_t entry, file_size, memory_size;
};

// The stored part is 46 bytes: 40 of code, then 1 for mark, 4 for the reservation in the middle
// and 1 for the last db. The buffer adds 100000h bytes of memory and none to the file. The program
// gathers the buffer in bl with or, so the exit status is 42 when the bytes read were zero and the
// final store worked.
std::string Megabyte_Buffer_Source() {
    std::string s = "; reads the whole buffer (it must be zero), then writes its last byte and\r\n"
                    "; reads it back: exit status 42\r\n"
                    "BUFSIZE equ 1048576\r\n"
                    "start:  mov esi, buf\r\n"
                    "        mov ecx, BUFSIZE\r\n"
                    "        mov ebx, 0\r\n"
                    "scan:   or bl, [esi]\r\n"
                    "        inc esi\r\n"
                    "        loop scan\r\n"
                    "        mov byte ptr [buf+BUFSIZE-1], 42\r\n"
                    "        or bl, [buf+BUFSIZE-1]\r\n"
                    "        mov eax, 1                      ; exit\r\n"
                    "        int 80h\r\n"
                    "; a reservation followed by stored bytes is stored as zeros\r\n"
                    "mark    db 7\r\n"
                    "        dd ?\r\n"
                    "        db 9\r\n";
    std::string units;
    for (int i = 0; i < 256; ++i)
        units += " ?";
    s += "buf     dd" + units + "\r\n";
    // Starts at 1 because the line labelled buf is the first of the 1024. With 256 units of 4
    // bytes a line, that makes 1048576 bytes, which must match BUFSIZE in the source.
    for (int i = 1; i < 1024; ++i)
        s += "        dd" + units + "\r\n";
    return s;
}

const std::vector<Program_Case> &Program_Cases() {
    // Sizes are written as sums of their parts. Hello_World has 14 bytes of text (13 characters
    // and 0Ah) before 34 bytes of code, so its entry is 08048074h + 14 = 08048082h and its file is
    // 74h + 48 bytes long. A change to a source means working out its numbers again.
    static const std::vector<Program_Case> cases = {
        {"Hello_World",
         "; data first: the entry point is the label start\r\n"
         "msg     db \"Hello, world!\", 0Ah\r\n"
         "len     equ $-msg\r\n"
         "start:  mov eax, 4                      ; write\r\n"
         "        mov ebx, 1                      ; to standard output\r\n"
         "        mov ecx, msg\r\n"
         "        mov edx, len\r\n"
         "        int 80h\r\n"
         "        mov eax, 1                      ; exit\r\n"
         "        mov ebx, 0\r\n"
         "        int 80h\r\n",
         {},
         "Hello, world!\n",
         0,
         kBase + kHeaders + 14,
         kHeaders + 14 + 34,
         kHeaders + 14 + 34},
        {"Sum_Of_One_To_Hundred",
         "; no start label: the entry point is the first byte after the headers\r\n"
         "        mov eax, 0\r\n"
         "        mov ecx, 1\r\n"
         "again:  add eax, ecx\r\n"
         "        inc ecx\r\n"
         "        cmp ecx, 100\r\n"
         "        jle again\r\n"
         "        mov ebx, eax                    ; 5050 mod 256 = 186\r\n"
         "        mov eax, 1\r\n"
         "        int 80h\r\n",
         {},
         "",
         186,
         kBase + kHeaders,
         kHeaders + 31,
         kHeaders + 31},
        {"Procedure_With_Named_Arguments_Called_In_A_Loop",
         "; add2(a, b) gives a + b in eax; the caller pushes b, then a\r\n"
         "add2    proc\r\n"
         "        arg a b\r\n"
         "        mov eax, [a]\r\n"
         "        add eax, [b]\r\n"
         "        ret\r\n"
         "add2    endp\r\n"
         "\r\n"
         "_start: mov ebx, 0                      ; the sum so far\r\n"
         "        mov ecx, 10\r\n"
         "next:   push ecx\r\n"
         "        push ecx                        ; b\r\n"
         "        push ebx                        ; a\r\n"
         "        call add2\r\n"
         "        mov ebx, eax\r\n"
         "        pop ecx\r\n"
         "        loop next\r\n"
         "        mov eax, 1                      ; exit with 10 + 9 + ... + 1\r\n"
         "        int 80h\r\n",
         {},
         "",
         55,
         kBase + kHeaders + 14,
         kHeaders + 44,
         kHeaders + 44},
        {"Argc_Is_The_Exit_Status",
         "start:  mov ebx, [esp]                  ; argc\r\n"
         "        mov eax, 1\r\n"
         "        int 80h\r\n",
         {"one", "two", "three"},
         "",
         4,
         kBase + kHeaders,
         kHeaders + 10,
         kHeaders + 10},
        {"Megabyte_Buffer_After_The_Code",
         Megabyte_Buffer_Source(),
         {},
         "",
         42,
         kBase + kHeaders,
         kHeaders + 46,
         kHeaders + 46 + 0x100000},
    };
    return cases;
}

class Elf_Program : public ::testing::TestWithParam<Program_Case> {};

TEST_P(Elf_Program, Runs_And_Its_Headers_And_Bytes_Are_As_Written) {
#if !defined(__x86_64__) && !defined(__i386__)
    // Returns from the test at once, so on other machines the header and byte comparisons are
    // skipped along with the run.
    GTEST_SKIP() << "i386 executables run only on x86 machines";
#endif
    const Program_Case &c = GetParam();
    // Must live to the end of the test: its destructor removes the directory that the run and
    // readelf below both use.
    const Elf_Build build(c.source);
    ASSERT_EQ(0, build.assembly.exit_code) << build.assembly.console;
    ASSERT_TRUE(build.assembly.output_exists);
    EXPECT_EQ(std::string::npos, build.assembly.console.find("Error:"));
    EXPECT_EQ(0777 & ~Current_Umask(), build.Mode());

    const Run_Result run = build.Run(c.args);
    EXPECT_EQ(c.expected_exit, run.exit_code);
    EXPECT_TRUE(Bytes_Equal(c.expected_stdout, run.console));

    Expect_Headers(Read_Headers(build.path), c.entry, c.file_size, c.memory_size);
    // Checked with ASSERT because the substr calls below cut the output by these sizes.
    ASSERT_EQ(c.file_size, build.assembly.output.size());

    // The flat image of the same code at the same address: the bytes after the headers,
    // then the trailing reservations as zeros.
    const Run_Result flat = Run_Kex_Source("prog.asm", kFlat_Prefix + c.source);
    ASSERT_EQ(0, flat.exit_code) << flat.console;
    // The flat image stores trailing reservations, so its length follows the memory size, not the
    // file size. The megabyte case gives 46 + 1048576 = 1048622.
    ASSERT_EQ(c.memory_size - kHeaders, flat.output.size());
    EXPECT_TRUE(Bytes_Equal(build.assembly.output.substr(kHeaders),
                            flat.output.substr(0, c.file_size - kHeaders)));
    // Looks at what lies past the stored bytes. Where the two sizes are equal the search starts at
    // the end of the image and finds nothing, so the check passes with no bytes to examine.
    EXPECT_EQ(std::string::npos, flat.output.find_first_not_of('\0', c.file_size - kHeaders));
}

INSTANTIATE_TEST_SUITE_P(Cases, Elf_Program, ::testing::ValuesIn(Program_Cases()),
                         [](const ::testing::TestParamInfo<Program_Case> &info) {
                             return std::string(info.param.name);
                         });

// The README's first program.
TEST(Elf_Example, Hello_Prints_Its_Line) {
#if !defined(__x86_64__) && !defined(__i386__)
    GTEST_SKIP() << "i386 executables run only on x86 machines";
#endif
    // Opened in binary so that the line ends reach the assembler as they are in the file.
    std::ifstream in(std::string(KEX_TESTS_DIR) + "/../examples/hello.asm", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const Elf_Build build(source);
    ASSERT_EQ(0, build.assembly.exit_code) << build.assembly.console;
    const Run_Result run = build.Run();
    EXPECT_EQ(0, run.exit_code);
    EXPECT_TRUE(Bytes_Equal("Hello, world!\n", run.console));
    // The reverse of the Hello_World case: 34 bytes of code come first and the 14 bytes of text
    // after them, so the entry is right behind the headers.
    Expect_Headers(Read_Headers(build.path), kBase + kHeaders, kHeaders + 34 + 14,
                   kHeaders + 34 + 14);
}

} // namespace
