// Register and number recognition, the conversions and Trim_Expression.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/recognise.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

// Tables of tokens are run through the recognisers, and each row checks the return code, the value
// handed back through the reference argument, and in several tests the exact trace text. A
// register lookup returns a size or -1, while the number readers return 0 or -1. Most tests keep
// one Fresh_State across their rows and call Take_Trace after a step to collect what that step
// wrote, so the rows depend on the trace being emptied each time. The number tests build on each
// other: Check_Value takes unsigned text, Check_Number adds the sign and overflow flags, and
// Fits_Size judges the Number that comes out.
struct Reg_Case {
    std::string token;
    // In bits: 8, 16 or 32.
    std::int32_t size; // -1: no register
    // The x86 register encoding, 0 to 7. It is unique only together with the size: ah, sp and esp
    // are all 4.
    std::uint32_t number;
};

TEST(Check_Register, Knows_The_24_General_Registers_In_Any_Case) {
    const std::vector<Reg_Case> cases = {
        {"al", 8, 0},   {"cl", 8, 1},   {"dl", 8, 2},   {"bl", 8, 3},   {"ah", 8, 4},
        {"ch", 8, 5},   {"dh", 8, 6},   {"bh", 8, 7},   {"ax", 16, 0},  {"cx", 16, 1},
        {"dx", 16, 2},  {"bx", 16, 3},  {"sp", 16, 4},  {"bp", 16, 5},  {"si", 16, 6},
        {"di", 16, 7},  {"eax", 32, 0}, {"ecx", 32, 1}, {"edx", 32, 2}, {"ebx", 32, 3},
        {"esp", 32, 4}, {"ebp", 32, 5}, {"esi", 32, 6}, {"edi", 32, 7}, {"EAX", 32, 0},
        {"Eax", 32, 0}, {"eAX", 32, 0}, {"SP", 16, 4},  {"Bh", 8, 7},   {"AH", 8, 4},
        {"EDI", 32, 7}, {"dI", 16, 7},
    };
    Fresh_State st;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        // 99 is no register number, so the check after the call shows that the lookup really
        // stored one.
        std::uint32_t n = 99;
        ASSERT_EQ(Check_Register(U8(c.token), Size(c.token), n), c.size);
        EXPECT_EQ(n, c.number);
    }
}

// Tokens shorter than two characters end with one record of their own. Lengths 2 and 3 write a
// record naming the length and then the general one, and longer tokens write the general one
// alone.
TEST(Check_Register, Rejects_Other_Names_And_Writes_The_Trace_Of_Each_Length) {
    struct Case {
        std::string token;
        std::string trace_after_entry;
    };
    const std::string len2 = Msg("---Register not Found len=2") + Msg("---Register not Found2");
    const std::string len3 = Msg("---Register not Found len=3") + Msg("---Register not Found2");
    const std::vector<Case> cases = {
        {"", Msg("---Register not Found len<2")},
        {"a", Msg("---Register not Found len<2")},
        {"es", len2},
        {"cs", len2},
        {"a ", len2},
        {"al:", len3},
        {"mm0", len3},
        {"eip", len3},
        {"ea", len2},
        {"eax:", Msg("---Register not Found2")},
        {"xmm0", Msg("---Register not Found2")},
        {"eflags", Msg("---Register not Found2")},
        {"eaxx", Msg("---Register not Found2")},
        {"@l", len2}, // '@' | 20h is '`', not 'a'
        {"[x", len2},
    };
    Fresh_State st;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        std::uint32_t n = 99;
        EXPECT_EQ(Check_Register(U8(c.token), Size(c.token), n), -1);
        // A failed lookup leaves the caller's number as it was.
        EXPECT_EQ(n, 99u);
        EXPECT_EQ(st.Take_Trace(), Msg("+++Check Register") + c.trace_after_entry);
    }
    std::uint32_t n = 0;
    ASSERT_EQ(Check_Register(U8("ebp"), 3, n), 32);
    EXPECT_EQ(st.Take_Trace(), Msg("+++Check Register")); // a register found adds nothing
}

