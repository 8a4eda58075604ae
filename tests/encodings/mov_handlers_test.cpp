// The operand handlers of mov, in process: the operand records they write, the parse
// modes they leave, and the trace records of the handlers and of the encoder chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

// Hands one operand token to the handler its form and the parse mode select.
void Operand(const std::string &token) {
    // The empty test has to come first, since front() on an empty string is undefined.
    const bool br = !token.empty() && token.front() == '[';
    // The mode is read before the call because the handler itself moves it on. After a destination
    // such as "eax" it is MODE_MOV2, so the next token goes to the other pair of handlers with no
    // help from the caller. The caller must set the mode before the first token, as every mode but
    // MODE_MOV1 lands in the second pair.
    if (g.pass.parse_mode == MODE_MOV1)
        br ? On_Mode_MOV1_Br(U8(token), Size(token)) : On_Mode_MOV1(U8(token), Size(token));
    else
        br ? On_Mode_MOV2_Br(U8(token), Size(token)) : On_Mode_MOV2(U8(token), Size(token));
}

// The trace list need not be complete: the row for ax, [esi] leaves out the MOV1 record that the
// row for eax, ebx spells out. What matters is the order of the records that are listed.
struct Statement_Case {
    std::vector<std::string> operands; // the tokens after "mov" (kept alive: records point in)
    std::vector<std::string> trace;    // records expected in this order
    const char *bytes;
};

TEST(Mov_Handlers, Trace_The_Operands_And_The_Encoder_Chosen) {
    const std::vector<Statement_Case> cases = {
        {{"eax", "ebx"},
         {Msg("+++ON Mode MOV1"), Inl("eax"), Msg("+++ON Mode MOV2"), Inl("ebx"),
          Msg("+++Encode MOV Reg2 to Reg1")},
         "8B C3"},
        {{"ecx", "5"},
         {Msg("+++ON Mode MOV1"), Inl("ecx"), Msg("+++ON Mode MOV2"), Inl("5"),
          Msg("+++Encode MOV Reg,Imed")},
         "B9 05 00 00 00"},
        {{"eax", "[ 1000h ]"},
         {Msg("+++ON Mode MOV1"), Inl("eax"), Msg("+++ON Mode MOV2 []"), Inl("[ 1000h ]"), Dec(9),
          Msg("+++Encode MOV Reg,[Mem]")},
         "A1 00 10 00 00"},
        {{"[1000h]", "eax"},
         {Msg("+++ON Mode MOV1 []"), Inl("[1000h]"), Dec(7), Msg("+++ON Mode MOV2"), Inl("eax"),
          Msg("+++Encode MOV [Mem],Reg")},
         "A3 00 10 00 00"},
        {{"[1000h]", "5"},
         {Msg("+++ON Mode MOV1 []"), Msg("+++ON Mode MOV2"), Msg("+++Encode MOV [Mem],imm"),
          Dec(5)},
         "C7 05 00 10 00 00 05 00 00 00"},
        {{"ax", "[esi]"},
         {Msg("+++ON Mode MOV2 []"), Msg("+++Encode MOV Reg,[Reg]"), Msg("Size is 16 bits")},
         "66 8B 06"},
        {{"[esi]", "cl"},
         {Msg("+++ON Mode MOV1 []"), Msg("+++Encode MOV [reg1],reg2"), Msg("Size is 08 bits")},
         "88 0E"},
        {{"[esp]", "ebx"},
         {Msg("+++ON Mode MOV1 []"), Msg("+++Encode MOV [reg1],reg2"), Msg("Size is 32 bits")},
         "89 1C 24"},
        {{"[ebp]", "5"},
         {Msg("+++ON Mode MOV1 []"), Msg("+++Encode MOV [reg1],imed")},
         "C7 45 00 05 00 00 00"},
        {{"eax", "[ebx+4]"},
         {Msg("+++ON Mode MOV2 []"), Msg("+++Parse ModRM"),
          Msg("+++Encode MOV reg1,[base+k*index+disp32")},
         "8B 43 04"},
        {{"[ebx+4]", "cx"},
         {Msg("+++ON Mode MOV1 []"), Msg("+++Parse ModRM"), Msg("+++ON Mode MOV2"),
          Msg("+++Encode MOV reg1,[base+k*index+disp32")},
         "66 89 4B 04"},
        {{"dword", "ptr", "[ebx+4]", "1"},
         {Msg("+++ON Mode MOV1"), Inl("dword"), Msg("+++ON Mode MOV1"), Inl("ptr"),
          Msg("+++ON Mode MOV1 []"), Msg("+++Encode MOV [base+k*index+disp32],1234h")},
         "C7 43 04 01 00 00 00"},
    };
    for (const Statement_Case &c : cases) {
        SCOPED_TRACE(c.operands.front() + ", " + c.operands.back());
        Fresh_State st(true);
        g.pass.parse_mode = MODE_MOV1; // as the mov keyword leaves it
        // Called for its effect, with the result dropped: records made before the operands are no
        // part of the comparison below.
        st.Take_Trace();
        // Taken by reference, because a copy would die with each turn of the loop while the
        // operand records still point into it.
        for (const std::string &op : c.operands)
            Operand(op);
        EXPECT_TRUE(In_Order(st.Take_Trace(), c.trace));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), st.Image()));
        // The last operand must close the statement, so the mode ends at the default and not at
        // MODE_MOV2.
        EXPECT_EQ(g.pass.parse_mode, MODE_DEFAULT);
        EXPECT_EQ(st.console, "");
    }
}

