// A full table, for each of the four tables built on the one table mechanism: the
// record after the last one is refused with the table's own report and trace, and
// nothing of the table changes. (Filling one table record by record, with its buckets
// and lookups afterwards: Label_Table.A_Full_Table_Refuses_Without_Touching_Buckets_Or_Records;
// what the statements then do: the Full_*_In_A_Run tests.)
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "assembler_state.h"
#include "labels/labels.h"
#include "parser/test_support.h"
#include "procedures/in_process.h"
#include "procedures/procedures.h"
#include "structures/structures.h"

namespace {

using kex_test::Fresh_State;
using kex_test::Inl;
using kex_test::Msg;
using kex_test::U8;

template <class Rec> void Fill_To_The_Limit(Symbol_Table<Rec> &t) {
    t.count = kTableRecords - 1; // as after the last record the table can hold
}

TEST(Full_Table, Each_Table_Refuses_The_Next_Record_With_Its_Own_Report) {
    struct Case {
        const char *table;
        std::function<void()> fill;
        std::function<std::int32_t()> create;
        std::function<std::int32_t()> count;
        std::string report;
        std::string trace;
    };
    const std::vector<Case> cases = {
        {"labels", [] { Fill_To_The_Limit(g.run.labels); },
         [] { return Create_Label(U8("late"), 4, LABEL_TYPE_CODE, 7, 4); },
         [] { return g.run.labels.count; },
         "Can not create more labels:", Msg("+++Create Label") + Msg("+++Print Error")},
        {"procedures", [] { Fill_To_The_Limit(g.run.procs); },
         [] { return Create_Proc(U8("late"), 4, 7); }, [] { return g.run.procs.count; },
         "Can not create more procedures:",
         Msg("+++Create PROC") + Inl("late") + Msg("+++Print Error")},
        {"structures", [] { Fill_To_The_Limit(g.run.strus); },
         [] { return Create_Structure(U8("late"), 4, 7); }, [] { return g.run.strus.count; },
         "Can not create more structures:",
         Msg("+++Create Structure") + Inl("late") + Msg("+++Print Error")},
        {"members", [] { Fill_To_The_Limit(g.run.smems); },
         [] { return Create_Stru_Member(U8("late"), 4); }, [] { return g.run.smems.count; },
         "Can NOT create more structure members:",
         Msg("+++Create Structure Member") + Inl("late") + Msg("+++Print Error")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table);
        Fresh_State s;
        c.fill();
        g.pass.proc_crt = g.pass.stru_crt = g.pass.smem_crt = -1;
        s.Take_Trace();
        EXPECT_EQ(-1, c.create());
        EXPECT_EQ(kTableRecords - 1, c.count());
        EXPECT_EQ(-1, g.pass.proc_crt) << "no record became the current one";
        EXPECT_EQ(-1, g.pass.stru_crt);
        EXPECT_EQ(-1, g.pass.smem_crt);
        EXPECT_TRUE(g.run.labels.base0.empty() && g.run.procs.base0.empty() &&
                    g.run.strus.base0.empty() && g.run.smems.base0.empty())
            << "no record was added";
        EXPECT_EQ("\r\nError:" + c.report + "late\tIn file:t.asm,line:[3] ", s.console);
        EXPECT_EQ(c.trace, s.Take_Trace());
    }
}

TEST(Full_Table, A_Fresh_Assembly_In_The_Same_Process_Starts_With_Empty_Tables) {
    {
        Fresh_State s;
        Fill_To_The_Limit(g.run.labels);
        Fill_To_The_Limit(g.run.procs);
        Fill_To_The_Limit(g.run.strus);
        Fill_To_The_Limit(g.run.smems);
    }
    proc_expect::In_Process_Run run("a: nop\np proc\nendp\ns struc\nm dd 1\nends\n");
    EXPECT_EQ(0, g.run.labels.count) << run.console;
    EXPECT_EQ(0, g.run.procs.count);
    EXPECT_EQ(0, g.run.strus.count);
    EXPECT_EQ(0, g.run.smems.count);
}

} // namespace
