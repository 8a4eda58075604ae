// Operand handlers of the instructions and the memory operand parser.
#pragma once
#include <cstdint>
#include <string_view>

#include "encodings/forms.h"
#include "util/messages.h"

void On_Mode_JMP(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_JMP_Br(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_Call_Br(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_Push_Br(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_Pop_Br(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_RETN(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_MOV1(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_MOV1_Br(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_MOV2(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_MOV2_Br(const std::uint8_t *token_start, std::uint32_t token_size);

// Memory expressions (no brackets, no blanks): factor_nr, or -1.
std::int32_t Parse_ModRM(const std::uint8_t *token_start, std::uint32_t token_size);
std::int32_t On_Modrm_Token_Plus(const std::uint8_t *token_start, std::uint32_t token_size);
std::int32_t On_Modrm_Token_Star(const std::uint8_t *token_start, std::uint32_t token_size);
// Adds a term to the displacement (subtracted when subtract): 0, or -1 when the
// expression may not hold another one. Every displacement term goes through here.
std::int32_t Add_Disp_Term(std::uint32_t value, bool subtract);

// What a bracketed operand holds, as the jmp and mov bracket handlers classify it.
enum class Bracket_Kind {
    Empty,         // nothing but blanks: "Empty barckets?:"
    Register,      // a 32-bit register alone
    Label,         // a label alone
    Number,        // a number alone
    Expression,    // a memory expression that can be encoded
    Narrow,        // an 8- or 16-bit register named: "Wrong register size:"
    Not_Encodable, // parsed, but no encoding fits (or a scale other than 1, 2, 4, 8):
                   // "Wrong address expresion:"
    Too_Big,       // a number whose digits do not fit 32 bits: "Number too big:"
    Unresolved,    // none of these (in pass 1 perhaps a label defined further down)
};

struct Bracket_Operand {
    Bracket_Kind kind = Bracket_Kind::Unresolved;
    std::string_view text;   // blank-free contents
    std::uint32_t value = 0; // register number, address or number
    std::uint32_t size = 0;  // register size class or label size
    bool forward = false;    // a label defined further down (seen so in pass 2)
};

Bracket_Operand Classify_Bracket(const std::uint8_t *token_start, std::uint32_t token_size);

// The one classifier of operands: a plain token, or a bracketed one. Fills `out` for
// an operand; a size keyword (or `short`) is taken and sets its flag.
enum class Classified {
    Operand,   // out holds the operand
    Qualifier, // a size keyword or `short`: its flag is set, the operand is still to come
    Keyword,   // another keyword: not an operand
    Reported,  // reported (nothing to place)
};
Classified Classify_Token(const std::uint8_t *token_start, std::uint32_t token_size, Operand &out);
// The same after Check_Register has already said that the token is no register.
Classified Classify_Non_Register(const std::uint8_t *token_start, std::uint32_t token_size,
                                 Operand &out);
Classified Classify_Bracketed(const std::uint8_t *token_start, std::uint32_t token_size,
                              Operand &out);
// Ends an open statement of the table of forms: the line (or file) ended.
void End_Forms_Statement();
// The lexer reported something while a statement of the table of forms is open: the
// statement is void, as for any operand reported. A string or bracket left open is an
// operand that never arrives and takes its place; after a stray bracket (a "]" without
// its "[", or a "[" inside brackets) the operands are still collected, so the statement
// ends where it would have.
void Void_Forms_Statement(Msg_Id lexer_report);
// A form of push, pop, call or jmp beyond their register and label forms, from the
// table: the operand (a plain token, one Check_Register has already refused, or a
// bracketed one) is classified and the statement ends.
enum class Token_Form { Plain, Not_A_Register, Bracketed };
void Encode_Extra_Form(std::string_view mnemonic, const std::uint8_t *token_start,
                       std::uint32_t token_size, Token_Form form);