TEST(Mov_Handlers, Record_Each_Operand_Kind) {
    struct Case {
        std::string token;
        int entry; // 0: destination, 1: source
        // As the rows show, type 1 is a number, 2 a register, 3 a register in brackets, 4 a number
        // in brackets and 5 an expression. The value is the number or the register's index, so cx
        // gives 2, 1, 16, and it stays 0 for an expression.
        std::uint32_t type, value, size;
    };
    const std::vector<Case> cases = {
        {"cx", 0, 2, 1, 16},          {"bh", 0, 2, 7, 8},        {"[edi]", 0, 3, 7, 0},
        {"[1000h]", 0, 4, 0x1000, 0}, {"[esi*4+8]", 0, 5, 0, 0}, {"7", 1, 1, 7, 0},
        {"dl", 1, 2, 2, 8},           {"[ ebp ]", 1, 3, 5, 32},  {"[0FFh]", 1, 4, 0xFF, 0},
        {"[ebx+esi]", 1, 5, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.token);
        Fresh_State st(true);
        // Cleared so that a size found later was written by the handler under test.
        g.stmt.par_base0[c.entry].par_size = 0;
        g.pass.parse_mode = c.entry == 0 ? MODE_MOV1 : MODE_MOV2;
        g.stmt.par_base0[0].par_type = 0; // a source with no destination emits nothing
        Operand(c.token);
        const PARAM_STRU &e = g.stmt.par_base0[c.entry];
        EXPECT_EQ(e.par_type, c.type);
        EXPECT_EQ(e.par_value, c.value);
        // Sizes of plain numbers and of a bracketed register as destination are not compared, so
        // the 0 in the rows for "7" and "[edi]" states nothing.
        if (c.type != 1 && !(c.type == 3 && c.entry == 0)) {
            EXPECT_EQ(e.par_size, c.size);
        }
        // The record must hold the address of the token itself, not of a copy.
        EXPECT_EQ(e.par_tkn_start, U8(c.token));
        EXPECT_EQ(e.par_tkn_size, Size(c.token));
        EXPECT_EQ(g.pass.parse_mode, c.entry == 0 ? MODE_MOV2 : MODE_DEFAULT);
        EXPECT_EQ(st.Image(), "");
    }
}

TEST(Mov_Handlers, Keywords_Keep_The_Mode) {
    Fresh_State st(true);
    const std::string byte = "byte", word = "WORD", nop = "nop", eax = "eax";
    g.pass.parse_mode = MODE_MOV1;
    On_Mode_MOV1(U8(byte), Size(byte));
    EXPECT_EQ(g.pass.parse_mode, MODE_MOV1);
    EXPECT_EQ(g.stmt.flag_byte, 1u);
    // A refused word is reported but leaves the mode alone, so the eax that follows is still taken
    // as the destination.
    On_Mode_MOV1(U8(nop), Size(nop));
    EXPECT_EQ(g.pass.parse_mode, MODE_MOV1);
    EXPECT_EQ(st.console, "\r\nError:Can not use here:nop\tIn file:t.asm,line:[3] ");
    On_Mode_MOV1(U8(eax), Size(eax));
    EXPECT_EQ(g.pass.parse_mode, MODE_MOV2);
    On_Mode_MOV2(U8(word), Size(word));
    EXPECT_EQ(g.pass.parse_mode, MODE_MOV2);
    EXPECT_EQ(g.stmt.flag_word, 1u);
    // No source operand was ever given, so no instruction may have been emitted.
    EXPECT_EQ(st.Image(), "");
}

} // namespace
