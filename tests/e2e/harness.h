// End-to-end test harness: runs the built kex_asm binary in a scratch directory
// and hands back everything it produced, plus helpers for comparing bytes and for
// cross-checking machine code with objdump.
//
// Typical use:
//
//   Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "nop\n"}});
//   EXPECT_EQ(r.exit_code, 0);
//   EXPECT_TRUE(Bytes_Equal(From_Hex("90"), r.output));
//
// Every run gets KEX_ASM_TICK=0 in its environment, so the assembler's timing
// report is constant and console texts can be compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What one run of the assembler left behind. All texts are raw bytes.
struct Run_Result {
    int exit_code;       // the process exit status; 128+N when killed by signal N, -1 on timeout
    std::string console; // everything written to standard output
    bool output_exists;  // the output file named in the run exists afterwards
    std::string output;  // its bytes (empty when it does not exist)
    std::string ods;     // ods.txt from the working directory (empty when absent)
    bool out_txt_exists; // out.txt exists afterwards (written with -out_text)
    std::string out_txt; // its bytes
};

using File_List = std::vector<std::pair<std::string, std::string>>; // name -> bytes

// Runs KEX_ASM_BIN in a fresh temporary directory holding `files` (names are
// relative and may contain sub-directories, which are created). `args` follow
// argv[0] ("kex_asm") exactly as given. `stdin_text` is fed to standard input,
// which is then closed (empty = at end of input straight away). `output_name` is
// the file read back into Run_Result::output, relative to the directory.
// The directory is removed afterwards. A run that is killed by a signal or does
// not finish within 60 s is reported as a test failure (ADD_FAILURE).
Run_Result Run_Kex(const std::vector<std::string> &args, const File_List &files,
                   const std::string &output_name = "out.bin", const std::string &stdin_text = "");

// Less common needs.
struct Run_Options {
    File_List env;                      // variables set (or overridden) for the run
    std::vector<std::string> unset_env; // variables removed, e.g. "KEX_ASM_TICK"
    // When non-null, the directory is left in place and its path stored here
    // (the caller removes it, e.g. with std::filesystem::remove_all).
    std::string *keep_dir = nullptr;
    int timeout_seconds = 60;
    // The program to run: empty = the kex_asm built with the tests; otherwise an
    // absolute path or a name looked up in PATH.
    std::string program;
    std::string argv0 = "kex_asm";
    // Runs Start() in this process instead of the binary (stdin, env, program and timeout
    // then do not apply; KEX_ASM_TICK=0 is set for the run), for what the binary cannot
    // be made to meet: injected faults, or a look at the state (g) after the run.
    bool in_process = false;
    bool trace_to_file = true; // in process: false formats the trace records and drops them
    bool replay = true;        // in process: false has pass 2 assemble every line
    // In the run's directory (the current directory then): just before the run (links,
    // fifos, injected faults) and just after it, before the directory goes.
    std::function<void()> before;
    std::function<void()> after;
};

Run_Result Run_Kex_With(const Run_Options &options, const std::vector<std::string> &args,
                        const File_List &files, const std::string &output_name = "out.bin",
                        const std::string &stdin_text = "");

// Byte comparison for EXPECT_TRUE / ASSERT_TRUE. On a mismatch the message gives
// both lengths, the first differing offset and up to 32 bytes of context on each
// side of it, escaped (\r \n \t \0 \\ \" and \xNN for other unprintable bytes);
// when the context holds binary bytes, it is shown in hex ("8B 43 04") as well.
// One run over the source `file` (written with `source`, beside the `more` files): the
// options, then the file's name and "out.bin" as the arguments.
Run_Result Run_Kex_Source(const std::string &file, const std::string &source,
                          const std::vector<std::string> &options = {}, const File_List &more = {});

// Each group of bytes (trace records, say) appears whole, each after the one before.
::testing::AssertionResult In_Order(const std::string &text,
                                    const std::vector<std::string> &groups);

::testing::AssertionResult Bytes_Equal(const std::string &expected, const std::string &actual);

// "\x8B\x43\x04" -> "8B 43 04" (upper case, one blank between bytes).
std::string Hex_Bytes(const std::string &bytes);
// "8B 43 04" -> "\x8B\x43\x04". Whitespace (blanks, newlines) between or inside
// byte pairs is ignored; anything else that is not a hex digit, or an odd number
// of digits, throws std::invalid_argument.
std::string From_Hex(const std::string &hex);

