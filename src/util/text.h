// Small text helpers: zero-terminated copies of tokens and number formatting.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The bytes of a text, as the lexer and the tables take them.
inline const std::uint8_t *Bytes(std::string_view s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}

// The bytes of a word of 1 to 8 bytes, the first lowest, read in at most two loads that
// stay inside the word.
inline std::uint64_t Load_Short(const std::uint8_t *p, std::uint32_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        if (n >= 4) {
            std::uint32_t lo = 0;
            std::uint32_t hi = 0;
            std::memcpy(&lo, p, 4);
            std::memcpy(&hi, p + n - 4, 4); // overlaps lo by the same bytes
            return lo | std::uint64_t{hi} << (8 * (n - 4));
        }
        return p[0] | std::uint64_t{p[n / 2]} << (8 * (n / 2)) |
               std::uint64_t{p[n - 1]} << (8 * (n - 1));
    }
    std::uint64_t key = 0;
    for (std::uint32_t i = 0; i < n; ++i)
        key |= std::uint64_t{p[i]} << (8 * i);
    return key;
}

// What a bracketed token holds between its brackets, blanks left out: the form in which
// reports show bracket contents.
inline std::string Bracket_Text_Without_Blanks(const std::uint8_t *token, std::uint32_t size) {
    std::string text;
    for (std::uint32_t i = 1; i + 1 < size; ++i)
        if (token[i] != ' ' && token[i] != '\t') text.push_back(static_cast<char>(token[i]));
    return text;
}

// A token copied as a zero-terminated text: it ends at its first zero byte.
inline std::string_view Zero_Terminated(const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t len = 0;
    if (n <= 16) { // a short word: looked at here, without a call
        while (len < n && p[len] != 0)
            ++len;
    } else {
        const void *z = std::memchr(p, 0, n);
        len = z ? static_cast<std::uint32_t>(static_cast<const std::uint8_t *>(z) - p) : n;
    }
    return {reinterpret_cast<const char *>(p), len};
}

// Copies nr_count bytes and a terminating zero (the destination grows as needed).
inline void Str_Copy_Nr(const std::uint8_t *lpsz_src, std::string &lpsz_dest,
                        std::uint32_t nr_count) {
    lpsz_dest.assign(reinterpret_cast<const char *>(lpsz_src), nr_count);
}

// Formats into the bytes that end at `end` and returns where the text begins.
// "%i"/"%d"/"%li": signed 32-bit decimal (at most 11 bytes).
inline char *Format_Dec(char *end, std::int32_t value) {
    char *p = end;
    std::uint32_t u =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (value < 0) *--p = '-';
    return p;
}

// "%lx": lower-case hexadecimal of the 32-bit pattern, no leading zeros (at most 8 bytes).
inline char *Format_Hex(char *end, std::uint32_t value) {
    char *p = end;
    do {
        *--p = "0123456789abcdef"[value & 15u];
        value >>= 4;
    } while (value != 0);
    return p;
}

inline void Append_Dec(std::string &out, std::int32_t value) {
    char buf[12];
    char *p = Format_Dec(buf + sizeof buf, value);
    out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

inline void Append_Hex(std::string &out, std::uint32_t value) {
    char buf[8];
    char *p = Format_Hex(buf + sizeof buf, value);
    out.append(p, static_cast<std::size_t>(buf + sizeof buf - p));
}
