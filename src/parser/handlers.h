// Entry points of the statement layer: the token handlers the lexer calls, the keyword
// handlers of the keyword table and the operand handlers of each parse mode.
#pragma once
#include <array>
#include <cstdint>

#include "parser/keywords.h"

// parse_mode values
inline constexpr std::uint32_t MODE_DEFAULT = 0;
inline constexpr std::uint32_t MODE_INCLUDE = 1;
inline constexpr std::uint32_t MODE_DB = 2;
inline constexpr std::uint32_t MODE_DW = 3;
inline constexpr std::uint32_t MODE_DD = 4;
inline constexpr std::uint32_t MODE_JMP = 5;
inline constexpr std::uint32_t MODE_ORG = 6;
inline constexpr std::uint32_t MODE_DISP = 7;
inline constexpr std::uint32_t MODE_RETN = 8;
inline constexpr std::uint32_t MODE_CALL = 9;
inline constexpr std::uint32_t MODE_POP = 10;
inline constexpr std::uint32_t MODE_PUSH = 11;
inline constexpr std::uint32_t MODE_USES = 12;
inline constexpr std::uint32_t MODE_ARG = 13;
inline constexpr std::uint32_t MODE_LOCAL = 14;
inline constexpr std::uint32_t MODE_MOV1 = 15;
inline constexpr std::uint32_t MODE_MOV2 = 16;
inline constexpr std::uint32_t MODE_STRU = 17;
inline constexpr std::uint32_t MODE_FORMS = 18; // operands of a mnemonic from the table of forms
inline constexpr std::uint32_t MODE_EQU = 19;
inline constexpr std::uint32_t MODE_ALIGN = 20;
inline constexpr std::uint32_t MODE_NAMES = 21;      // the first name of global or extern
inline constexpr std::uint32_t MODE_NAMES_MORE = 22; // the names after it
inline constexpr std::uint32_t MODE_SECTION = 23;
inline constexpr std::uint32_t MODE_RES = 24;   // the count of resb, resw, resd
inline constexpr std::uint32_t MODE_TIMES = 25; // the count of times

// parse_hll_mode values
inline constexpr std::uint32_t HLL_NONE = 0;
inline constexpr std::uint32_t HLL_PROC_HEADER = 1;
inline constexpr std::uint32_t HLL_PROC_BODY = 2;
inline constexpr std::uint32_t HLL_STRU = 7;

using Token_Handler = void (*)(const std::uint8_t *token_start, std::uint32_t token_size);

