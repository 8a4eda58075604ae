/*
 * Recognises register names and numbers in operand text, checks whether a number fits a
 * destination's size, and strips blanks from expressions. Letters and digits are classified
 * through tables built at compile time. Register and number recognition each have a quiet and a
 * traced path, chosen by the header's inline wrappers according to Tracing(), so a change to what
 * one path accepts must be made in the other too. A failed recognition returns -1 and leaves the
 * output arguments untouched. The trimmed expression lives in the shared g.stmt.sz_expression, so
 * its view lasts only until that string is next changed.
 */
#include "parser/recognise.h"

#include <array>
#include <cstring>

#include "assembler_state.h"
#include "util/print.h"

namespace {
// Each name is padded to four characters, so name i starts at 4 * i and its position is the
// register number. Reordering a list would change the numbers handed out.
constexpr char list_regs08[] = "al  cl  dl  bl  ah  ch  dh  bh  ";
constexpr char list_regs16[] = "ax  cx  dx  bx  sp  bp  si  di  ";
constexpr char list_regs32[] = "eax ecx edx ebx esp ebp esi edi ";

constexpr std::size_t kLetterPairs = std::size_t{26} * 26;
// Needs two lower-case letters, since anything else would give a wrong or out-of-range index. "cx"
// gives 2 * 26 + 23 = 75.
constexpr std::size_t Pair_Index(const char *name) {
    return static_cast<std::size_t>(name[0] - 'a') * 26 + static_cast<std::size_t>(name[1] - 'a');
}
constexpr std::array<std::uint8_t, kLetterPairs> Build_Register_Pairs() {
    std::array<std::uint8_t, kLetterPairs> t{};
    for (std::size_t i = 0; i < 8; ++i) { // the two lists share no name
        // The offset marks the class and leaves the number in the low three bits: "dh" is stored
        // as 8 + 6 = 14 and "si" as 16 + 6 = 22, and both give 6 under & 7. It also keeps register
        // 0 apart from the 0 that means no name.
        t[Pair_Index(list_regs08 + 4 * i)] = static_cast<std::uint8_t>(8 + i);
        t[Pair_Index(list_regs16 + 4 * i)] = static_cast<std::uint8_t>(16 + i);
    }
    return t;
}
// 32-bit names have no entries of their own: they are looked up by dropping the "e" and using the
// word register's entry. That gives the right number only while both lists keep the same order,
// which is checked here at compile time.
constexpr bool Pairs_Match_Lists() {
    for (std::size_t i = 0; i < 8; ++i)
        if (list_regs32[4 * i] != 'e' || list_regs32[4 * i + 1] != list_regs16[4 * i] ||
            list_regs32[4 * i + 2] != list_regs16[4 * i + 1])
            return false;
    return true;
}
static_assert(Pairs_Match_Lists());
} // namespace

constexpr std::array<std::uint8_t, kLetterPairs> recognise_detail::kRegisterPairs =
    Build_Register_Pairs();

namespace {
using recognise_detail::Register_Pair;

// The value of each byte as a hexadecimal digit, or -1.
constexpr std::array<std::int8_t, 256> Build_Hex_Digits() {
    std::array<std::int8_t, 256> t{};
    // Zero is itself a digit value, so bytes that are no digit need a different mark.
    for (auto &v : t)
        v = -1;
    for (std::size_t c = 0; c < 10; ++c)
        t['0' + c] = static_cast<std::int8_t>(c);
    for (std::size_t c = 0; c < 6; ++c) {
        t['a' + c] = static_cast<std::int8_t>(10 + c);
        t['A' + c] = static_cast<std::int8_t>(10 + c);
    }
    return t;
}
constexpr std::array<std::int8_t, 256> kHexDigits = Build_Hex_Digits();

// Blanks and quotes, which the trimming of an expression looks at.
constexpr std::array<bool, 256> Build_Blank_Or_Quote() {
    std::array<bool, 256> t{};
    for (const std::uint8_t c : {' ', '\t', '\'', '"'})
        t[c] = true;
    return t;
}
constexpr std::array<bool, 256> kBlankOrQuote = Build_Blank_Or_Quote();

int Hex_Digit(std::uint8_t c) {
    return kHexDigits[c];
}
} // namespace

