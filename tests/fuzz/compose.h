// The structure-aware mode: input bytes read as choices that compose a program from
// statements of the whole language, instead of raw text. Each statement is a form from
// kForms with holes ({op}, {mem}, {label} ...) filled from the tables below, so that
// forms stay easy to add: a new statement, operand or memory form is one more row.
// The mnemonics are every instruction of the keyword table, plus kMnemonics (names the
// assembler may or may not know: an unknown one is a report, which is fine too).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/keywords.h"

namespace fuzz {

// Statements. Holes: {mnemonic} {op} {r8} {r16} {r32} {mem} {size} {imm} {num} {label}
// (a name defined or to be defined) {new} (a fresh label) {newproc} {proc} {newstruc}
// {struc} {member} {str} {text} {section} {local} (a local label, its name starting with a
// dot, defined or to be defined) {newlocal} {file} (a file to include that does not exist: the
// program stands in in.asm or inc.asm, whose layouts (fuzz_flow.h) make the includes,
// and a program that includes itself 2048 levels deep is too slow to fuzz).
inline constexpr std::string_view kForms[] = {
    "{new}:",
    "{newlocal}:",
    "{newlocal}: {mnemonic} {op}",
    "{newlocal} db {imm}",
    "jnz {local}",
    "loop {local}",
    "global {label}",
    "global {label}, {proc}",
    "extern {new}",
    "_start:",
    "{newlocal} dd {label}, {local}",
    "{newlocal} equ {local} + {num}",
    "jmp {local}",
    "call {label}{local}",
    "global {label}, {local}, {label}{local}",
    "extern {new}, {newlocal}",
    "{new}: {mnemonic}",
    "{mnemonic}",
    "{mnemonic} {op}",
    "{mnemonic} {op}, {op}",
    "{mnemonic} {op}, {op}, {op}",
    "mov {r32}, {op}",
    "mov {r16}, {op}",
    "mov {r8}, {op}",
    "mov {mem}, {op}",
    "mov {size} ptr {mem}, {imm}",
    "mov {op}, {size} ptr {mem}",
    "push {op}",
    "pop {op}",
    "push {r32} {r32}",
    "call {label}",
    "call {proc}",
    "call {r32}",
    "call {mem}",
    "jmp {label}",
    "jmp {r32}",
    "jmp {mem}",
    "jmp {num}",
    "ret",
    "retn {num}",
    "{new} db {imm}, {imm}",
    "{new} db {str}, 0",
    "{new} dw {imm}",
    "{new} dd {imm}, ?",
    "{new} dd {label}",
    "db ?",
    "dd {op}",
    "org {num}",
    "disp {num}",
    "align {num}",
    "{new} equ {imm}",
    "{new} equ {label} + {num}",
    "{new}: equ ({label} - {label}) / {num}",
    "{new} equ {num} * {num} + {imm}",
    "{new} db {str}, {str} - {num}",
    "align {num} * {num}",
    "{newproc} proc",
    "uses {r32} {r32}",
    "arg {new} {new}",
    "arg {new}:{size}",
    "local {new}",
    "{proc} endp",
    "{newstruc} struc",
    "{new} dd ?",
    "{new} db ?",
    "{new} dw ?",
    "ends",
    "{struc} ends",
    "include {file}",
    "section {section}",
    "section {section}",
    "segment {section}",
    "{new} resb {num}",
    "resw {num}",
    "{new} resd {label} - {label}",
    "{new} db {num} dup ({imm}, ?)",
    "dw {num} dup (?)",
    "dd 2 dup ({op}), {op}",
    "db 3 dup ({str})",
    "times {num} db {imm}",
    "times {label} - {label} nop",
    // (a count of a relative jump is copied one by one: kept small)
    "times 3 {mnemonic} {op}",
    "times 2 {mnemonic} {op}, {op}",
    "times 2 push {op}",
    "{mnemonic} {size}[{r32}+{num}], {op}",
    "mov {r32}, {size}[{label}]",
    "{mnemonic} {mem}, {size} {imm}",
    "push {size} {imm}",
    "ret {num}",
    "; {text}",
    "/* {text} */",
    "",
};

inline constexpr std::string_view kOperands[] = {
    "{r32}",
    "{r32}",
    "{r16}",
    "{r8}",
    "{imm}",
    "{imm}",
    "{mem}",
    "{mem}",
    "{size} ptr {mem}",
    "{label}",
    "{local}",
    "{label}{local}",
    "[{local}]",
    "{local} + {num}",
    "{label}{local} - {label}",
    "_start",
    "{proc}",
    "{struc}.{member}",
    "{struc}.size",
    "$",
    "$ + {num}",
    "$$",
    "$-$$",
    "{label}-$$",
    "{label} + {num}",
    "{label} - {label}",
    "{label}+{imm}",
    "offset {label}",
    "{str}",
    "{str} + {num}",
    "({imm} + {num}) * {num}",
    "{num} / {num}",
    "{num} % {num}",
    "{num}<<{num}|{num}&{num}^{num}",
    "({label} - {label}) >> {num}",
    "~{num}",
    "-({imm})",
    "{label} * {num}",
};

inline constexpr std::string_view kMemory[] = {
    "[{r32}]",
    "[{r32}+{num}]",
    "[{r32}-{num}]",
    "[{r32}+{r32}]",
    "[{r32}+{r32}*{scale}]",
    "[{r32}+{r32}*{scale}+{num}]",
    "[{r32}*{scale}]",
    "[{r32}*{scale}+{num}]",
    "[{label}]",
    "[{label}+{r32}]",
    "[{label}+{r32}*{scale}]",
    "[{label}+{num}]",
    "[{num}]",
    "[ebp-{num}]",
    "[ebp+{label}]",
    "[{struc}.{member}]",
    "[{r32}+{struc}.{member}]",
    "[$]",
    "[{r16}]",
    "[{r8}]",
    "[]",
    "[{local}+{r32}*{scale}]",
    "[{label}{local}+{num}]",
};

inline constexpr std::string_view kNumbers[] = {
    "0",          "1",          "2",          "3",           "4",           "8",
    "16",         "127",        "128",        "255",         "256",         "1000",
    "32767",      "32768",      "65535",      "65536",       "12h",         "0FFh",
    "7Fh",        "80h",        "0FFFFh",     "10000h",      "7FFFFFFFh",   "80000000h",
    "0FFFFFFFFh", "100000000h", "4294967295", "4294967296",  "99999999999", "0abcdefh",
    "0x1F",       "0X1f",       "0b1010",     "0x100000000", "0b",          "0xffffffff",
};

inline constexpr std::string_view kRegisters32[] = {"eax", "ecx", "edx", "ebx",
                                                    "esp", "ebp", "esi", "edi"};
inline constexpr std::string_view kRegisters16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
inline constexpr std::string_view kRegisters8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
inline constexpr std::string_view kSizes[] = {"byte", "word", "dword", "qword"};
inline constexpr std::string_view kScales[] = {"1", "2", "4", "8", "3"};
inline constexpr std::string_view kSections[] = {".text", ".data", ".bss",   ".rodata", ".text",
                                                 ".data", ".bss",  ".other", "text"};
inline constexpr std::string_view kStrings[] = {"\"a\"", "\"text\"", "\"\"",    "\"a b\"", "\"x",
                                                "'a'",   "'ab\"c'",  "'abcde'", "' '",     "'x"};

// Mnemonics of 32-bit x86 beyond those the keyword table holds today.
inline constexpr std::string_view kMnemonics[] = {
    "add",   "or",   "adc",  "sbb",   "and",   "sub",   "xor",   "cmp",   "test",  "inc",
    "dec",   "neg",  "not",  "mul",   "imul",  "div",   "idiv",  "lea",   "xchg",  "movzx",
    "movsx", "shl",  "shr",  "sar",   "rol",   "ror",   "rcl",   "rcr",   "jz",    "jnz",
    "je",    "jne",  "jc",   "jnc",   "ja",    "jb",    "jl",    "jg",    "jle",   "jge",
    "js",    "jns",  "jo",   "loop",  "jecxz", "setz",  "setnz", "cmovz", "bt",    "bswap",
    "int",   "in",   "out",  "movsb", "movsd", "stosb", "stosd", "lodsb", "scasb", "cmpsb",
    "enter", "xlat", "sahf", "std",   "wait",  "ud2",   "nop",   "mov",   "push",  "pop",
};

// Reads the choices one byte at a time; past the end every choice is the first.
class Chooser {
  public:
    Chooser(const std::uint8_t *data, std::size_t size) : p_(data), end_(data + size) {}
    bool More() const { return p_ < end_; }
    std::size_t Pick(std::size_t n) {
        if (n == 0) return 0;
        const std::size_t b = p_ < end_ ? *p_++ : 0;
        return b % n;
    }
    template <std::size_t N> std::string_view From(const std::string_view (&table)[N]) {
        return table[Pick(N)];
    }

