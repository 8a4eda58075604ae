// The keyword handlers: the trace each writes first, and the modes, flags and
// current records each leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "parser/handlers.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

// One keyword with the state its handler must leave, starting from a fresh state.
struct Handler_Case {
    const char *keyword;
    std::string trace;
    std::uint32_t mode; // parse_mode afterwards (it starts at MODE_DEFAULT)
    std::uint32_t hll;  // parse_hll_mode afterwards (it starts at HLL_NONE)
};

// Each handler is reached as the parser's lookup publishes it, through token_method and
// token_params, so a wrong table entry fails here as well as a wrong handler.
TEST(Keyword_Handlers, Write_Their_Trace_And_Set_Their_Mode) {
    // Most words switch parse_mode alone. proc changes only parse_hll_mode, struc changes both,
    // and the size words and ptr change neither, as their effect is in the flags tested below.
    const std::vector<Handler_Case> cases = {
        {"mov", Msg("+++On Token MOV"), MODE_MOV1, HLL_NONE},
        {"struc", Msg("+++On Token STRU") + Dec(17) + Dec(7), MODE_STRU, HLL_STRU},
        {"proc", Msg("+++On Token PROC"), MODE_DEFAULT, HLL_PROC_HEADER},
        {"uses", Msg("+++On Token USES"), MODE_USES, HLL_NONE},
        {"arg", Msg("+++On Token ARG"), MODE_ARG, HLL_NONE},
        {"local", Msg("+++On Token LOCAL"), MODE_LOCAL, HLL_NONE},
        {"call", Msg("On CALL"), MODE_CALL, HLL_NONE},
        {"jmp", Msg("On Token JMP"), MODE_JMP, HLL_NONE},
        {"org", Msg("+++On Token ORG"), MODE_ORG, HLL_NONE},
        {"disp", Msg("+++On Token DISP"), MODE_DISP, HLL_NONE},
        {"retn", Msg("+++On Token RETN"), MODE_RETN, HLL_NONE},
        {"include", Msg("+++On include file"), MODE_INCLUDE, HLL_NONE},
        {"db", Msg("+++On Define Byte"), MODE_DB, HLL_NONE},
        {"dw", Msg("+++On Define Word"), MODE_DW, HLL_NONE},
        {"dd", Msg("+++On Define Dword"), MODE_DD, HLL_NONE},
        {"push", Msg("+++On Token PUSH"), MODE_PUSH, HLL_NONE},
        {"pop", Msg("+++On Token POP"), MODE_POP, HLL_NONE},
        {"byte", Msg("+++On Token BYTE"), MODE_DEFAULT, HLL_NONE},
        {"word", Msg("+++On Token WORD"), MODE_DEFAULT, HLL_NONE},
        {"dword", Msg("+++On Token DWORD"), MODE_DEFAULT, HLL_NONE},
        {"ptr", Msg("+++On Token PTR"), MODE_DEFAULT, HLL_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keyword);
        Fresh_State st(true);
        const std::string kw = c.keyword;
        // The lookup has to succeed before the call below, since it is what sets token_method;
        // ASSERT stops the test rather than calling through a pointer that was not set.
        ASSERT_EQ(Check_Token(U8(kw), Size(kw)), 0);
        // Check_Token writes a trace of its own. Taking it here empties the buffer, so the
        // comparison below sees the handler's trace alone.
        st.Take_Trace();
        g.stmt.token_method(g.stmt.token_params);
        EXPECT_TRUE(Bytes_Equal(c.trace, st.Take_Trace()));
        EXPECT_EQ(g.pass.parse_mode, c.mode);
        EXPECT_EQ(g.pass.parse_hll_mode, c.hll);
        // None of these handlers emits a byte by itself: the output position is still 0.
        EXPECT_EQ(g.pass.out_crt, 0u);
        EXPECT_EQ(st.console, "");
    }
}

// The flags add up instead of replacing each other, as byte ptr needs two at once. Nothing but a
// later handler clears them, so mov must start from zero or a size given earlier would still be
// set for its operands.
TEST(Keyword_Handlers, Size_Keywords_Set_Their_Flag_And_Mov_Clears_All_Four) {
    Fresh_State st;
    Stmt_State &s = g.stmt;
    On_Token_BYTE(nullptr);
    EXPECT_EQ(s.flag_byte, 1u);
    EXPECT_EQ(s.flag_word + s.flag_dword + s.flag_ptr, 0u);
    On_Token_WORD(nullptr);
    On_Token_DWORD(nullptr);
    On_Token_PTR(nullptr);
    // The sum is 4 only if word, dword and ptr left the earlier byte flag standing.
    EXPECT_EQ(s.flag_byte + s.flag_word + s.flag_dword + s.flag_ptr, 4u);
    On_Token_MOV(nullptr);
    EXPECT_EQ(s.flag_byte + s.flag_word + s.flag_dword + s.flag_ptr, 0u);
}