// Out of line, so that the untraced lookup saves no registers for it.
[[gnu::noinline]] std::int32_t Check_Register_Traced(const std::uint8_t *token_start,
                                                     std::uint32_t token_size,
                                                     std::uint32_t &reg_nr) {
    Trace_Msg("+++Check Register");
    if (token_size < 2) {
        Trace_Msg("---Register not Found len<2");
        return -1;
    }
    if (token_size == 2) {
        const std::uint8_t r = Register_Pair(token_start[0], token_start[1]);
        if (r != 0) {
            reg_nr = r & 7u;
            return r < 16 ? 8 : 16;
        }
        Trace_Msg("---Register not Found len=2");
    } else if (token_size == 3) {
        // Setting bit 0x20 folds 'E' to 'e'; Register_Pair folds the other two letters the same
        // way.
        const std::uint8_t r = (token_start[0] | 0x20) == 'e'
                                   ? Register_Pair(token_start[1], token_start[2])
                                   : std::uint8_t{0};
        // Byte registers have entries 8 to 15, so "eal" is refused here although "al" is in the
        // table.
        if (r >= 16) {
            reg_nr = r & 7u;
            return 32;
        }
        Trace_Msg("---Register not Found len=3");
    }
    Trace_Msg("---Register not Found2");
    return -1;
}

namespace {
bool Is_Digit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}

// Whether the digits of an accepted number give a value below 2^32.
bool Digits_Fit(const std::uint8_t *digits, std::uint32_t size, bool hex) {
    // The size counts the closing h. Leading zeros are skipped and the digits left are counted:
    // "0FFFFFFFFh" leaves 8 and fits, "100000000h" leaves 9 and does not.
    if (hex) {
        std::uint32_t i = 0;
        while (i + 1 < size && digits[i] == '0')
            ++i;
        return size - 1 - i <= 8;
    }
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        v = v * 10u + static_cast<std::uint64_t>(digits[i] - '0');
        // Leaving at the first excess also keeps v small enough that the next multiplication
        // cannot overflow 64 bits.
        if (v > 0xFFFFFFFFu) return false;
    }
    return true;
}
} // namespace

namespace {
enum class Number_Form { Wrong1, Wrong2, Decimal, Hex };

// The form of an unsigned number's text, as number recognition tests it.
Number_Form Form_Of(const std::uint8_t *digits, std::uint32_t size) {
    const std::uint8_t last = size ? digits[size - 1] : 0;
    if (last == 'h' || last == 'H') {
        // A lone "h" has no digits and is no number.
        bool ok = size >= 2;
        for (std::uint32_t i = 0; ok && i + 1 < size; ++i)
            ok = Hex_Digit(digits[i]) >= 0;
        return ok ? Number_Form::Hex : Number_Form::Wrong1;
    }
    if (size == 0) return Number_Form::Wrong1;
    for (std::uint32_t i = 0; i < size; ++i) {
        // The first byte that is no digit decides which message is traced: "1.5" gives Wrong1
        // because '.' sorts below '0', "1x" gives Wrong2.
        if (digits[i] < '0') return Number_Form::Wrong1;
        if (digits[i] > '9') return Number_Form::Wrong2;
    }
    return Number_Form::Decimal;
}

// -N: a minus directly followed by a digit, then N in any accepted form.
bool Has_Minus(const std::uint8_t *token_start, std::uint32_t token_size) {
    // Because a digit must follow, "-0Fh" is a negated number while "-Fh" keeps its minus as part
    // of the digits and is then refused.
    return token_size >= 2 && token_start[0] == '-' && Is_Digit(token_start[1]);
}

void Finish(Number &n, std::uint32_t value, bool minus, const std::uint8_t *digits,
            std::uint32_t size, Number_Form form) {
    n.value = minus ? 0u - value : value;
    n.minus = minus;
    n.too_big = !Digits_Fit(digits, size, form == Number_Form::Hex);
}
} // namespace

