// The label table in process: the hash, chains newest first, the size rule, the
// name-length limit, and the records a short program leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "assembler_state.h"
#include "kex_asm.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "platform/platform.h"
#include "procedures/procedures.h"
#include "structures/structures.h"

namespace {

// The table calls take a byte pointer with a separate length, so nothing here relies on a
// terminating zero. The pointer is only good while the viewed string lives, so callers pass
// literals or named strings.
const std::uint8_t *U8(std::string_view s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}
std::uint32_t Size(std::string_view s) {
    return static_cast<std::uint32_t>(s.size());
}

// A fresh state with a discarded trace log, captured console and an empty label table.
struct Label_State {
    // Console_Capture is given this member's address, so the object must stay in place until its
    // destructor has ended the capture.
    std::string console;
    // These tests call the table functions directly, without Parser_Main, so the pass number is
    // set by hand. No source file is open either, which is why the reports expected below end in
    // "In file:,line:[0]".
    Label_State() {
        Begin_Assembly(Trace_To::Discarded);
        platform::Console_Capture(&console);
        Clear_Hash_Labels();
        g.pass.pass_nr = 1;
    }
    // The capture ends in the destructor body, before the console string itself is destroyed. The
    // reset then keeps one test's tables out of the next, since all of them work on the one global
    // g.
    ~Label_State() {
        platform::Console_Capture(nullptr);
        g.Reset();
    }
};

// Assembles `source` in process (both passes, no output file) and leaves the tables in g.
struct Assembled : Label_State {
    // The process id keeps parallel test processes apart and the counter keeps programs within one
    // process apart, so no two objects share a source file.
    std::filesystem::path path;
    explicit Assembled(const std::string &source) {
        static int counter = 0;
        path = std::filesystem::temp_directory_path() /
               ("kex_label_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) +
                ".asm");
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // whole source is on disk before Parser_Main reads it.
        std::ofstream(path, std::ios::binary) << source;
        // The input name and its flag are filled in directly, in place of a command line.
        g.run.opt.sz_filename_in = path.string();
        g.run.opt.flag_filename_in = true;
        Parser_Main();
    }
    ~Assembled() {
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not end the test run from within a destructor.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

// at() throws for an id beyond the last record, and also for -1, which turns into a huge index. A
// wrong id therefore fails the test instead of reading foreign memory.
const LABEL_STRU &Record(std::int32_t id) {
    return g.run.labels.base0.at(static_cast<std::size_t>(id));
}

// The 32-bit hash is folded by xoring its two halves. For "a" the FNV-1a value is E40C292Ch, and
// E40Ch ^ 292Ch gives CD20h.
TEST(Label_Hash, Folds_Fnv1a_To_Sixteen_Bits) {
    struct Case {
        std::string_view name;
        std::uint32_t bucket;
    };
    const Case cases[] = {
        {"a", 0xCD20},   {"gh", 0x380A}, {"ne", 0x380A},
        {"yvv", 0x380A}, {"Start", 919}, {"start", 25076},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.bucket, Make_Hash(U8(c.name), Size(c.name))) << c.name;
    // Bytes are taken unsigned: a byte above 7Fh must not be sign-extended.
    const std::string high = "\xE9";
    // One round by hand for the single byte: xor into the start value, then multiply modulo 2^32.
    // With sign extension the xor would also flip the upper 24 bits and end in another bucket.
    std::uint32_t h = 2166136261u;
    h = (h ^ 0xE9u) * 16777619u;
    EXPECT_EQ((h >> 16) ^ (h & 0xFFFFu), Make_Hash(U8(high), 1));
}

TEST(Label_Table, Chains_Run_Newest_First_And_All_Names_Are_Found) {
    Label_State s;
    std::uint32_t addr = 0;
    EXPECT_EQ(-1, Check_Label(U8("gh"), 2, addr)) << "empty table";

    EXPECT_EQ(0, Create_Label(U8("gh"), 2, LABEL_TYPE_CODE, 10, 4));
    EXPECT_EQ(1, Create_Label(U8("ne"), 2, LABEL_TYPE_CODE, 20, 4));
    EXPECT_EQ(2, Create_Label(U8("yvv"), 3, LABEL_TYPE_CODE, 30, 4));
    EXPECT_EQ(3, Create_Label(U8("a"), 1, LABEL_TYPE_CODE, 40, 4));

    // count is the index of the last record, not the number of records: four labels give 3, and an
    // empty table has -1.
    EXPECT_EQ(3, g.run.labels.count);
    // The bucket holds the head of the chain and label_next leads to the older record, so 380Ah
    // reads 2, 1, 0 and ends at -1.
    EXPECT_EQ(2, g.run.labels.hash0.Get(0x380A)) << "newest record heads the bucket";
    EXPECT_EQ(1, Record(2).label_next);
    EXPECT_EQ(0, Record(1).label_next);
    EXPECT_EQ(-1, Record(0).label_next);
    EXPECT_EQ(3, g.run.labels.hash0.Get(0xCD20));
    EXPECT_EQ(-1, Record(3).label_next);

    const std::pair<std::string_view, std::uint32_t> lookups[] = {
        {"gh", 10}, {"ne", 20}, {"yvv", 30}, {"a", 40}};
    for (const auto &[name, want] : lookups) {
        // Cleared before each lookup, so that an address left by the previous name cannot pass for
        // this one.
        addr = 0;
        // A hit returns the label's size, here 4, and hands the address back through addr; a miss
        // returns -1.
        EXPECT_EQ(4, Check_Label(U8(name), Size(name), addr)) << name;
        EXPECT_EQ(want, addr) << name;
    }
    // Same bucket, no such name; other bucket, empty; a prefix of a stored name.
    for (std::string_view missing : {"zz", "b", "g", "ghx", "GH"})
        EXPECT_EQ(-1, Check_Label(U8(missing), Size(missing), addr)) << missing;
}

// Create_Label does not look for an existing record of the name; it adds a second one. The lookup
// meets the newer record first, so it yields address 2 and id 1.
TEST(Label_Table, A_Second_Record_Of_A_Name_Shadows_The_First) {
    Label_State s;
    Create_Label(U8("x"), 1, LABEL_TYPE_CODE, 1, 4);
    Create_Label(U8("x"), 1, LABEL_TYPE_CODE, 2, 4);
    std::uint32_t addr = 0;
    std::int32_t id = -1;
    EXPECT_EQ(4, Check_Label(U8("x"), 1, addr, id));
    EXPECT_EQ(2u, addr);
    EXPECT_EQ(1, id);
}

// The size a label gets from its statement (db, dw, anything else) is settled by the
// parser: A_Program_Leaves_Typed_And_Sized_Records below. The table keeps what it is given.
TEST(Label_Table, Keeps_The_Type_And_Size_It_Is_Given) {
    struct Case {
        std::uint32_t type;
        std::uint32_t size;
    };
    const Case cases[] = {
        {LABEL_TYPE_CODE, 4}, {LABEL_TYPE_DATA, 1}, {LABEL_TYPE_DATA, 2}, {LABEL_TYPE_DATA, 4}};
    Label_State s;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "n" + std::to_string(i);
        Create_Label(U8(name), Size(name), cases[i].type, 0, cases[i].size);
        std::uint32_t addr = 0;
        // One call checks two things: the name is found, and the size comes back as it was stored.
        EXPECT_EQ(static_cast<std::int32_t>(cases[i].size), Check_Label(U8(name), Size(name), addr))
            << "type " << cases[i].type;
        EXPECT_EQ(cases[i].type, Record(static_cast<std::int32_t>(i)).label_type);
    }
}

TEST(Label_Table, Names_Of_128_Bytes_Fit_And_Longer_Ones_Are_Refused) {
    Label_State s;
    const std::string full(128, 'q');
    const std::string longer = std::string(128, 'q') + "r";
    Create_Label(U8("keep"), 4, LABEL_TYPE_CODE, 7, 4);
    // "keep" took index 0, so the longest permitted name gets index 1.
    EXPECT_EQ(1, Create_Label(U8(full), Size(full), LABEL_TYPE_CODE, 0x128, 4));
    EXPECT_EQ(128u, Record(1).label_name_len);
    EXPECT_EQ(full, std::string(reinterpret_cast<const char *>(Record(1).label_name),
                                Record(1).label_name_len));

    EXPECT_EQ(-1, Create_Label(U8(longer), Size(longer), LABEL_TYPE_CODE, 0x129, 4));
    EXPECT_EQ(1, g.run.labels.count);
    // The record vector holds count + 1 entries, so count 1 goes with size 2.
    EXPECT_EQ(2u, g.run.labels.base0.size()) << "no record was added or touched";
    EXPECT_EQ("\r\nError:Name too long:" + longer + "\tIn file:,line:[0] ", s.console);

    std::uint32_t addr = 0;
    EXPECT_EQ(4, Check_Label(U8(full), Size(full), addr));
    EXPECT_EQ(0x128u, addr);
    // The refused name begins with the very 128 bytes of the stored one. A lookup that cut the
    // name to the limit would wrongly find the record at 128h.
    EXPECT_EQ(-1, Check_Label(U8(longer), Size(longer), addr));
    EXPECT_EQ(4, Check_Label(U8("keep"), 4, addr));
    EXPECT_EQ(7u, addr);
}

TEST(Label_Table, A_Full_Table_Refuses_Without_Touching_Buckets_Or_Records) {
    Label_State s;
    // Each label's address is its own number, so a later lookup shows which record it found.
    // ASSERT stops at the first wrong index instead of reporting every one after it.
    for (std::int32_t i = 0; i < kTableRecords; ++i) {
        const std::string name = "L" + std::to_string(i);
        ASSERT_EQ(i, Create_Label(U8(name), Size(name), LABEL_TYPE_CODE,
                                  static_cast<std::uint32_t>(i), 4));
    }
    // Copies the head of every bucket, so the table can be compared before and after the refused
    // call.
    auto heads = [] {
        std::vector<std::int32_t> v;
        for (std::uint32_t b = 0; b < kTableBuckets; ++b)
            v.push_back(g.run.labels.hash0.Get(b));
        return v;
    };
    const std::vector<std::int32_t> buckets = heads();
    EXPECT_EQ(-1, Create_Label(U8("gh"), 2, LABEL_TYPE_CODE, 1, 4));
    EXPECT_EQ(kTableRecords - 1, g.run.labels.count);
    EXPECT_EQ(static_cast<std::size_t>(kTableRecords), g.run.labels.base0.size());
    EXPECT_TRUE(buckets == heads());
    EXPECT_EQ("\r\nError:Can not create more labels:gh\tIn file:,line:[0] ", s.console);
    std::uint32_t addr = 0;
    EXPECT_EQ(-1, Check_Label(U8("gh"), 2, addr));
    // The last record, number 131071, is still reachable after the refusal.
    EXPECT_EQ(4, Check_Label(U8("L131071"), 7, addr));
    EXPECT_EQ(131071u, addr);
}

// Without a trace log the table finds names through its index and links the chains
// only when the listing shows them: the listing, the links and the bucket heads are
// then those of a traced table, and every name is found all along.
TEST(Label_Table, An_Untraced_Table_Lists_The_Chains_Of_A_Traced_One) {
    // three names of bucket 0x380A, one of 0xCD20, a name made twice, a hundred others
    std::vector<std::string> names = {"gh", "a", "ne", "x", "yvv", "x"};
    // 7919 shares no factor with 1000, so the hundred remainders are all different: 0, 919, 838
    // and so on. Only x occurs twice in the list.
    for (int i = 0; i < 100; ++i)
        names.push_back("n" + std::to_string(i * 7919 % 1000));
    struct Seen {
        std::string listing;
        std::vector<std::int32_t> next, heads;
    };
    // Both runs use the global g, so each builds its own Label_State and copies what it needs into
    // Seen before that state is destroyed.
    auto run = [&](bool traced) {
        Label_State s;
        if (!traced) {
            // The constructor cleared the table while the trace was still on. Clearing again after
            // Off() is what puts the table into indexed mode, as the check below confirms.
            g.run.ods.Off();
            Clear_Hash_Labels();
        }
        EXPECT_EQ(!traced, g.run.labels.indexed);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string &n = names[i];
            Create_Label(U8(n), Size(n), LABEL_TYPE_CODE, static_cast<std::uint32_t>(i), 4);
            std::uint32_t addr = 0;
            EXPECT_EQ(4, Check_Label(U8(n), Size(n), addr)) << n;
            // The address is the position in names, so the newest record must win: x gives 3 when
            // first made and 5 after the second.
            EXPECT_EQ(i, addr) << n;
        }
        s.console.clear();
        // The listing has to come before the links and heads are read, because an untraced table
        // links its chains only here.
        Print_Labels();
        Seen seen{s.console, {}, {}};
        for (std::int32_t id = 0; id <= g.run.labels.count; ++id)
            seen.next.push_back(Record(id).label_next);
        for (std::uint32_t b = 0; b < kTableBuckets; ++b)
            seen.heads.push_back(g.run.labels.hash0.Get(b));
        // a name made after the listing goes on its chain as before
        Create_Label(U8("ne"), 2, LABEL_TYPE_CODE, 9, 4);
        s.console.clear();
        Print_Labels();
        seen.listing += s.console;
        seen.next.push_back(Record(g.run.labels.count).label_next);
        return seen;
    };
    const Seen traced = run(true);
    const Seen untraced = run(false);
    EXPECT_EQ(untraced.listing, traced.listing);
    EXPECT_TRUE(untraced.next == traced.next);
    EXPECT_TRUE(untraced.heads == traced.heads);
    // Positions in names are record ids: gh 0, ne 2 and yvv 4 share a bucket, so yvv links to 2.
    EXPECT_EQ(2, traced.next[4]) << "yvv follows ne on its chain";
    EXPECT_EQ(3, traced.next[5]) << "the second x follows the first";
    EXPECT_EQ(4, traced.next.back()) << "the last ne follows yvv";
}

TEST(Label_Table, A_Program_Leaves_Typed_And_Sized_Records) {
    Assembled a("code: nop\n"
                "b1 db 1, 2\n"
                "w1 dw 3\n"
                "d1 dd 4\n"
                "i1 mov eax, ebx\n"
                "o1 org 100h\n"
                "after:\n");
    // Seven labels give a last index of 6. ASSERT keeps the loop below from asking for records
    // that were never made.
    ASSERT_EQ(6, g.run.labels.count) << a.console;
    struct Want {
        const char *name;
        std::uint32_t type, size, offset;
    };
    // Offsets add up from the statement sizes: nop 1 byte, db two bytes, dw 2, dd 4 and mov 2, so
    // o1 stands at 11, the position before its org takes effect. The size is that of one element:
    // b1 has 1 although it holds two bytes. Without a colon a label is typed as data, even before
    // mov.
    const Want want[] = {
        {"code", LABEL_TYPE_CODE, 4, 0},      {"b1", LABEL_TYPE_DATA, 1, 1},
        {"w1", LABEL_TYPE_DATA, 2, 3},        {"d1", LABEL_TYPE_DATA, 4, 5},
        {"i1", LABEL_TYPE_DATA, 4, 9},        {"o1", LABEL_TYPE_DATA, 4, 11},
        {"after", LABEL_TYPE_CODE, 4, 0x100},
    };
    for (std::int32_t i = 0; i < 7; ++i) {
        const LABEL_STRU &r = Record(i);
        const Want &w = want[i];
        EXPECT_EQ(w.name,
                  std::string(reinterpret_cast<const char *>(r.label_name), r.label_name_len));
        EXPECT_EQ(w.type, r.label_type) << w.name;
        EXPECT_EQ(w.size, r.label_size) << w.name;
        EXPECT_EQ(w.offset, r.label_offset) << w.name;
        EXPECT_EQ(0u, r.label_segment) << w.name;
    }
}

} // namespace
