// Repetition: `N dup (V, ...)` among the values of db, dw and dd, and `times N STATEMENT`.
// Both take the text after their count from the line themselves and let the lexer go
// on after it. What they place beyond the image is reserved in one step (reported
// there as any reservation is), so that no count builds or loops over more than the
// image holds.
#include <cstring>
#include <string_view>
#include <vector>

#include "assembler_state.h"
#include "encodings/output_image.h"
#include "parser/handlers.h"
#include "parser/lexer.h"
#include "parser/recognise.h"
#include "parser/values.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
bool Blank(std::uint8_t c) {
    return c == ' ' || c == '\t';
}
bool Line_End(std::uint8_t c) {
    return c == '\r' || c == '\n';
}
std::uint8_t Fold(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<std::uint8_t>(c + 32) : c;
}

// One piece of a dup's value list: a stored value of `size` bytes, or a reserved one.
struct Piece {
    std::uint32_t value;
    std::uint8_t size;
    bool reserved;
};

// The image holds the same `length` bytes at positions a and b (both inside it).
bool Same_Bytes(std::uint32_t a, std::uint32_t b, std::uint64_t length) {
    // Pass 1 stores no byte of .data and .bss (their start is not known yet): there the
    // copies are placed one by one in both passes, so that both meet the same statements.
    if (g.pass.section != kText) return false;
    const std::uint8_t *image = g.run.lp_out_buff.get();
    if (image == nullptr || a + length > kImageSize || b + length > kImageSize) return false;
    return std::memcmp(image + a, image + b, length) == 0;
}

// Places the `length` bytes at position `from` `copies` times more, from the output
// position on (the image holds them all: checked before).
void Repeat_Bytes(std::uint32_t from, std::uint32_t length, std::uint64_t copies) {
    const std::uint8_t *image = g.run.lp_out_buff.get();
    for (std::uint64_t c = 0; c < copies; ++c)
        for (std::uint32_t k = 0; k < length; ++k)
            Emit8(image[from + k]);
}

const std::uint8_t *Skip_Blanks(const std::uint8_t *p, const std::uint8_t *end) {
    while (p < end && Blank(*p))
        ++p;
    return p;
}

