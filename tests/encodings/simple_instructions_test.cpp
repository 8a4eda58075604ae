// The one- and two-byte instructions, ENTER/LEAVE/RET/RETN, push and pop of a
// register, and the operand handlers of push, pop and retn: bytes, counters, modes
// and trace records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "encodings/encoders.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

// Pairs a keyword with its encoding as hex text, which From_Hex turns into raw bytes for the
// comparison.
struct Inst_Case {
    const char *keyword;
    const char *bytes;
};

// Every instruction without operands and the bytes it stands for.
const std::vector<Inst_Case> kNoOperand = {
    {"cli", "FA"},      {"rep", "F3"},    {"nop", "90"},      {"cbw", "98"},    {"cdq", "99"},
    {"cld", "FC"},      {"clc", "F8"},    {"cmc", "F5"},      {"hlt", "F4"},    {"int3", "CC"},
    {"into", "CE"},     {"iret", "CF"},   {"iretd", "CF"},    {"aaa", "37"},    {"cpuid", "0F A2"},
    {"rdtsc", "0F 31"}, {"aad", "D5 0A"}, {"aam", "D4 0A"},   {"aas", "3F"},    {"lahf", "9F"},
    {"leave", "C9"},    {"pushad", "60"}, {"pusha", "60"},    {"pushfd", "9C"}, {"pushf", "9C"},
    {"popad", "61"},    {"popa", "61"},   {"popfd", "9D"},    {"popf", "9D"},   {"lock", "F0"},
    {"sti", "FB"},      {"PUSHAD", "60"}, {"Cpuid", "0F A2"},
};

// Each keyword goes through the real lookup: Check_Token leaves a handler and its parameters in
// g.stmt, and calling that handler must emit the bytes. A wrong table entry and a wrong handler
// therefore both fail here.
TEST(Simple_Instructions, Each_Keyword_Emits_Its_Bytes_At_The_Counters_And_Keeps_The_Modes) {
    for (const auto &c : kNoOperand) {
        SCOPED_TRACE(c.keyword);
        // A new state per keyword keeps the image, counters and trace of one case out of the next.
        Fresh_State st(true);
        // The two counters start at different non-zero values, so a handler that sets a counter
        // outright, or copies one into the other, is caught. For cpuid, two bytes long, they must
        // end at 7 and 0x1002.
        g.pass.out_crt = 5;
        g.pass.addr_crt = 0x1000;
        g.pass.parse_mode = MODE_DEFAULT;
        // A procedure body is chosen so that an instruction that dropped the surrounding block's
        // mode would show.
        g.pass.parse_hll_mode = HLL_PROC_BODY;
        const std::string kw = c.keyword;
        // ASSERT rather than EXPECT: without a successful lookup there is no valid handler to call
        // below.
        ASSERT_EQ(Check_Token(U8(kw), Size(kw)), 0);
        // Drops what the lookup traced, so that the check further down sees only the handler's own
        // output.
        st.Take_Trace();
        g.stmt.token_method(g.stmt.token_params);
        const std::string want = From_Hex(c.bytes);
        // The handler must write at out_crt, so the five bytes before it stay zero: cpuid gives 00
        // 00 00 00 00 0F A2.
        EXPECT_TRUE(Bytes_Equal(std::string(5, '\0') + want, st.Image()));
        EXPECT_EQ(g.pass.out_crt, 5 + want.size());
        EXPECT_EQ(g.pass.addr_crt, 0x1000 + want.size());
        EXPECT_EQ(g.pass.parse_mode, MODE_DEFAULT);
        EXPECT_EQ(g.pass.parse_hll_mode, HLL_PROC_BODY);
        EXPECT_EQ(st.Take_Trace(), ""); // these handlers write no trace
        EXPECT_EQ(st.console, "");
    }
}

