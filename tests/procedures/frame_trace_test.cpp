// The trace records of the prologue, the epilogue and the uses/arg/local handlers,
// in process, together with the bytes they emit.
#include <gtest/gtest.h>

#include <string>

#include "assembler_state.h"
#include "e2e/harness.h"
#include "parser/handlers.h"
#include "parser/test_support.h"
#include "procedures/procedures.h"

namespace {

using kex_test::Dec;
using kex_test::Fresh_State;
using kex_test::Hexa;
using kex_test::Inl;
using kex_test::Msg;
using kex_test::U8;

// Calls the frame routines directly on a fresh state and compares both their trace records and the
// bytes in the image. A procedure record must exist before the uses, arg and local handlers run,
// and those must run before the prologue and epilogue, which read the counts and sizes gathered
// there.
TEST(Frame_Trace, No_Current_Procedure_Emits_Nothing) {
    Fresh_State s(true);
    // -1 stands for no current procedure; both generators still trace that id but place no byte.
    g.pass.proc_crt = -1;
    Generate_Prologue();
    Generate_Epilogue();
    EXPECT_EQ(s.Image(), "");
    EXPECT_EQ(s.Take_Trace(), Msg("+++Generate Prologue:") + Inl(" Proc id is:") + Dec(-1) +
                                  Msg("+++Generate Epilogue") + Inl(" Proc id is:") + Dec(-1));
}

TEST(Frame_Trace, Declarations_Then_Prologue_And_Epilogue) {
    Fresh_State s(true);
    Clear_Hash_Procs();
    Create_Proc(U8("P"), 1, 0);
    // Drops the records written during setup, so the next Take_Trace starts at the first handler.
    s.Take_Trace();

    On_Mode_USES(U8("ebx"), 3);
    On_Mode_USES(U8("si"), 2);
    const std::string uses = Msg("+++ON Mode USES:") + Inl("for proc id:") + Hexa("0");
    // The register recognition in between writes its own records; only ours are pinned.
    const std::string trace = s.Take_Trace();
    // rfind from position 0 tests for a prefix: the handler's own record must come first.
    EXPECT_EQ(trace.rfind(uses, 0), 0u) << Escape_Bytes(trace);
    // The count goes 0 to 1 for ebx, then 1 to 2 for si.
    EXPECT_NE(trace.find(Msg("Initial uses_nr:") + Hexa("0") + Msg("Finish uses_nr:") + Hexa("1")),
              std::string::npos);
    EXPECT_NE(trace.find(Msg("Initial uses_nr:") + Hexa("1") + Msg("Finish uses_nr:") + Hexa("2")),
              std::string::npos);

    // Each name adds one 4-byte slot, so ARG_SIZE runs 4, then 8.
    On_Mode_ARG(U8("a"), 1);
    On_Mode_ARG(U8("b"), 1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++ON Mode ARG") + Msg("ARG_NR:") + Dec(1) + Msg("ARG_SIZE:") +
                                  Dec(4) + Msg("+++ON Mode ARG") + Msg("ARG_NR:") + Dec(2) +
                                  Msg("ARG_SIZE:") + Dec(8));
    On_Mode_LOCAL(U8("x"), 1);
    EXPECT_EQ(s.Take_Trace(),
              Msg("+++ON Mode LOCAL") + Msg("LOCAL_NR:") + Dec(1) + Msg("LOCAL_SIZE:") + Dec(4));

    Generate_Prologue();
    // Registers are pushed in the order declared: 3 is ebx, 6 is esi.
    EXPECT_EQ(s.Take_Trace(), Msg("+++Generate Prologue:") + Inl(" Proc id is:") + Dec(0) +
                                  Msg("+++Encode Enter") + Msg("PROC Uses:") + Dec(2) +
                                  Msg("+++Encode PUSH Register") + Hexa("3") +
                                  Msg("+++Encode PUSH Register") + Hexa("6"));
    Generate_Epilogue();
    // The pops mirror the pushes, 6 before 3; the same order would swap the caller's registers.
    EXPECT_EQ(s.Take_Trace(), Msg("+++Generate Epilogue") + Inl(" Proc id is:") + Dec(0) +
                                  Msg("PROC Uses:") + Dec(2) + Msg("+++Encode POP Register:") +
                                  Hexa("6") + Msg("+++Encode POP Register:") + Hexa("3"));
    // enter 4,0 for the one local, push ebx, push esi, pop esi, pop ebx, leave, ret 8 for the two
    // arguments. The si of the uses list is saved as the full esi, 56 without a 66 prefix.
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 04 00 00 53 56 5E 5B C9 C2 08 00"), s.Image()));
}

TEST(Frame_Trace, Without_Uses) {
    Fresh_State s(true);
    Clear_Hash_Procs();
    Create_Proc(U8("P"), 1, 0);
    s.Take_Trace();
    Generate_Prologue();
    Generate_Epilogue();
    EXPECT_EQ(s.Take_Trace(), Msg("+++Generate Prologue:") + Inl(" Proc id is:") + Dec(0) +
                                  Msg("+++Encode Enter") + Msg("PROC has NO Uses") +
                                  Msg("+++Generate Epilogue") + Inl(" Proc id is:") + Dec(0) +
                                  Msg("PROC has NO Uses"));
    // With no arguments the epilogue ends in plain C3, not C2 with a zero count.
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 00 00 00 C9 C3"), s.Image()));
}

// Pass 2 reads the record and adds nothing; arg and local still report outside a
// procedure, uses does not.
TEST(Frame_Trace, Pass_Two_Changes_No_Record) {
    Fresh_State s(true);
    Clear_Hash_Procs();
    Create_Proc(U8("P"), 1, 0);
    // Set after Create_Proc, so the record is made under pass 1 and the handlers below meet it in
    // pass 2.
    g.pass.pass_nr = 2;
    s.Take_Trace();
    On_Mode_USES(U8("ebx"), 3);
    On_Mode_ARG(U8("a"), 1);
    On_Mode_LOCAL(U8("x"), 1);
    EXPECT_EQ(s.Take_Trace(),
              Msg("+++ON Mode USES:") + Msg("+++ON Mode ARG") + Msg("+++ON Mode LOCAL"));
    const PROC_STRU &p = g.run.procs.base0.at(0);
    // The counts are unsigned, so a zero sum here means that none of the three moved.
    EXPECT_EQ(p.proc_uses_nr + p.proc_arg_nr + p.proc_local_nr, 0u);

    g.pass.proc_crt = -1;
    On_Mode_USES(U8("ebx"), 3);
    On_Mode_LOCAL(U8("x"), 1);
    // The one report comes from the local call, with x as its token; the uses call before it adds
    // nothing. File and line are those Fresh_State sets up.
    EXPECT_EQ(s.console, "\r\nError:ARG outside PROC:x\tIn file:t.asm,line:[3] ");
}

} // namespace