// Shows bytes as a C-like escaped text (the form Bytes_Equal prints).
std::string Escape_Bytes(const std::string &bytes);

// Disassembles a flat 32-bit image with
//   objdump -D -b binary -mi386 -Mintel [--adjust-vma=origin] <file>
// and returns one line per instruction, normalised:
//   - only the mnemonic and operands: the address and hex-byte columns go, and so
//     do the continuation lines objdump uses for the bytes of long instructions;
//   - runs of blanks/tabs become one blank, leading/trailing blanks go;
//   - everything is lower case, so "DWORD PTR [ebx+0x4]" reads "dword ptr [ebx+0x4]";
//   - the default data segment is dropped: "ds:[esi]" -> "[esi]", and an absolute
//     address "ds:0x1000" -> "[0x1000]" (so `mov eax,ds:0x1000` reads
//     `mov eax,[0x1000]`, not like an immediate); other segments (es:, fs:, ...)
//     are kept;
//   - numbers stay as objdump prints them: hex with 0x, e.g. 0x1000; jump and call
//     targets are absolute addresses (counted from `origin`).
// Example: 8B 43 04 90 -> {"mov eax,dword ptr [ebx+0x4]", "nop"}.
// An empty image gives an empty list; so does a failure to run objdump, which is
// also reported with ADD_FAILURE.
std::vector<std::string> Objdump_Intel(const std::string &image, std::uint32_t origin = 0);

// The normalisation above, for one instruction text as objdump prints it (after the
// byte columns); the in-process decoder (zydis_decode.h) writes its texts through it.
std::string Normalise_Instruction(const std::string &text);

// True when objdump can be found in PATH. Tests that need it start with
// KEX_REQUIRE_OBJDUMP(), which skips them otherwise.
bool Objdump_Available();
#define KEX_REQUIRE_OBJDUMP()                                                                      \
    do {                                                                                           \
        if (!Objdump_Available())                                                                  \
            GTEST_SKIP() << "objdump not found; install binutils (apt-get install binutils)";      \
    } while (0)

// ---------------------------------------------------------------------------
// Fixture cases: tests/e2e/cases/<case>/ describes one run of the assembler.
//
//   args                 the command-line arguments, one per line; blank lines are
//                        ignored, a trailing \r is dropped; "$OUT" anywhere in a line
//                        stands for the output name (out.bin). Missing = no arguments.
//   stdin                optional: the text fed to standard input
//   expected_console     exact console bytes
//   expected_output.bin  exact bytes of out.bin; absent = out.bin must not exist
//   expected_ods         optional: exact ods.txt
//   expected_out_txt     optional: exact out.txt (it must then exist)
//   expected_exit        optional: the exit code, a decimal number (default 0)
//   anything else        a source file, copied with its relative name (sub-directories
//                        included) into the directory the assembler runs in
//
// KEX_UPDATE_EXPECTED=1 in the environment of kex_tests makes the case test write
// the expected_* files from the actual run instead of comparing; see cases_test.cpp.

inline constexpr const char *kCase_Output_Name = "out.bin";

struct Fixture_Case {
    std::string name; // the directory name
    std::filesystem::path dir;
    std::vector<std::string> args; // with $OUT already replaced
    std::string stdin_text;
    File_List sources; // sorted by name
    bool has_expected_console = false;
    std::string expected_console;
    bool has_expected_output = false;
    std::string expected_output;
    bool has_expected_ods = false;
    std::string expected_ods;
    bool has_expected_out_txt = false;
    std::string expected_out_txt;
    int expected_exit = 0;
};

// Reads one case directory. Throws std::runtime_error when a file cannot be read
// or expected_exit is not a number.
Fixture_Case Load_Case(const std::filesystem::path &dir);

// The sub-directories of `cases_dir`, sorted by name; empty when it does not exist.
std::vector<std::filesystem::path> List_Cases(const std::filesystem::path &cases_dir);

// Whole-file helpers (binary). Read_File throws std::runtime_error on failure.
std::string Read_File(const std::filesystem::path &path);
void Write_File(const std::filesystem::path &path, const std::string &bytes);