// Calls the encoders directly, with no parsing before them. They do no range check but keep the
// low bits: 70000 is 0x11170, so ENTER stores 0x1170 as 70 11, and level 0x1FF becomes FF.
// Register forms add the register number to the opcode: 50h + 5 is 55 for push ebp, 58h + 6 is 5E
// for pop esi.
TEST(Simple_Encoders, Emit_Their_Fields_Little_Endian) {
    struct Case {
        const char *name;
        void (*run)();
        const char *bytes;
        std::string trace;
    };
    const std::vector<Case> cases = {
        {"enter 8,0", [] { Encode_ENTER(8, 0); }, "C8 08 00 00", Msg("+++Encode Enter")},
        {"enter 70000 (low 16 bits)", [] { Encode_ENTER(70000, 0); }, "C8 70 11 00",
         Msg("+++Encode Enter")},
        {"enter level", [] { Encode_ENTER(0x0102, 0x1FF); }, "C8 02 01 FF", Msg("+++Encode Enter")},
        {"leave", [] { Encode_LEAVE(); }, "C9", ""},
        {"ret", [] { Encode_RET(); }, "C3", ""},
        {"retn 8", [] { Encode_RETN(8); }, "C2 08 00", ""},
        {"retn 12345h (low 16 bits)", [] { Encode_RETN(0x12345); }, "C2 45 23", ""},
        {"push ebp", [] { Encode_PUSH_Reg1(5); }, "55", Msg("+++Encode PUSH Register") + Hexa("5")},
        {"push edi", [] { Encode_PUSH_Reg1(7); }, "57", Msg("+++Encode PUSH Register") + Hexa("7")},
        {"pop eax", [] { Encode_POP_Reg1(0); }, "58", Msg("+++Encode POP Register:") + Hexa("0")},
        {"pop esi", [] { Encode_POP_Reg1(6); }, "5E", Msg("+++Encode POP Register:") + Hexa("6")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh_State st(true);
        c.run();
        const std::string want = From_Hex(c.bytes);
        EXPECT_TRUE(Bytes_Equal(want, st.Image()));
        // No start address is set here, so the counter must equal the number of bytes emitted.
        EXPECT_EQ(g.pass.addr_crt, want.size());
        EXPECT_EQ(st.Take_Trace(), c.trace);
    }
}

// One operand handler call and all its visible effects. Empty bytes mean that nothing may be
// emitted, as in the rows that expect an error.
struct Operand_Case {
    Token_Handler handler;
    std::uint32_t mode;
    const char *token;
    const char *bytes;
    std::string console; // the error report, if any
    std::string trace;
};

// Serves pop as well as push. The register number appears twice: in decimal from the operand
// handler, then in hex from the encoder.
std::string Push_Trace(const char *found, long reg, const char *encode, const char *hex) {
    return Msg(found) + Dec(reg) + Msg(encode) + Hexa(hex);
}

// The handlers run as if the push, pop or retn keyword had just been read. Whether the operand is
// accepted or reported, the statement must end.
TEST(Push_Pop_Retn_Operands, Emit_The_Forms_Of_The_Statement_And_End_It) {
    const std::string reg = Msg("+++Check Register");
    const std::string push = Msg("+++On Mode PUSH") + reg;
    const std::string pop = Msg("+++On Mode POP") + reg;
    // Trace of the number check: the token, its length, the code of its last character and the
    // base chosen. For 10004h that is length 6, last character 'h' and hexa; 1bc ends in 'c', so
    // it is tried as decimal and rejected.
    auto value = [](const std::string &t, int last, bool hex) {
        return Msg("+++Check Value") + Inl(t) + Dec(static_cast<long>(t.size())) + Dec(last) +
               Msg(hex ? "Checking as hexa" : "Checking as Decimal");
    };
    const std::string err = "\r\nError:";
    // Tail of every report. The test sets neither file nor line, so both must match what
    // Fresh_State provides.
    const std::string at = "\tIn file:t.asm,line:[3] ";
    // 16-bit registers take the 66 prefix before the same opcode: bx gives 66 53. For retn, 65535
    // is the largest value accepted. 10004h is 65540, whose low 16 bits are 4, so without the
    // handler's check the encoder would silently emit a retn 4.
    const std::vector<Operand_Case> cases = {
        {On_Mode_PUSH, MODE_PUSH, "eax", "50", "",
         push + Push_Trace("PUSH Register Found", 0, "+++Encode PUSH Register", "0")},
        {On_Mode_PUSH, MODE_PUSH, "edi", "57", "",
         push + Push_Trace("PUSH Register Found", 7, "+++Encode PUSH Register", "7")},
        {On_Mode_PUSH, MODE_PUSH, "EBP", "55", "",
         push + Push_Trace("PUSH Register Found", 5, "+++Encode PUSH Register", "5")},
        {On_Mode_PUSH, MODE_PUSH, "bx", "66 53", "",
         push + Push_Trace("PUSH Register Found", 3, "+++Encode PUSH Register", "3")},
        {On_Mode_PUSH, MODE_PUSH, "si", "66 56", "",
         push + Push_Trace("PUSH Register Found", 6, "+++Encode PUSH Register", "6")},
        {On_Mode_POP, MODE_POP, "esi", "5E", "",
         pop + Push_Trace("POP Register Found", 6, "+++Encode POP Register:", "6")},
        {On_Mode_POP, MODE_POP, "ebp", "5D", "",
         pop + Push_Trace("POP Register Found", 5, "+++Encode POP Register:", "5")},
        {On_Mode_POP, MODE_POP, "ax", "66 58", "",
         pop + Push_Trace("POP Register Found", 0, "+++Encode POP Register:", "0")},
        {On_Mode_POP, MODE_POP, "di", "66 5F", "",
         pop + Push_Trace("POP Register Found", 7, "+++Encode POP Register:", "7")},
        // no push or pop of an 8-bit register exists
        {On_Mode_PUSH, MODE_PUSH, "al", "", err + "Wrong register size:al" + at,
         push + Msg("+++Print Error")},
        {On_Mode_POP, MODE_POP, "BH", "", err + "Wrong register size:BH" + at,
         pop + Msg("+++Print Error")},
        {On_Mode_RETN, MODE_RETN, "8", "C2 08 00", "",
         Msg("On Mode RETN") + value("8", '8', false) + Msg("+++Atoi decimal") + Inl("8") + Dec(8)},
        {On_Mode_RETN, MODE_RETN, "0", "C2 00 00", "",
         Msg("On Mode RETN") + value("0", '0', false) + Msg("+++Atoi decimal") + Inl("0") + Dec(0)},
        {On_Mode_RETN, MODE_RETN, "65535", "C2 FF FF", "",
         Msg("On Mode RETN") + value("65535", '5', false) + Msg("+++Atoi decimal") + Inl("65535") +
             Dec(65535)},
        {On_Mode_RETN, MODE_RETN, "65536", "", err + "Number too big:65536" + at,
         Msg("On Mode RETN") + value("65536", '6', false) + Msg("+++Atoi decimal") + Inl("65536") +
             Dec(65536) + Msg("+++Print Error")},
        {On_Mode_RETN, MODE_RETN, "10004h", "", err + "Number too big:10004h" + at,
         Msg("On Mode RETN") + value("10004h", 'h', true) + Msg("+++Atoi hexa") + Inl("10004h") +
             Hexa("10004") + Msg("+++Print Error")},
        {On_Mode_RETN, MODE_RETN, "1bc", "", err + "Unknown number format:1bc" + at,
         Msg("On Mode RETN") + value("1bc", 'c', false) + Msg("Check Value-->Wrong Number2") +
             Msg("+++Print Error")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.token);
        Fresh_State st(true);
        // The handler's own mode is set first, so that finding MODE_DEFAULT afterwards proves the
        // handler ended the statement.
        g.pass.parse_mode = c.mode;
        c.handler(U8(c.token), Size(c.token));
        const std::string want = From_Hex(c.bytes);
        // In the error rows this demands an empty image, and the next check an unmoved address: a
        // rejected operand leaves no partial instruction, not even a prefix.
        EXPECT_TRUE(Bytes_Equal(want, st.Image()));
        EXPECT_EQ(g.pass.addr_crt, want.size());
        EXPECT_EQ(g.pass.parse_mode, MODE_DEFAULT);
        // The whole console text is compared, so a successful row also fails on any unexpected
        // report.
        EXPECT_TRUE(Bytes_Equal(c.console, st.console));
        EXPECT_TRUE(Bytes_Equal(c.trace, st.Take_Trace()));
    }
}

} // namespace