// Each closing word is tried first with its own kind of block open, then with the other kind. The
// second try must report and still leave no block open, so that one mismatch does not affect the
// lines that follow.
TEST(Keyword_Handlers, Endp_And_Ends_Close_What_Is_Open_Or_Report_Without_A_Token) {
    const std::string at = "\tIn file:t.asm,line:[3] ";
    {
        Fresh_State st;
        g.pass.parse_hll_mode = HLL_PROC_BODY;
        // Any record number other than -1 would do; -1 is the value for no current procedure.
        g.pass.proc_crt = 4;
        g.pass.parse_mode = MODE_DEFAULT;
        On_Token_ENDP(nullptr);
        EXPECT_EQ(st.Take_Trace(), Msg("+++On Token ENDP"));
        EXPECT_EQ(g.pass.parse_hll_mode, HLL_NONE);
        EXPECT_EQ(g.pass.proc_crt, -1);
        EXPECT_EQ(st.console, "");
        // nothing open: reported, and the state is reset all the same
        g.pass.parse_hll_mode = HLL_STRU;
        // An open structure does not count for ENDP: the handler looks for a procedure, reports,
        // and then drops the structure state too.
        On_Token_ENDP(nullptr);
        EXPECT_EQ(st.Take_Trace(), Msg("+++On Token ENDP") + Msg("+++Print Error1"));
        // The place follows the colon directly, because this report has no token to quote.
        EXPECT_TRUE(Bytes_Equal("\r\nError:Unmached ENDP ?:" + at, st.console));
        EXPECT_EQ(g.pass.parse_hll_mode, HLL_NONE);
        EXPECT_EQ(g.pass.proc_crt, -1);
    }
    {
        Fresh_State st;
        g.pass.parse_hll_mode = HLL_STRU;
        g.pass.parse_mode = MODE_STRU;
        g.pass.stru_crt = 2;
        On_Token_ENDS(nullptr);
        EXPECT_EQ(st.Take_Trace(), Msg("+++On Token ENDS"));
        EXPECT_EQ(g.pass.parse_hll_mode, HLL_NONE);
        EXPECT_EQ(g.pass.parse_mode, MODE_DEFAULT);
        EXPECT_EQ(g.pass.stru_crt, -1);
        EXPECT_EQ(st.console, "");
        g.pass.parse_hll_mode = HLL_PROC_HEADER;
        // A mode other than the default is set so that the reset is visible: ENDS must return to
        // MODE_DEFAULT on the error path as well.
        g.pass.parse_mode = MODE_DD;
        On_Token_ENDS(nullptr);
        EXPECT_EQ(st.Take_Trace(), Msg("+++On Token ENDS") + Msg("+++Print Error1"));
        EXPECT_TRUE(Bytes_Equal("\r\nError:Unmached ENDS ?:" + at, st.console));
        EXPECT_EQ(g.pass.parse_hll_mode, HLL_NONE);
        EXPECT_EQ(g.pass.parse_mode, MODE_DEFAULT);
    }
}

// The choice depends on parse_hll_mode alone. An open structure counts as outside a procedure and
// gives the single byte C3, while both the header and the body of a procedure go to the epilogue.
TEST(Keyword_Handlers, Ret_Is_C3_Outside_A_Procedure_And_The_Epilogue_Inside) {
    for (std::uint32_t hll : {HLL_NONE, HLL_STRU}) {
        Fresh_State st(true);
        g.pass.parse_hll_mode = hll;
        ASSERT_EQ(Check_Token(U8("ret"), 3), 0);
        st.Take_Trace();
        g.stmt.token_method(g.stmt.token_params);
        EXPECT_TRUE(Bytes_Equal(From_Hex("C3"), st.Image()));
        EXPECT_EQ(st.Take_Trace(), Msg("+++On Token RET"));
    }
    // In a procedure the epilogue takes over; with no current record it emits nothing.
    for (std::uint32_t hll : {HLL_PROC_HEADER, HLL_PROC_BODY}) {
        Fresh_State st(true);
        g.pass.parse_hll_mode = hll;
        // Without a current record the epilogue has nothing to work from. The trace shows that it
        // was entered and printed the id -1, and the empty image shows that it then stopped
        // without even a C3.
        g.pass.proc_crt = -1;
        ASSERT_EQ(Check_Token(U8("ret"), 3), 0);
        st.Take_Trace();
        g.stmt.token_method(g.stmt.token_params);
        EXPECT_EQ(st.Image(), "");
        EXPECT_EQ(st.Take_Trace(), Msg("+++On Token RET") + Msg("+++Generate Epilogue") +
                                       Inl(" Proc id is:") + Dec(-1));
    }
}

} // namespace