// The lower-case word w (any case in the text) begins at p, before end.
bool Word_At(const std::uint8_t *p, const std::uint8_t *end, std::string_view w) {
    if (static_cast<std::size_t>(end - p) < w.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (Fold(p[i]) != static_cast<std::uint8_t>(w[i])) return false;
    return true;
}

// Where `dup` follows the word that ended at the byte in hand: the byte after it, else null.
const std::uint8_t *After_Dup() {
    const std::uint8_t *p = g.pass.lex_pos;
    const std::uint8_t *end = g.pass.lex_end;
    if (p == nullptr || p >= end || !Blank(*p)) return nullptr;
    p = Skip_Blanks(p, end);
    if (!Word_At(p, end, "dup")) return nullptr;
    if (p + 3 < end && !Blank(p[3]) && p[3] != '(') return nullptr;
    return p + 3;
}

// The closing parenthesis of the one at `open`, on this line (quotes and nested
// parentheses skipped), or null.
const std::uint8_t *Closing(const std::uint8_t *open, const std::uint8_t *end) {
    std::uint32_t depth = 0;
    for (const std::uint8_t *p = open; p < end && !Line_End(*p); ++p) {
        if (*p == '"' || *p == '\'') {
            const std::uint8_t q = *p;
            ++p;
            while (p < end && *p != q && !Line_End(*p))
                ++p;
            if (p >= end || *p != q) return nullptr;
        } else if (*p == ';') {
            return nullptr;
        } else if (*p == '(') {
            ++depth;
        } else if (*p == ')' && --depth == 0) {
            return p;
        }
    }
    return nullptr;
}

// The pieces of one item of a dup's list (trimmed, not empty): `?` reserves a unit, a
// string in db its bytes, a value (in dw and dd a quoted one is a character constant) a
// unit. False when reported (nothing to place).
bool Read_Item(const std::uint8_t *item, std::uint32_t size, std::uint32_t unit,
               std::vector<Piece> &pieces) {
    const auto u = static_cast<std::uint8_t>(unit);
    if (size == 1 && item[0] == '?') {
        pieces.push_back({0, u, true});
        return true;
    }
    if (unit == 1 && (item[0] == '"' || item[0] == '\'')) {
        if (size <= 2) {
            Report(Msg_Id::Empty_String, item, size);
            return false;
        }
        for (std::uint32_t i = 1; i + 1 < size; ++i)
            pieces.push_back({item[i], 1, false});
        return true;
    }
    Number n;
    if (!Value_Operand(item, size, unit * 8, Msg_Id::Unknown_Number_Format, n)) return false;
    if (!Fits_Size(n, unit * 8)) Report(Msg_Id::Number_Too_Big, item, size);
    pieces.push_back({n.value, u, false});
    return true;
}

// The items of the list between the parentheses at open and close, split at commas
// outside quotes and parentheses.
void Read_List(const std::uint8_t *open, const std::uint8_t *close, std::uint32_t unit,
               std::vector<Piece> &pieces) {
    const std::uint8_t *p = open + 1;
    while (p < close) {
        const std::uint8_t *q = p;
        std::uint32_t depth = 0;
        while (q < close && !(*q == ',' && depth == 0)) {
            if (*q == '"' || *q == '\'') {
                const std::uint8_t quote = *q++;
                while (q < close && *q != quote)
                    ++q;
            } else if (*q == '(') {
                ++depth;
            } else if (*q == ')') {
                --depth;
            }
            if (q < close) ++q;
        }
        const std::uint8_t *a = p, *b = q;
        while (a < b && Blank(*a))
            ++a;
        while (b > a && Blank(b[-1]))
            --b;
        if (a < b) {
            const auto size = static_cast<std::uint32_t>(b - a);
            const std::uint8_t *after = a;
            while (after < b && !Blank(*after))
                ++after;
            // (a list inside a list is not taken)
            bool nested = false;
            for (const std::uint8_t *w = a; w + 3 <= b; ++w)
                if (Fold(w[0]) == 'd' && Fold(w[1]) == 'u' && Fold(w[2]) == 'p' &&
                    (w == a || Blank(w[-1])) && (w + 3 == b || Blank(w[3]) || w[3] == '('))
                    nested = true;
            if (nested)
                Report(Msg_Id::Invalid_Operand, a, size);
            else
                Read_Item(a, size, unit, pieces);
        }
        p = q + 1;
    }
}

// Places `count` copies of the pieces (`bytes` long together): what would not fit the
// image is one reservation, reported there.
void Place_Copies(const std::vector<Piece> &pieces, std::uint64_t bytes, std::uint32_t count) {
    const std::uint64_t total = bytes * count;
    bool stored = false;
    for (const Piece &piece : pieces)
        stored |= !piece.reserved;
    if (!stored || std::uint64_t{g.pass.out_crt} + total > kImageSize) {
        Reserve(total);
        return;
    }
    for (std::uint32_t i = 0; i < count; ++i)
        for (const Piece &piece : pieces) {
            if (piece.reserved)
                Reserve(piece.size);
            else if (piece.size == 1)
                Emit8(piece.value);
            else if (piece.size == 2)
                Emit16(piece.value);
            else
                Emit32(piece.value);
        }
}
} // namespace

