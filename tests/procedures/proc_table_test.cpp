// The procedure table in process: its trace records, chains newest first and the
// listing (a full table: tests/labels/table_full_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "assembler_state.h"
#include "parser/test_support.h"
#include "procedures/procedures.h"

namespace {

using kex_test::Dec;
using kex_test::Fresh_State;
using kex_test::Hexa;
using kex_test::Inl;
using kex_test::Msg;
using kex_test::Size;
using kex_test::U8;

// "gh", "ne" and "yvv" share bucket 0x380a; "a" is alone in bucket 0xcd20.
constexpr const char *kShared_Bucket = "380a";

// Pins what Create_Proc does to an empty and to an occupied bucket, through both the trace and the
// records themselves. Each Take_Trace also empties the log, so every comparison covers only the
// calls made since the one before it.
TEST(Proc_Table, Clear_Create_And_Collide_Trace) {
    Fresh_State s;
    Clear_Hash_Procs();
    EXPECT_EQ(s.Take_Trace(), Msg("+++Clear Hash Procs"));

    // Starting from -1 shows that it is Create_Proc that makes the new record the current
    // procedure; the two checks of proc_crt below expect 0 and then 1.
    g.pass.proc_crt = -1;
    EXPECT_EQ(Create_Proc(U8("gh"), 2, 0x10), 0);
    EXPECT_EQ(g.pass.proc_crt, 0);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Create PROC") + Inl("gh") + Msg("id at hash:") +
                                  Hexa("ffffffff") + Msg("Proc:Add on empty hash"));

    // The bucket already holds record 0, so the trace shows 0 as the old head where the first call
    // showed ffffffff, which is -1 for an empty bucket.
    EXPECT_EQ(Create_Proc(U8("ne"), 2, 0x20), 1);
    EXPECT_EQ(g.pass.proc_crt, 1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Create PROC") + Inl("ne") + Msg("id at hash:") + Hexa("0") +
                                  Msg("Proc:Add collission hash"));

    // The new record goes in at the head: record 1 links to 0, and 0 keeps -1 as the end of the
    // chain.
    const PROC_STRU &ne = g.run.procs.base0.at(1);
    EXPECT_EQ(ne.proc_next, 0);
    EXPECT_EQ(g.run.procs.base0.at(0).proc_next, -1);
    EXPECT_EQ(ne.proc_offset, 0x20u);
    EXPECT_EQ(ne.proc_name_len, 2u);
    EXPECT_EQ(ne.proc_uses_nr + ne.proc_arg_nr + ne.proc_arg_size + ne.proc_local_nr +
                  ne.proc_local_size,
              0u);
    // After two creations count is 1: it holds the index of the last record, not the number of
    // records.
    EXPECT_EQ(g.run.procs.count, 1);
}

TEST(Proc_Table, Lookup_Trace_Walks_The_Chain) {
    Fresh_State s;
    Clear_Hash_Procs();
    std::uint32_t offset = 0;
    // Empty table: the first three records, no hashing.
    s.Take_Trace();
    // With no procedures the lookup returns -1 after tracing the name and its length, before any
    // bucket is computed.
    EXPECT_EQ(Check_Proc(U8("gh"), 2, offset), -1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Proc:Check via Hash") + Inl("gh") + Dec(2));

    Create_Proc(U8("gh"), 2, 0x10);
    Create_Proc(U8("ne"), 2, 0x20);
    // Drops the records of the two creations, so that the next comparison sees the lookup alone.
    s.Take_Trace();

    // The older name is looked up on purpose: the walk starts at record 1, where the length
    // matches but the characters differ, then follows the link to record 0.
    EXPECT_EQ(Check_Proc(U8("gh"), 2, offset), 0);
    EXPECT_EQ(offset, 0x10u);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Proc:Check via Hash") + Inl("gh") + Dec(2) +
                                  Hexa(kShared_Bucket) + Msg("PROC:ID at hash:") + Dec(1) +
                                  Msg("PROC:Hash Hit") + Msg("PROC:ID tested:") + Dec(1) +
                                  Msg("PROC:Name Length is Equal") + Msg("PROC:Char not match") +
                                  Msg("PROC:ID tested:") + Dec(0) +
                                  Msg("PROC:Name Length is Equal") + Msg("PROC: Found"));

    // Same bucket, other length: the records are visited without comparing bytes.
    EXPECT_EQ(Check_Proc(U8("yvv"), 3, offset), -1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Proc:Check via Hash") + Inl("yvv") + Dec(3) +
                                  Hexa(kShared_Bucket) + Msg("PROC:ID at hash:") + Dec(1) +
                                  Msg("PROC:Hash Hit") + Msg("PROC:ID tested:") + Dec(1) +
                                  Msg("PROC:ID tested:") + Dec(0));

    // This bucket has no chain, so its head reads -1 and the walk never starts.
    EXPECT_EQ(Check_Proc(U8("a"), 1, offset), -1);
    EXPECT_EQ(s.Take_Trace(), Msg("+++Proc:Check via Hash") + Inl("a") + Dec(1) + Hexa("cd20") +
                                  Msg("PROC:ID at hash:") + Dec(-1) +
                                  Msg("PROC Not found, empty hash"));

    // Case matters.
    EXPECT_EQ(Check_Proc(U8("GH"), 2, offset), -1);
}

// Both records stay in the table, at index 0 and 1. The lookup stops at the first match from the
// head of the chain, so it gives index 1 and offset 9, and the record at offset 4 is shadowed.
TEST(Proc_Table, Same_Name_Twice_Finds_The_Newer) {
    Fresh_State s;
    Clear_Hash_Procs();
    Create_Proc(U8("P"), 1, 4);
    Create_Proc(U8("P"), 1, 9);
    std::uint32_t offset = 0;
    EXPECT_EQ(Check_Proc(U8("P"), 1, offset), 1);
    EXPECT_EQ(offset, 9u);
}

TEST(Proc_Table, Listing_Is_Byte_Exact) {
    Fresh_State s;
    Clear_Hash_Procs();
    Print_Procs();
    EXPECT_EQ(s.console, ""); // nothing at all while empty
    EXPECT_EQ(s.Take_Trace(), Msg("+++Clear Hash Procs") + Msg("+++Print Proc"));

    Create_Proc(U8("gh"), 2, 16);
    // The address is printed as a signed decimal, so 0x80000000 comes out as -2147483648, while 16
    // stays 16.
    Create_Proc(U8("ne"), 2, 0x80000000u);
    Print_Procs();
    EXPECT_EQ(s.console, "\r\nPrinting PROCs:\r\n-----------------------------"
                         "\r\n[0]gh\tAddr:16"
                         "\r\n[1]ne\tAddr:-2147483648"
                         "\r\n-----------------------------\r\n");
}

} // namespace
