// The instruction forms: one constexpr table row per form (mnemonic, operand classes,
// opcode, ModRM use, flags), the operand record the classifier fills, and the one
// routine that finds the first form a statement's operands match and emits it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "encodings/modrm.h"

// What an operand is, as the classifier found it.
enum class Operand_Kind : std::uint8_t { Register, Immediate, Memory, Label };

struct Operand {
    Operand_Kind kind = Operand_Kind::Immediate;
    // register: 8, 16, 32; memory, immediate, label: by the size keyword before it, else 0
    std::uint32_t size = 0;
    std::uint32_t label_size = 0;      // memory: 8, 16, 32 of a data label alone in brackets
    std::uint32_t late_label_size = 0; // the same in pass 2 for one defined further down
    std::uint32_t reg = 0;             // register number 0..7
    std::uint32_t value = 0;           // number, or a label's or procedure's address
    Mem_Operand mem;                   // memory: base, index, scale, displacement
    bool short_disp = false;           // memory: a small displacement may take one byte
    bool forward = false;              // label: not known yet (pass 1) or defined further down
    bool undefined = false;            // label: a name pass 2 does not know either
    bool address = false;              // label: an address (not a number) as far as known
    bool stand_in = false; // label: pass 1 read it as a name not defined yet and placed 0
    const std::uint8_t *token = nullptr; // the operand as written (reports)
    std::uint32_t token_size = 0;
};

// Operand classes of a form. "S" is the form's operand size, taken from its sized
// operands (registers, then a memory operand's qualifier or data label, else 32).
enum class Cls : std::uint8_t {
    None,
    RM,    // register or memory of size S
    R,     // register of size S
    ACC,   // al, ax or eax of size S
    M,     // memory of any size (lea)
    IMM,   // immediate of size S; a label at 16 or 32 bits
    IMM8S, // a number that fits a signed byte at size S (sign-extended)
    IMM8,  // 8-bit immediate: count, port, vector, nesting level
    IMM16, // 16-bit immediate (enter's frame size)
    ONE,   // the number 1 (shift by one)
    CL,    // the register cl (shift count)
    DX,    // the register dx (port)
    RM8,   // 8-bit register or memory
    RM16,  // 16-bit register or memory
    R32,   // 32-bit register
    RM32,  // 32-bit register or memory
    REL,   // branch target: label, procedure name or number
};

inline constexpr std::uint8_t S8 = 1, S16 = 2, S32 = 4;
inline constexpr std::int8_t kExtReg = 8;   // ModRM reg field: the register operand (/r)
inline constexpr std::int8_t kNoModRM = -1; // no ModRM byte

// Form flags.
inline constexpr std::uint16_t F_W = 1;           // opcode given for 8 bits; one more above
inline constexpr std::uint16_t F_PLUS_R = 2;      // register number added to the last opcode byte
inline constexpr std::uint16_t F_DUP = 4;         // the register is both reg and r/m (imul r,imm)
inline constexpr std::uint16_t F_REL8 = 8;        // 8-bit displacement to the target
inline constexpr std::uint16_t F_REL32 = 16;      // 32-bit displacement to the target
inline constexpr std::uint16_t F_SHORT = 32;      // only with `short` written before the target
inline constexpr std::uint16_t F_NEAR = 64;       // only without `short`
inline constexpr std::uint16_t F_MEM_SIZED = 128; // a memory operand needs a size of its own

struct Form {
    std::string_view name; // mnemonic, lower case
    Cls op[3];
    std::uint8_t sizes; // the operand sizes S the form takes (S8 | S16 | S32)
    std::uint8_t opcode[3];
    std::uint8_t opcode_len;
    std::int8_t ext; // ModRM reg field: /digit 0..7, kExtReg, or kNoModRM
    std::uint16_t flags;
};

struct Mnemonic {
    std::string_view name;
    std::uint16_t first_form, form_count;
    std::uint8_t min_ops, max_ops;
};

// Every form, in matching order (the first match wins), and every mnemonic of the table
// with its forms (contiguous) and operand counts.
std::span<const Form> Forms();
std::span<const Mnemonic> Mnemonics();
// -1, or the mnemonic's index in Mnemonics().
std::int32_t Find_Mnemonic(std::string_view name);
// The number of operands of a form.
std::uint32_t Form_Operand_Count(const Form &f);
// "add r/m,imm8": the mnemonic and its operand classes, as the trace log shows them.
std::string Form_Text(const Form &f);

// The trace records of the table's statements, one scheme for every mnemonic and form:
// the keyword ("+++On Token ADD"), each operand ("+++ON Mode ADD", "+++ON Mode ADD []"),
// the form emitted ("+++Encode add r/m,imm8"); the operand and value records follow.
enum class Form_Record : std::uint8_t { Keyword, Operand, Bracketed, Encoder };
// name: the mnemonic, or for the encoder the form's text.
std::string Form_Record_Text(Form_Record record, std::string_view name);

// What a statement asks beside its operands.
struct Statement_Options {
    std::uint32_t pass_nr = 1;             // 1 or 2: only pass 2 judges a jump's reach
    bool short_jump = false;               // `short` written before the target
    const std::uint8_t *keyword = nullptr; // the mnemonic as written (reports)
    std::uint32_t keyword_size = 0;
};

// Finds the first form of the mnemonic that the operands match and emits it; otherwise
// reports the operand that does not fit and places nothing. Returns the form, or null.
const Form *Encode_Statement(const Mnemonic &m, std::span<const Operand> ops,
                             const Statement_Options &opt);