bool Define_Dup(const std::uint8_t *token_start, std::uint32_t token_size, std::uint32_t unit) {
    const std::uint8_t *p = After_Dup();
    if (p == nullptr) return false;
    Trace_Msg("+++On DUP");
    const std::uint8_t *end = g.pass.lex_end;
    const std::uint8_t *dup = p - 3;
    while (p < end && Blank(*p))
        ++p;
    const std::uint8_t *close = p < end && *p == '(' ? Closing(p, end) : nullptr;
    if (close == nullptr) {
        // no list: the line goes on after dup; a list left open takes the line's rest
        Report(Msg_Id::Invalid_Operand, dup, 3);
        const std::uint8_t *rest = dup + 3;
        if (p < end && *p == '(')
            while (rest < end && !Line_End(*rest))
                ++rest;
        g.pass.lex_resume = rest;
        return true;
    }
    g.pass.lex_resume = close + 1;
    std::uint32_t count = 0;
    const bool counted = Count_Operand(token_start, token_size, count);
    std::vector<Piece> pieces;
    Read_List(p, close, unit, pieces);
    std::uint64_t bytes = 0;
    for (const Piece &piece : pieces)
        bytes += piece.size;
    if (counted && bytes != 0) Place_Copies(pieces, bytes, count);
    return true;
}

void On_Mode_TIMES(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+On Mode TIMES");
    Pass_State &ps = g.pass;
    ps.parse_mode = MODE_DEFAULT;
    // The statement: the rest of the line, after the byte that ended the count.
    const std::uint8_t *begin = ps.lex_pos, *end = ps.lex_end;
    std::uint32_t count = 0;
    const bool counted = Count_Operand(token_start, token_size, count);
    const bool more = begin != nullptr && begin < end && !Line_End(*begin) && *begin != ';';
    const std::uint8_t *line_end = begin;
    while (more && line_end < end && !Line_End(*line_end))
        ++line_end;
    const std::uint8_t *word = begin;
    while (more && word < line_end && (Blank(*word) || *word == ',' || *word == '='))
        ++word;
    if (!more || word == line_end || *word == ';') {
        Report(Msg_Id::Missing_Operand, ps.stmt_keyword, ps.stmt_keyword_size);
        return;
    }
    // (the count ended at a blank, a comma or =: the lexer goes on at the line's end)
    const std::uint8_t *word_end = word;
    while (word_end < line_end && !Blank(*word_end) && *word_end != ',' && *word_end != ';')
        ++word_end;
    const auto word_size = static_cast<std::uint32_t>(word_end - word);
    // One data or instruction statement, which begins with its keyword.
    const Keyword_Entry *keyword = Find_Keyword(word, word_size);
    if (keyword == nullptr || (keyword->type & TOKEN_TYPE_INSTRUCTION) == 0) {
        Report(Msg_Id::Invalid_Operand, word, word_size);
        ps.lex_resume = line_end;
        return;
    }
    if (!counted) {
        ps.lex_resume = line_end;
        return;
    }
    const std::uint8_t char_crt = ps.char_crt, char_old = ps.char_old;
    ++ps.times_depth;
    ps.times_addr = g.stmt.stmt_addr;
    std::uint32_t status = PARSE_STATUS_IDLE;
    std::uint32_t first_at = 0;
    std::uint64_t first_length = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t before = g.pass.placed, stored = g.pass.stored;
        const std::uint32_t at = g.pass.out_crt;
        ps.stand_in_target = false;
        status = Scan_Line_Again(begin, line_end);
        const std::uint64_t length = g.pass.placed - before;
        // A repetition that places nothing ends them (the rest would place nothing but
        // their reports).
        const std::uint64_t rest = std::uint64_t{count} - i - 1;
        if (length == 0 || rest == 0) break;
        // The rest in one step where that gives the same bytes: beyond the image (one
        // reservation, reported there), a statement that only reserves, and one whose
        // bytes did not change from one repetition to the next ($ is the same in each,
        // so only a relative jump's bytes would: those are placed one by one).
        if (std::uint64_t{ps.out_crt} + length * rest > kImageSize || ps.stored == stored) {
            Reserve(length * rest);
            break;
        }
        if (i == 1 && length == first_length && ps.stored - stored == length &&
            !ps.stand_in_target && Same_Bytes(first_at, at, length)) {
            Repeat_Bytes(at, static_cast<std::uint32_t>(length), rest);
            break;
        }
        first_at = at;
        first_length = length;
    }
    --ps.times_depth;
    ps.char_crt = char_crt;
    ps.char_old = char_old;
    ps.lex_resume = line_end;
    ps.lex_resume_status = status;
}
