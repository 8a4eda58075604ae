// Value words: constant expressions over numbers (12, 0FFh, 0x1F, 0b1010, 'a', "ab"),
// constants, labels, $, Name.member and Name.size, with + - * / % << >> & | ^ ~, unary
// minus and parentheses at the usual precedence, on 32-bit values ("msg_len equ $-msg",
// "mov ecx, BUF + 4", "(END-START)/4"). Labels only add and subtract: one address stays
// an address, two that cancel are a number. What pass 1 cannot know yet gets a
// placeholder of the full size, so that both passes agree on lengths.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "parser/recognise.h"
#include "util/messages.h"

enum class Value_Kind : std::uint8_t {
    Number,    // a plain number (labels cancelled, or none)
    Address,   // one label or $ added: an address, always in the full 32-bit forms
    Unknown,   // pass 1: a name not defined yet; value 0 stands in, full size
    Undefined, // pass 2: a name defined nowhere ("Undefined symbol:")
    Invalid,   // labels that do not cancel, a named slot outside brackets ("Invalid operand:")
    Not_Value, // not a sum of terms: the handler's own message for the word
};

struct Value_Word {
    Value_Kind kind = Value_Kind::Not_Value;
    std::uint32_t value = 0;
    // Pass 1 had the value at this point: the same answer in both passes, so a size
    // choice made from it (a byte form or a long one) is the same in both.
    bool known = false;
    // Pass 1 read it as a name not defined yet and placed the stand-in 0 in the full size
    // (no term that is no value or a named slot, and one it did not have): what pass 2
    // then reports about the value keeps pass 1's bytes.
    bool stand_in = false;
    bool too_big = false;      // a number in it whose digits do not fit 32 bits
    bool addressed = false;    // a label, $ or named slot took part (cancelled or not)
    std::string_view bad_term; // the term that is undefined or not a term
};

// A word as a value, at the current statement; writes no trace records. The one entry
// point for a constant expression: blanks and TABs between its parts are skipped. Division
// (or %) by a known zero, an address taken other than by + and -, and labels that do not
// cancel are Invalid ("Invalid operand:").
Value_Word Evaluate_Value(const std::uint8_t *text, std::uint32_t size);

// A count or location that pass 1 must know where it stands (org, disp, align; resb N,
// N dup, times N): true with its value. Otherwise reported ("Invalid operand:", "Need
// number:"), and false. A negative number or one whose digits do not fit 32 bits
// reports "Number too big:" (a negative one is then refused, a too big one used wrapped;
// *too_big, when given, tells the caller that report was made).
bool Known_Value(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t &value,
                 bool *too_big = nullptr);

// An operand where a number stands in the classic language (a data unit of `bits`, a
// retn count): a number as Check_Number reads it, else a value word. True with the value
// to place (0 in pass 1 for a name not defined yet); otherwise reported, with
// `not_value` for a word that is no value at all, and nothing is to be placed.
bool Value_Operand(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t bits,
                   Msg_Id not_value, Number &n);

// One factor of a bracketed expression (no sign in it): a name declared by arg or local
// (slot true, with its displacement from ebp), or a value as Evaluate_Value gives it.
Value_Word Evaluate_Factor(const std::uint8_t *text, std::uint32_t size, bool &slot,
                           std::int32_t &slot_disp);

// A name declared by arg or local in the current procedure: true with its displacement
// from ebp. Visible from its declaration to endp.
bool Find_Frame_Slot(std::string_view name, std::int32_t &disp);

// Constants: the name written before equ, defined from the value word after it.
void Define_Constant(const std::uint8_t *name, std::uint32_t name_size, const std::uint8_t *text,
                     std::uint32_t size);
// Once pass 1 has defined every label: the values of the constants that needed them.
void Settle_Constants();

// Structure layouts: a structure opened in pass 1, a member line in it, its ends.
void Layout_Open(std::int32_t stru_id);
void Layout_Member_At(const std::uint8_t *name, std::uint32_t size);
void Layout_Close();

// arg and local items: the named slot of the current procedure.
void Declare_Frame_Slot(const std::uint8_t *name, std::uint32_t size, std::int32_t disp);