void On_Have_Token(const std::uint8_t *token_start, std::uint32_t token_size);
// The word handler of each parse mode: what On_Have_Token calls when it writes no trace.
extern const std::array<Token_Handler, MODE_TIMES + 1> kMode_Words;
void On_Have_Token_String(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Have_Token_Br(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_Default(const std::uint8_t *token_start, std::uint32_t token_size);
// The lexer ends a statement: at a comment's start, at every line end (once for CR LF)
// and at the end of each file, before it resets parse_mode. Writes no trace record.
void On_Statement_End();
// A token or a report of the lexer where a statement may begin (parse_mode default): the
// statement before it is complete.
void Statement_Boundary();
// Whether the statement in hand has reported something that voids it: an instruction
// whose operand was reported places nothing (and says nothing further).
bool Statement_Reported();
// For an operand handler of an instruction: true when the statement was reported; the
// operand is then taken without a word and the statement ends (parse_mode default).
bool Void_Statement();
// After a report that only pass 2 makes: the statement places the bytes pass 1 placed,
// and the report does not void it.
void Keep_Pass_One_Bytes();

// The size a byte, word or dword qualifier of the statement in hand asks for (0: none).
std::uint32_t Qualifier_Size();
// Forgets the qualifiers (byte, word, dword, ptr) met so far.
void Clear_Qualifiers();
// A register operand under a qualifier of another size is reported ("Operand size
// mismatch:") and false: `push word ptr eax` is no push of eax.
bool Register_Fits_Qualifier(std::uint32_t reg_size, const std::uint8_t *token,
                             std::uint32_t token_size);

// keyword handlers
void On_Inst_1byte(const Keyword_Entry *param);
void On_Inst_2byte(const Keyword_Entry *param);
void On_Token_BYTE(const Keyword_Entry *params);
void On_Token_WORD(const Keyword_Entry *params);
void On_Token_DWORD(const Keyword_Entry *params);
void On_Token_PTR(const Keyword_Entry *params);
void On_Token_MOV(const Keyword_Entry *params);
void On_Token_STRU(const Keyword_Entry *params);
void On_Token_ENDS(const Keyword_Entry *params);
void On_Token_PROC(const Keyword_Entry *params);
void On_Token_USES(const Keyword_Entry *params);
void On_Token_ARG(const Keyword_Entry *params);
void On_Token_LOCAL(const Keyword_Entry *params);
void On_Token_ENDP(const Keyword_Entry *params);
void On_Token_CALL(const Keyword_Entry *params);
void On_Token_JMP(const Keyword_Entry *params);
void On_Token_ORG(const Keyword_Entry *params);
void On_Token_DISP(const Keyword_Entry *params);
void On_Token_RET(const Keyword_Entry *params);
void On_Token_RETN(const Keyword_Entry *params);
void On_Include_File(const Keyword_Entry *params);
void On_Define_Byte(const Keyword_Entry *params);
void On_Define_Word(const Keyword_Entry *params);
void On_Define_Dword(const Keyword_Entry *params);
void On_Token_POP(const Keyword_Entry *params);
void On_Token_PUSH(const Keyword_Entry *params);
void On_Token_Forms(const Keyword_Entry *params); // a mnemonic from the table of forms
void On_Token_SHORT(const Keyword_Entry *params);
void On_Token_EQU(const Keyword_Entry *params);
void On_Token_ALIGN(const Keyword_Entry *params);
void On_Token_GLOBAL(const Keyword_Entry *params);
void On_Token_EXTERN(const Keyword_Entry *params);
void On_Token_SECTION(const Keyword_Entry *params); // section and segment
void On_Token_RES(const Keyword_Entry *params);     // resb, resw, resd: param1 is the unit
void On_Token_TIMES(const Keyword_Entry *params);

// Reservations. Whether a keyword's statement places only reserved (uninitialised)
// bytes, whatever its operands: resb, resw, resd.
bool Reserves_Only(const Keyword_Entry *keyword);
// Whether the statement in hand has placed only reserved bytes so far: none stored (by
// db/dw/dd values, strings, instructions), whether or not it reserved any. Reserved
// bytes go through Reserve(), stored ones through the emits (encodings/output_image.h).
bool Statement_Stored_Nothing();

// A count (resb N, N dup, times N): a value pass 1 knows, not an address; else reported
// and false.
bool Count_Operand(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t &count);
// A value of db, dw or dd (unit 1, 2, 4) followed by `dup (...)` on its line: the count
// of the list's copies, placed; the lexer goes on after the list. False when no dup
// follows.
bool Define_Dup(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t unit);

// A quoted string among the values of db: its bytes between the quotes are placed.
void Define_String(const std::uint8_t *token_start, std::uint32_t token_size);

// operand handlers of the directives (those of the instructions are in parser/operands.h)
void On_Mode_DB(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_DW(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_DD(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_ORG(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_DISP(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_USES(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_ARG(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_LOCAL(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_STRU(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_EQU(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_ALIGN(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_NAMES(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_SECTION(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_RES(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_TIMES(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_CALL(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_PUSH(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_POP(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_Forms(const std::uint8_t *token_start, std::uint32_t token_size);
void On_Mode_Forms_Br(const std::uint8_t *token_start, std::uint32_t token_size);
