// The keyword table and the lookups on source words.
#pragma once
#include <cstdint>
#include <string_view>

inline constexpr std::uint32_t TOKEN_TYPE_INSTRUCTION = 1;
inline constexpr std::uint32_t TOKEN_TYPE_DIRECTIVE = 2;
inline constexpr std::uint32_t TOKEN_TYPE_QUALIFIER = 4;
// A keyword only where a statement begins: among the operands, and before another
// keyword on its line (`global db 0`), the word is a name.
inline constexpr std::uint32_t TOKEN_TYPE_STATEMENT = 8;

struct Keyword_Entry;
using Keyword_Handler = void (*)(const Keyword_Entry *params);

struct Keyword_Entry {
    std::string_view name; // lower case
    std::uint32_t type;
    Keyword_Handler handler;
    std::uint32_t param1;
    std::uint32_t param2;
    // The handler only sets modes or flags, so the keyword look-ahead may run it to
    // learn the modes; handlers that emit or close a block are not run there.
    bool lookahead_runs;
};

std::int32_t Check_Token(const std::uint8_t *token_start, std::uint32_t token_size);
// The keyword a word is, or null; writes no trace record and changes no state.
const Keyword_Entry *Find_Keyword(const std::uint8_t *token_start, std::uint32_t token_size);
std::uint32_t Str_Cmp_Nz_Token(const std::uint8_t *lp_str1, std::uint32_t len1,
                               const std::uint8_t *lp_str2, std::uint32_t len2);
// Next word on the current line from start_pos: 0 with its start and length, or -1.
// Without a trace log a word longer than any keyword may be cut short (it is no keyword
// either way).
std::int32_t Peek_Line_For_Token(const std::uint8_t *start_pos, const std::uint8_t *&word_start,
                                 std::uint32_t &word_size);

// The table itself, in its fixed order (for tests and tools).
const Keyword_Entry *Keyword_Table(std::uint32_t &count);
