// struc and ends in whole runs: the data of a structure lands in the image, members
// are recorded in pass 1, the reports come in the passes they belong to, and the
// structure listing.
#include <gtest/gtest.h>

#include <string>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "procedures/in_process.h"

namespace {

using expect::Error;
using proc_expect::In_Process_Run;

const char kFile[] = "s.asm";

Run_Result Assemble(const std::string &source, const std::vector<std::string> &options = {},
                    const File_List &more = {}) {
    return Run_Kex_Source(kFile, source, options, more);
}

std::string E(const char *msg, const std::string &token, int line) {
    return Error(msg, token, kFile, line);
}
std::string E1(const char *msg, int line) {
    return Error(msg, "", kFile, line);
}

TEST(Structure_Directives, Reserved_Members_Take_Their_Room) {
    const std::string source = "Point struc\nx dd ?\ny dd ?\nflag db ?\nends\nnop\n";
    const Run_Result r = Assemble(source, {"-show_strucs"});
    const std::string listing = expect::Stru_Listing("\r\n[0]Point\tAddr:0");
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, "", "", listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("00 00 00 00 00 00 00 00 00 90"), r.output));

    In_Process_Run run(source);
    EXPECT_EQ(g.run.strus.count, 0);
    EXPECT_EQ(g.run.smems.count, 1); // x and y; flag (db) is no member
    EXPECT_EQ(g.run.labels.count, -1);
    EXPECT_EQ(g.pass.out_crt, 10u);
    EXPECT_EQ(g.pass.addr_crt, 10u);
}

TEST(Structure_Directives, Member_Values_Land_Where_The_Structure_Stands) {
    const Run_Result r = Assemble("db 1\nS struc\nx dd 5\ny dw 6\nz db 7\nends\ndb 8\n");
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same(kFile, ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("01 05 00 00 00 06 00 07 08"), r.output));
}

TEST(Structure_Directives, Second_Structure_Of_One_Name) {
    const std::string source = "S struc\n" // 1
                               "a dd 1\n"  // 2
                               "ends\n"    // 3
                               "S struc\n" // 4
                               "b dd 2\n"  // 5
                               "ends\n"    // 6: nothing is open in pass 1
                               "ends\n";   // 7
    const Run_Result r = Assemble(source, {"-show_strucs"});
    const std::string pass1 = E("Structure already defined:", "S", 4) + E1("Unmached ENDS ?:", 6) +
                              E1("Unmached ENDS ?:", 7);
    const std::string pass2 = E1("Unmached ENDS ?:", 7);
    const std::string listing = expect::Stru_Listing("\r\n[0]S\tAddr:0");
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, pass1, pass2, listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("01 00 00 00 02 00 00 00"), r.output));

    In_Process_Run run(source);
    EXPECT_EQ(g.run.strus.count, 0);
    EXPECT_EQ(g.run.smems.count, 1); // the second body's member is recorded too
}

TEST(Structure_Directives, Words_After_Struc_Are_Ignored) {
    const Run_Result r = Assemble("S struc foo 12 bar\nends\n");
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same(kFile, ""), r.console));
    EXPECT_EQ(r.output, "");
}

// ends and endp end their statement: a word after them on the line starts a new one.
TEST(Structure_Directives, A_Word_After_Ends_Or_Endp_Starts_A_Statement) {
    const Run_Result r = Assemble("S struc\nends nop\nP proc\nret\nendp nop\n");
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same(kFile, ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 C8 00 00 00 C9 C3 90"), r.output));
}

// Inside a structure only a name before dd is recorded (as a member); a colon label
// is an ordinary label; after ends a name before dd is a label again.
TEST(Structure_Directives, What_Names_Become_Inside_And_After) {
    const std::string source = "S struc\n"
                               "m dd 1\n"
                               "w dw 2\n"
                               "b db 3\n"
                               "inner: db 4\n"
                               "ends\n"
                               "after dd 5\n";
    const Run_Result r = Assemble(source, {"-show_labels"});
    const std::string listing = "\r\nPrinting Labels:\r\n----------------------------------"
                                "\r\n[0]inner\tAddr:7\tNext:-1"
                                "\r\n[1]after\tAddr:8\tNext:-1"
                                "\r\n----------------------------------\r\n";
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, "", "", listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("01 00 00 00 02 00 03 04 05 00 00 00"), r.output));

    In_Process_Run run(source);
    EXPECT_EQ(g.run.smems.count, 0); // m alone
    ASSERT_EQ(g.run.labels.count, 1);
    EXPECT_EQ(g.run.labels.base0.at(1).label_size, 4u);
    EXPECT_EQ(g.run.labels.base0.at(1).label_type, 0u); // a data label
}

