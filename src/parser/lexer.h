// The source lexer: reads one file and cuts it into words, strings and bracketed
// operands, ending statements at line ends and counting lines per include level.
#pragma once
#include <cstdint>
#include <string>

#include "assembler_state.h"

inline constexpr std::uint32_t PARSE_STATUS_LINE_COMMENT = 1;
inline constexpr std::uint32_t PARSE_STATUS_TOKEN = 2;
inline constexpr std::uint32_t PARSE_STATUS_STRING = 3;
// inside a word, a character constant after an operator: x+'a', 'a' - 'A'
inline constexpr std::uint32_t PARSE_STATUS_WORD_QUOTE = 4;
inline constexpr std::uint32_t PARSE_STATUS_IDLE = 5;
inline constexpr std::uint32_t PARSE_STATUS_BRACKET = 6;
inline constexpr std::uint32_t PARSE_STATUS_BLOCK_COMMENT = 7;

// Results of Parse_File besides 0 (read and processed to its end).
inline constexpr std::uint32_t PARSE_FILE_NOT_OPENED = 1;
inline constexpr std::uint32_t PARSE_FILE_NOT_READ = 2;
inline constexpr std::uint32_t PARSE_FILE_TOO_DEEP = 3;

std::uint32_t Parse_File(std::string lpsz_file);
// Scans the text [begin, end) of the line in hand once more (the statement that times
// repeats): `end` is the line's end (a CR, an LF, or the end of the file's text), and
// the text holds no line end. Counts no line and lists none; the statement it holds
// ends at `end`. The lexer's status at `end` (idle, or inside a block comment).
std::uint32_t Scan_Line_Again(const std::uint8_t *begin, const std::uint8_t *end);
// The context of the include level in hand (inline: every statement and line asks).
inline INCLUDE_CTX &Get_Include_Context() {
    return g.pass.include_ctx0[static_cast<std::size_t>(g.pass.include_level)];
}