  private:
    const std::uint8_t *p_;
    const std::uint8_t *end_;
};

class Composer {
  public:
    // The program the choices compose, at most `limit` bytes.
    std::string Compose(Chooser &c, std::size_t limit) {
        std::string text;
        while (c.More() && text.size() < limit) {
            std::string line;
            Expand(c, c.From(kForms), line, 0);
            text.append(line);
            text.append(c.Pick(8) == 0 ? "\n" : "\r\n");
        }
        if (text.size() > limit) text.resize(limit);
        return text;
    }

  private:
    static std::vector<std::string_view> Instruction_Names() {
        std::vector<std::string_view> names;
        std::uint32_t count = 0;
        const Keyword_Entry *table = Keyword_Table(count);
        for (std::uint32_t i = 0; i < count; ++i)
            if (table[i].type == TOKEN_TYPE_INSTRUCTION) names.push_back(table[i].name);
        for (std::string_view m : kMnemonics)
            names.push_back(m);
        return names;
    }

    std::string Name(Chooser &c, std::vector<std::string> &names, const char *prefix, bool fresh) {
        if (fresh || names.empty() || c.Pick(4) == 0) {
            std::string n = prefix + std::to_string(next_++);
            names.push_back(n);
            return n;
        }
        return names[c.Pick(names.size())];
    }

