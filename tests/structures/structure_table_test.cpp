// The structure and member tables in process: their trace records, the listing,
// (a full table: tests/labels/table_full_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "assembler_state.h"
#include "parser/test_support.h"
#include "structures/structures.h"

namespace {

using kex_test::Dec;
using kex_test::Fresh_State;
using kex_test::Hexa;
using kex_test::Inl;
using kex_test::Msg;
using kex_test::Size;
using kex_test::U8;

// Take_Trace returns only what was recorded since the previous take, so each call is followed by
// its own take and the expected records stay limited to that one call.
TEST(Structure_Table, Clear_Create_Lookup_Trace) {
    Fresh_State s;
    Clear_Hash_Structure();
    EXPECT_EQ(s.Take_Trace(), Msg("+++Clear Hash Structures"));

    // With no structure created yet the lookup gives -1, and its trace ends after the name and
    // length: no hash value is recorded.
    EXPECT_EQ(Check_Structure(U8("gh"), 2), -1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Check Structure via Hash") + Inl("gh") + Dec(2));

    EXPECT_EQ(Create_Structure(U8("gh"), 2, 0x1234), 0);
    EXPECT_EQ(g.pass.stru_crt, 0);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Create Structure") + Inl("gh") + Hexa("380a") +
                                  Msg("Stru:Add on empty hash"));
    // "ne" has the same hash as "gh", 380a, which is what leads this create into the collision
    // branch. Another pair of names would do only if their hashes were equal too.
    EXPECT_EQ(Create_Structure(U8("ne"), 2, 0x1234), 1);
    EXPECT_EQ(g.pass.stru_crt, 1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Create Structure") + Inl("ne") + Hexa("380a") +
                                  Msg("Stru:Add collission hash"));
    // The address passed is not recorded.
    EXPECT_EQ(g.run.strus.base0.at(1).stru_offset, 0u);
    EXPECT_EQ(g.run.strus.base0.at(1).stru_size, 0u);
    // The newer record points back to the older one, so a chain runs from the latest structure to
    // the first.
    EXPECT_EQ(g.run.strus.base0.at(1).stru_next, 0);

    // The search starts at the head of the chain, record 1 ("ne"): its length 2 matches but its
    // characters do not, so stru_next leads on to record 0, which is "gh".
    EXPECT_EQ(Check_Structure(U8("gh"), 2), 0);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Check Structure via Hash") + Inl("gh") + Dec(2) +
                                  Hexa("380a") + Msg("ID at hash:") + Dec(1) +
                                  Msg("Struc:Hash Hit") + Msg("ID tested:") + Dec(1) +
                                  Msg("Stru Name Length is Equal") + Msg("Stru:Char not match") +
                                  Msg("ID tested:") + Dec(0) + Msg("Stru Name Length is Equal") +
                                  Msg("Structure Found"));

    // "a" hashes to cd20, where the head is -1, so the lookup ends without testing a record.
    EXPECT_EQ(Check_Structure(U8("a"), 1), -1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Check Structure via Hash") + Inl("a") + Dec(1) +
                                  Hexa("cd20") + Msg("ID at hash:") + Dec(-1) +
                                  Msg("Struc Not found, empty hash"));
}

TEST(Member_Table, Clear_And_Create_Trace) {
    Fresh_State s;
    Clear_Hash_Stru_Members();
    EXPECT_EQ(s.Take_Trace(), Msg("+++Clear Structures Members Hash"));
    EXPECT_EQ(Create_Stru_Member(U8("gh"), 2), 0);
    EXPECT_EQ(g.pass.smem_crt, 0);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Create Structure Member") + Inl("gh") + Hexa("380a") +
                                  Msg("Stru member:Add on empty hash"));
    // A member name may repeat: a second record, no report.
    EXPECT_EQ(Create_Stru_Member(U8("gh"), 2), 1);
    EXPECT_EQ(g.pass.smem_crt, 1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Create Structure Member") + Inl("gh") + Hexa("380a") +
                                  Msg("Stru member:Add collission hash"));
    // Equal names share a hash, so the repeated member is chained to record 0 exactly as a
    // colliding name would be.
    EXPECT_EQ(g.run.smems.base0.at(1).smem_next, 0);
    EXPECT_EQ(s.console, "");
}

TEST(Structure_Table, Listing_Is_Byte_Exact) {
    Fresh_State s;
    Clear_Hash_Structure();
    // An empty table prints nothing, not even the heading, yet the call is still traced. The
    // console is not cleared afterwards, so the full comparison below depends on this too.
    Print_Structures();
    EXPECT_EQ(s.console, "");
    EXPECT_EQ(s.Take_Trace(), Msg("+++Clear Hash Structures") + Msg("+++Print Structures"));
    // The addresses 100 and 200 are passed to show that the listing still gives Addr:0 for both.
    Create_Structure(U8("Point"), 5, 100);
    Create_Structure(U8("Rect"), 4, 200);
    Print_Structures();
    EXPECT_EQ(s.console, "\r\nPrinting STRUCT's:\r\n-----------------------------"
                         "\r\n[0]Point\tAddr:0"
                         "\r\n[1]Rect\tAddr:0"
                         "\r\n-----------------------------\r\n");
}

} // namespace