struct Value_Case {
    std::string token;
    std::uint32_t value;
};

// Digits past 32 bits are accepted and the value is taken modulo 2^32, so 4294967297 gives 1 and
// 123456789h keeps its low eight digits. A hexadecimal number may start with a letter: ffh is 255
// without a leading 0.
TEST(Check_Value, Reads_Decimal_And_Trailing_H_Hexadecimal_With_32_Bit_Wrap_Around) {
    const std::vector<Value_Case> cases = {
        {"0", 0},
        {"10", 10},
        {"007", 7},
        {"65535", 65535},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"4294967297", 1},
        {"10000000000", 1410065408u}, // 10^10 mod 2^32
        {"10h", 16},
        {"10H", 16},
        {"0h", 0},
        {"0FFh", 255},
        {"ffh", 255},
        {"FfH", 255},
        {"FFFFFFFFh", 4294967295u},
        {"100000000h", 0}, // the ninth digit from the right is lost
        {"123456789h", 0x23456789u},
        {"ah", 10}, // also a register name: the caller decides which it tests first
        {"bh", 11},
        {"ch", 12},
        {"dh", 13},
        {"AH", 10},
        {"deadBEEFh", 0xDEADBEEFu},
    };
    Fresh_State st;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        // A value that no row expects, so a call that returned 0 without storing anything would
        // fail.
        std::uint32_t v = 12345;
        ASSERT_EQ(Check_Value(U8(c.token), Size(c.token), v), 0);
        EXPECT_EQ(v, c.value);
    }
}

// A sign is refused here even before good digits: -ffh fails, while Check_Number takes -0FFh.
TEST(Check_Value, Rejects_Other_Forms_Leaving_The_Value_Alone) {
    Fresh_State st;
    for (const char *t : {"",      "h",   "H",    "0x10", "12a",   "1.5",  "5-",  "+5",
                          "g1h",   "1gh", "10hh", "1 0",  "0b101", "'a'",  "eax", "12h3",
                          "0x10h", "$10", "-",    "--5",  "-h",    "-ffh", "- 5", "-eax"}) {
        SCOPED_TRACE(t);
        std::uint32_t v = 12345;
        EXPECT_EQ(Check_Value(U8(t), Size(t), v), -1);
        EXPECT_EQ(v, 12345u);
    }
}

TEST(Check_Value, Traces_The_Token_The_Form_Tried_And_The_Outcome) {
    struct Case {
        std::string token;
        std::string trace;
    };
    // The records that open each trace: the token, its length and its last byte as a number. That
    // byte picks the form, h or H for hexadecimal and anything else for decimal.
    auto head = [](const std::string &t, int last) {
        return Msg("+++Check Value") + Inl(t) + Dec(static_cast<long>(t.size())) + Dec(last);
    };
    // In the decimal rows, a character below '0' such as '.' or '-' ends in Wrong Number1, and one
    // above '9' such as 'a' or 'x' in Wrong Number2. The byte E9h is traced as 233, so it must be
    // read as unsigned.
    const std::vector<Case> cases = {
        {"10", head("10", '0') + Msg("Checking as Decimal") + Msg("+++Atoi decimal") + Inl("10") +
                   Dec(10)},
        {"10h", head("10h", 'h') + Msg("Checking as hexa") + Msg("+++Atoi hexa") + Inl("10h") +
                    Hexa("10")},
        {"FFFFFFFFh", head("FFFFFFFFh", 'h') + Msg("Checking as hexa") + Msg("+++Atoi hexa") +
                          Inl("FFFFFFFFh") + Hexa("ffffffff")},
        // the decimal value trace is signed
        {"4294967295", head("4294967295", '5') + Msg("Checking as Decimal") +
                           Msg("+++Atoi decimal") + Inl("4294967295") + Dec(-1)},
        {"12a", head("12a", 'a') + Msg("Checking as Decimal") + Msg("Check Value-->Wrong Number2")},
        {"0x10",
         head("0x10", '0') + Msg("Checking as Decimal") + Msg("Check Value-->Wrong Number2")},
        {"1.5", head("1.5", '5') + Msg("Checking as Decimal") + Msg("Check Value-->Wrong Number1")},
        {"5-", head("5-", '-') + Msg("Checking as Decimal") + Msg("Check Value-->Wrong Number1")},
        {"h", head("h", 'h') + Msg("Checking as hexa") + Msg("Check Value-->Wrong Number1")},
        {"xyzh", head("xyzh", 'h') + Msg("Checking as hexa") + Msg("Check Value-->Wrong Number1")},
        {"\xE9",
         head("\xE9", 0xE9) + Msg("Checking as Decimal") + Msg("Check Value-->Wrong Number2")},
    };
    Fresh_State st;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        std::uint32_t v = 0;
        // The result is ignored because the table mixes accepted and refused tokens; the trace
        // tells them apart.
        Check_Value(U8(c.token), Size(c.token), v);
        EXPECT_EQ(st.Take_Trace(), c.trace);
    }
}