    void Expand(Chooser &c, std::string_view form, std::string &out, int depth) {
        for (std::size_t i = 0; i < form.size(); ++i) {
            if (form[i] != '{') {
                out.push_back(form[i]);
                continue;
            }
            const std::size_t close = form.find('}', i);
            const std::string_view hole = form.substr(i + 1, close - i - 1);
            i = close;
            Fill(c, hole, out, depth);
        }
    }

    void Fill(Chooser &c, std::string_view hole, std::string &out, int depth) {
        if (depth > 3) hole = "num"; // nested holes end in a number
        if (hole == "mnemonic") {
            static const std::vector<std::string_view> names = Instruction_Names();
            out.append(names[c.Pick(names.size())]);
        } else if (hole == "op") {
            Expand(c, c.From(kOperands), out, depth + 1);
        } else if (hole == "mem") {
            Expand(c, c.From(kMemory), out, depth + 1);
        } else if (hole == "r32") {
            out.append(c.From(kRegisters32));
        } else if (hole == "r16") {
            out.append(c.From(kRegisters16));
        } else if (hole == "r8") {
            out.append(c.From(kRegisters8));
        } else if (hole == "size") {
            out.append(c.From(kSizes));
        } else if (hole == "scale") {
            out.append(c.From(kScales));
        } else if (hole == "num") {
            out.append(c.From(kNumbers));
        } else if (hole == "imm") {
            if (c.Pick(3) == 0) out.push_back('-');
            out.append(c.From(kNumbers));
        } else if (hole == "section") {
            out.append(c.From(kSections));
        } else if (hole == "str") {
            out.append(c.From(kStrings));
        } else if (hole == "label") {
            out.append(Name(c, labels_, "L", false));
        } else if (hole == "local") {
            out.append(Name(c, locals_, ".l", false));
        } else if (hole == "newlocal") {
            out.append(Name(c, locals_, ".l", true));
        } else if (hole == "new") {
            out.append(Name(c, labels_, "L", true));
        } else if (hole == "proc") {
            out.append(Name(c, procs_, "P", false));
        } else if (hole == "newproc") {
            out.append(Name(c, procs_, "P", true));
        } else if (hole == "struc") {
            out.append(Name(c, strucs_, "S", false));
        } else if (hole == "newstruc") {
            out.append(Name(c, strucs_, "S", true));
        } else if (hole == "file") {
            out.append(c.Pick(2) == 0 ? "missing.asm" : "sub/missing.asm");
        } else if (hole == "member") {
            out.append(Name(c, labels_, "L", false));
        } else { // text
            const std::size_t n = c.Pick(16);
            for (std::size_t k = 0; k < n; ++k)
                out.push_back(static_cast<char>(' ' + c.Pick(95)));
        }
    }

    std::vector<std::string> labels_, procs_, strucs_, locals_;
    std::size_t next_ = 0;
};

} // namespace fuzz