// Out of line as Check_Register_Traced is.
[[gnu::noinline]] std::int32_t Check_Number_Traced(const std::uint8_t *token_start,
                                                   std::uint32_t token_size, Number &n) {
    const std::uint8_t last = token_size ? token_start[token_size - 1] : 0;
    {
        // The inner block ends this run before the conversions below start runs of their own.
        Trace_Log::Run t(g.run.ods);
        t.Msg("+++Check Value");
        t.Text(token_start, token_size);
        t.Dec(token_size);
        t.Dec(last);
        t.Msg(last == 'h' || last == 'H' ? "Checking as hexa" : "Checking as Decimal");
    }
    const bool minus = Has_Minus(token_start, token_size);
    const std::uint8_t *digits = minus ? token_start + 1 : token_start;
    const std::uint32_t size = minus ? token_size - 1 : token_size;
    // The form is settled before any conversion, because Str_To_Val_Hex and Str_To_Val_Dec do not
    // check their digits.
    const Number_Form form = Form_Of(digits, size);
    switch (form) {
    case Number_Form::Wrong1: Trace_Msg("Check Value-->Wrong Number1"); return -1;
    case Number_Form::Wrong2: Trace_Msg("Check Value-->Wrong Number2"); return -1;
    case Number_Form::Hex:
        Finish(n, Str_To_Val_Hex(digits, size), minus, digits, size, form);
        break;
    case Number_Form::Decimal:
        Finish(n, Str_To_Val_Dec(digits, size), minus, digits, size, form);
        break;
    }
    return 0;
}

// One pass over the digits: their form, their value (wrapping at 32 bits) and whether
// they fit 32 bits, as Form_Of, the conversions and Digits_Fit find them one by one.
std::int32_t Read_Number_Quietly(const std::uint8_t *token_start, std::uint32_t token_size,
                                 Number &n) {
    const bool minus = Has_Minus(token_start, token_size);
    const std::uint8_t *digits = minus ? token_start + 1 : token_start;
    const std::uint32_t size = minus ? token_size - 1 : token_size;
    // Must come before the last byte is read, which an empty token does not have.
    if (size == 0) return -1;
    std::uint32_t value = 0;
    bool fits = true;
    const std::uint8_t last = digits[size - 1];
    // The h form needs no leading decimal digit, so "ah" reads as 10 here although it is also a
    // register name. Where both are possible, the caller's order of checks decides.
    if (last == 'h' || last == 'H') {
        if (size < 2) return -1;
        for (std::uint32_t i = 0; i + 1 < size; ++i) {
            const int d = Hex_Digit(digits[i]);
            if (d < 0) return -1;
            value = value * 16u + static_cast<std::uint32_t>(d);
        }
        // more than 8 digits fit when those before the last 8 are zeros
        for (std::uint32_t i = 0; fits && i + 9 < size; ++i)
            fits = digits[i] == '0';
    } else if (size <= 9) { // below 10^9: fits, and no step wraps
        for (std::uint32_t i = 0; i < size; ++i) {
            // The subtraction is unsigned, so a byte below '0' wraps to a huge value and the
            // single comparison refuses both sides of the digit range.
            const std::uint32_t d = static_cast<std::uint32_t>(digits[i]) - '0';
            if (d > 9) return -1;
            value = value * 10u + d;
        }
    } else {
        std::uint64_t wide = 0; // held at 2^32 once past 2^32 - 1
        for (std::uint32_t i = 0; i < size; ++i) {
            const std::uint32_t d = static_cast<std::uint32_t>(digits[i]) - '0';
            if (d > 9) return -1;
            value = value * 10u + d;
            wide = wide * 10u + d;
            // Once capped, the next step again exceeds the limit, so the excess is remembered
            // without overflowing however long the text is. 4294967296 ends with value 0 and fits
            // false.
            if (wide > 0xFFFFFFFFu) wide = 0x100000000u;
        }
        fits = wide <= 0xFFFFFFFFu;
    }
    n.value = minus ? 0u - value : value;
    n.minus = minus;
    n.too_big = !fits;
    return 0;
}