// The value is the two's complement at 32 bits, so -128 gives 2^32 - 128 = 0xFFFFFF80. too_big
// speaks of the digits before the sign is applied: -4294967295 fits and gives 1, while -4294967296
// gives 0 with both flags set.
TEST(Check_Number, Tells_A_Minus_And_Digits_That_Do_Not_Fit_32_Bits) {
    struct Case {
        std::string token;
        std::uint32_t value;
        bool minus, too_big;
    };
    const std::vector<Case> cases = {
        {"5", 5, false, false},
        {"-1", 0xFFFFFFFFu, true, false},
        {"-0", 0, true, false},
        {"-128", 0xFFFFFF80u, true, false},
        {"-0FFh", 0xFFFFFF01u, true, false},
        {"-80000000h", 0x80000000u, true, false},
        {"-4294967295", 1, true, false}, // the two's complement of any 32-bit N
        {"4294967295", 0xFFFFFFFFu, false, false},
        {"4294967296", 0, false, true},
        {"99999999999", 1215752191u, false, true},
        {"-4294967296", 0, true, true},
        {"0000000000FFFFFFFFh", 0xFFFFFFFFu, false, false}, // leading zeros are no digits
        {"100000000h", 0, false, true},
        {"100000004h", 4, false, true},
        // about 9 decimal and 8 hexadecimal digits
        {"999999999", 999999999u, false, false},
        {"1000000000", 1000000000u, false, false},
        {"-999999999", 0u - 999999999u, true, false},
        {"0FFFFFFFFh", 0xFFFFFFFFu, false, false},
        {"10FFFFFFFh", 0x0FFFFFFFu, false, true},
        {"000000000h", 0, false, false},
        // past 2^64 as well: the value wraps at 32 bits, the digits still do not fit
        {"123456789012345678901234567890", 1312754386u, false, true},
    };
    Fresh_State st;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        Number n, q;
        ASSERT_EQ(Check_Number(U8(c.token), Size(c.token), n), 0);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.minus, c.minus);
        EXPECT_EQ(n.too_big, c.too_big);
        // Drops the records of Check_Number, so that the next Take_Trace shows only what the quiet
        // reader wrote.
        st.Take_Trace();
        ASSERT_EQ(Read_Number_Quietly(U8(c.token), Size(c.token), q), 0);
        EXPECT_EQ(st.Take_Trace(), ""); // the same reading, without a trace record
        EXPECT_EQ(q.value, n.value);
        EXPECT_EQ(q.minus, n.minus);
        EXPECT_EQ(q.too_big, n.too_big);
    }
    // what is no number is none either way
    for (const std::string token :
         {"-eax", "h", "H", "-h", "gh", "12h3", "1a", "0x10", "1.5", "-", "--1", "1-", "0fh ", "",
          " 1", "12345678a", "1234567890a", "0FFFFFFFFg"}) {
        // In 12345678a and 0FFFFFFFFg the wrong character comes after eight or more good digits,
        // so a long token must still be checked to its end.
        SCOPED_TRACE(token);
        Number n, q;
        EXPECT_EQ(Check_Number(U8(token), Size(token), n), -1);
        EXPECT_EQ(Read_Number_Quietly(U8(token), Size(token), q), -1);
    }
}