TEST(Structure_Directives, Ends_With_Nothing_Open) {
    const Run_Result r = Assemble("nop\nends\nS struc\nends\nends\n");
    const std::string both = E1("Unmached ENDS ?:", 2) + E1("Unmached ENDS ?:", 5);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same(kFile, both), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90"), r.output));
}

TEST(Structure_Directives, Struc_Without_A_Name_Opens_Nothing) {
    const Run_Result r = Assemble("struc\nx dd 1\nends\n");
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same(kFile, E1("Unmached ENDS ?:", 3)), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("01 00 00 00"), r.output));
}

// Structures do not nest: the inner one becomes current and the first ends closes both.
TEST(Structure_Directives, Nested_Struc_First_Ends_Closes_Both) {
    const Run_Result r = Assemble("A struc\nB struc\nx dd 1\nends\nends\n", {"-show_strucs"});
    const std::string listing = expect::Stru_Listing("\r\n[0]A\tAddr:0\r\n[1]B\tAddr:0");
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, E1("Unmached ENDS ?:", 5),
                                            E1("Unmached ENDS ?:", 5), listing, listing),
                            r.console));
}

// proc and endp leave the structure's mode but not its record: the later ends closes it
// without a report.
TEST(Structure_Directives, Procedure_Inside_A_Structure) {
    const Run_Result r = Assemble("S struc\nP proc\nnop\nret\nendp\nends\n", {"-show_procs"});
    const std::string listing = expect::Proc_Listing("\r\n[0]P\tAddr:0");
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, "", "", listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 00 00 00 90 C9 C3"), r.output));
}

// The included file starts at top level: a name before dd there is a label, and the
// structure is no longer open afterwards.
TEST(Structure_Directives, Include_Inside_A_Structure_Starts_At_Top_Level) {
    const Run_Result r =
        Assemble("S struc\ninclude i.asm\nends\n", {"-show_labels"}, {{"i.asm", "m dd 7\n"}});
    const std::string listing = "\r\nPrinting Labels:\r\n----------------------------------"
                                "\r\n[0]m\tAddr:0\tNext:-1"
                                "\r\n----------------------------------\r\n";
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, E1("Unmached ENDS ?:", 3),
                                            E1("Unmached ENDS ?:", 3), listing, listing),
                            r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("07 00 00 00"), r.output));
}

TEST(Structure_Directives, Name_Too_Long_Is_Not_Found_In_Pass_Two) {
    const std::string name(129, 's');
    const Run_Result r = Assemble(name + " struc\nm dd 1\nends\n");
    const std::string pass1 = E("Name too long:", name, 1) + E1("Unmached ENDS ?:", 3);
    const std::string pass2 = E("Pass dependant error ?:", name, 1) + E1("Unmached ENDS ?:", 3);
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, pass1, pass2), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("01 00 00 00"), r.output));
}

TEST(Structure_Directives, Full_Structure_Table_In_A_Run) {
    std::string source;
    for (int i = 0; i < 131072; ++i)
        source += "s" + std::to_string(i) + " struc\nends\n";
    source += "late struc\nm dd 1\nends\n";
    In_Process_Run run(source);
    const std::string file = run.File();
    const int line = 2 * 131072 + 1;
    const std::string pass1 = Error("Can not create more structures:", "late", file, line) +
                              Error("Unmached ENDS ?:", "", file, line + 2);
    const std::string pass2 = Error("Pass dependant error ?:", "late", file, line) +
                              Error("Unmached ENDS ?:", "", file, line + 2);
    EXPECT_TRUE(Bytes_Equal(run.Passes(pass1, pass2), run.console));
    EXPECT_EQ(g.run.strus.count, 131071);
    EXPECT_EQ(g.run.smems.count, 0); // the member of the refused structure is recorded
    EXPECT_EQ(g.pass.out_crt, 4u);
}

TEST(Structure_Directives, Full_Member_Table_In_A_Run) {
    std::string source = "S struc\n";
    for (int i = 0; i < 131072; ++i)
        source += "m" + std::to_string(i) + " dd ?\n";
    source += "late dd 1\nends\n";
    In_Process_Run run(source);
    const std::string pass1 =
        Error("Can NOT create more structure members:", "late", run.File(), 131072 + 2);
    EXPECT_TRUE(Bytes_Equal(run.Passes(pass1, ""), run.console));
    EXPECT_EQ(g.run.smems.count, 131071);
    EXPECT_EQ(g.pass.out_crt, 4u * 131073u);
}

} // namespace