// Takes no minus and no closing h: "0b1h" is refused here, while Check_Number reads it as
// hexadecimal B1.
std::int32_t Read_Prefixed_Number(const std::uint8_t *token_start, std::uint32_t token_size,
                                  Number &n) {
    if (token_size < 3 || token_start[0] != '0') return -1;
    const std::uint8_t form = token_start[1] | 0x20;
    if (form != 'x' && form != 'b') return -1;
    const std::uint32_t bits = form == 'x' ? 4 : 1;
    std::uint32_t value = 0;
    std::uint32_t digits = 0; // from the first nonzero digit on
    for (std::uint32_t i = 2; i < token_size; ++i) {
        const int d = Hex_Digit(token_start[i]);
        // The limit is 16 for x and 2 for b, so "0b12" is refused at its last digit.
        if (d < 0 || static_cast<std::uint32_t>(d) >= (1u << bits)) return -1;
        value = (value << bits) | static_cast<std::uint32_t>(d);
        // Leading zeros do not count towards the width: 0x00000001F has two counted digits, or 8
        // bits.
        if (digits != 0 || d != 0) ++digits;
    }
    n.value = value;
    n.minus = false;
    n.too_big = digits * bits > 32;
    return 0;
}

// Drops the minus and too_big marks, so a caller that cares about range needs Check_Number and
// Fits_Size instead.
std::int32_t Check_Value(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &value) {
    Number n;
    if (Check_Number(token_start, token_size, n) != 0) return -1;
    value = n.value;
    return 0;
}

bool Fits_Size(const Number &n, std::uint32_t size_class) {
    if (n.too_big) return false;
    if (size_class != 8 && size_class != 16) return true;
    const std::uint32_t top = size_class == 8 ? 0xFFu : 0xFFFFu;
    const std::uint32_t bottom = size_class == 8 ? 0x80u : 0x8000u; // -N down to -bottom
    // Negating again recovers N from the stored two's complement: for size 8, -128 gives 0x80 and
    // fits, -129 gives 0x81 and does not.
    return n.minus ? 0u - n.value <= bottom : n.value <= top;
}

std::uint32_t Str_To_Val_Dec(const std::uint8_t *lp_str, std::uint32_t size) {
    Trace_Log::Run t(g.run.ods);
    t.Msg("+++Atoi decimal");
    t.Text(lp_str, size);
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < size; ++i)
        v = v * 10u + static_cast<std::uint32_t>(lp_str[i] - '0');
    t.Dec(v);
    return v;
}

std::uint32_t Str_To_Val_Hex(const std::uint8_t *lp_str, std::uint32_t size) {
    Trace_Log::Run t(g.run.ods);
    t.Msg("+++Atoi hexa");
    t.Text(lp_str, size);
    std::uint32_t v = 0;
    // The last byte is taken to be the h and is left out unread: "1Fh" gives 1 * 16 + 15 = 31.
    for (std::uint32_t i = 0; i + 1 < size; ++i)
        v = v * 16u + static_cast<std::uint32_t>(Hex_Digit(lp_str[i]));
    t.Hex(v);
    return v;
}

std::string_view Trim_Expression(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++Trim Expression");
    std::string &out = g.stmt.sz_expression;
    out.assign(reinterpret_cast<const char *>(token_start), token_size);
    // Up to the first blank or quote the copy is the text itself.
    std::uint32_t n = 0;
    while (n < token_size && !kBlankOrQuote[token_start[n]])
        ++n;
    if (n == token_size) return out;
    char *d = out.data();
    char quote = 0; // blanks inside a character constant stay: [ebx+' ']
    for (std::uint32_t i = n; i < token_size; ++i) {
        const char c = static_cast<char>(token_start[i]);
        // Every byte is written at n, but n moves on only for those kept, so the next byte
        // overwrites a dropped blank. As n never passes i, the writes stay inside the copy. "[ebx
        // + 4]" becomes "[ebx+4]".
        d[n] = c;
        if (quote == 0 && (c == '\'' || c == '"'))
            quote = c;
        else if (c == quote)
            quote = 0;
        // A closing quote has already cleared quote but is kept because it is no blank. A quote
        // left open keeps all blanks after it.
        n += quote != 0 || (c != ' ' && c != '\t');
    }
    // Cuts off the leftover bytes of the longer original copy.
    out.resize(n);
    return out;
}