// The range joins the signed and unsigned ones, and the value alone cannot decide it. -1 and
// 0FFFFFFFFh share the same 32 bits, but only the minus flag lets a negative number into a byte.
// 4294967296 has the value 0 and still fits no size, because too_big is set.
TEST(Fits_Size, Bytes_Take_Minus_128_To_255_Words_Minus_32768_To_65535) {
    struct Case {
        const char *token;
        bool fits8, fits16, fits32;
    };
    const Case cases[] = {
        {"255", true, true, true},          {"256", false, true, true},
        {"-128", true, true, true},         {"-129", false, true, true},
        {"65535", false, true, true},       {"65536", false, false, true},
        {"-32768", false, true, true},      {"-32769", false, false, true},
        {"0FFFFFFFFh", false, false, true}, {"4294967296", false, false, false},
        {"-0", true, true, true},
    };
    Fresh_State st;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        Number n;
        // Must succeed first, since Fits_Size is only meaningful on a number that was read.
        ASSERT_EQ(Read_Number_Quietly(U8(c.token), Size(c.token), n), 0);
        EXPECT_EQ(Fits_Size(n, 8), c.fits8);
        EXPECT_EQ(Fits_Size(n, 16), c.fits16);
        EXPECT_EQ(Fits_Size(n, 32), c.fits32);
    }
}

// The length is the caller's to give, and for hexadecimal it counts the closing h: aBcDeF01h is
// passed as 9 for eight digits. The hexadecimal trace is in lower case without leading zeros, and
// zero is traced as one 0.
TEST(Str_To_Val, Converts_Accepted_Text_And_Traces_It) {
    Fresh_State st;
    EXPECT_EQ(Str_To_Val_Dec(U8("1234"), 4), 1234u);
    EXPECT_EQ(st.Take_Trace(), Msg("+++Atoi decimal") + Inl("1234") + Dec(1234));
    EXPECT_EQ(Str_To_Val_Dec(U8("12345"), 2), 12u); // only the given length
    EXPECT_EQ(st.Take_Trace(), Msg("+++Atoi decimal") + Inl("12") + Dec(12));
    EXPECT_EQ(Str_To_Val_Hex(U8("7fH"), 3), 0x7Fu); // the last byte is the h
    EXPECT_EQ(st.Take_Trace(), Msg("+++Atoi hexa") + Inl("7fH") + Hexa("7f"));
    EXPECT_EQ(Str_To_Val_Hex(U8("aBcDeF01h"), 9), 0xABCDEF01u);
    EXPECT_EQ(st.Take_Trace(), Msg("+++Atoi hexa") + Inl("aBcDeF01h") + Hexa("abcdef01"));
    EXPECT_EQ(Str_To_Val_Hex(U8("0h"), 2), 0u);
    EXPECT_EQ(st.Take_Trace(), Msg("+++Atoi hexa") + Inl("0h") + Hexa("0"));
}

// Blanks inside the text go as well as those at the ends, so words on either side of one are
// joined.
TEST(Trim_Expression, Drops_Blanks_And_Tabs_Only) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {" eax + ebx * 4 ", "eax+ebx*4"},
        {"\teax\t+\t8", "eax+8"},
        {"eax+ebx*4", "eax+ebx*4"},
        {" \t \t", ""},
        {"", ""},
        {"a,b;c\r\n", "a,b;c\r\n"}, // nothing but blanks and TABs goes
    };
    Fresh_State st;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(std::string(Trim_Expression(U8(c.in), Size(c.in))), c.out);
        // The entry record is the whole trace, even for empty input or when nothing is removed.
        EXPECT_EQ(st.Take_Trace(), Msg("+++Trim Expression"));
    }
}

} // namespace
