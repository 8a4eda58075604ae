// proc, uses, arg, local and endp in whole runs: the reports and the passes that give
// them, pass 2 re-selecting procedures by name, includes inside a procedure, calls
// by name, and the procedure listing.
#include <gtest/gtest.h>

#include <string>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "procedures/in_process.h"

namespace {

using expect::Error;

const char kFile[] = "p.asm";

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

TEST(Proc_Directives, Declarations_Outside_A_Procedure) {
    const Run_Result r = Assemble("uses eax foo\n" // 1
                                  "arg a\n"        // 2
                                  "local b c\n"    // 3
                                  "P proc\n"       // 4
                                  "endp\n"         // 5
                                  "uses ebx\n"     // 6
                                  "local x\n"      // 7
                                  "endp\n");       // 8
    // uses: pass 1 only, before the register test; arg and local: both passes.
    const std::string both = E("ARG outside PROC:", "a", 2) + E("ARG outside PROC:", "b", 3) +
                             E("ARG outside PROC:", "c", 3);
    const std::string pass1 = E("USES outside PROC:", "eax", 1) +
                              E("USES outside PROC:", "foo", 1) + both +
                              E("USES outside PROC:", "ebx", 6) + E("ARG outside PROC:", "x", 7) +
                              E1("Unmached ENDP ?:", 8);
    const std::string pass2 = both + E("ARG outside PROC:", "x", 7) + E1("Unmached ENDP ?:", 8);
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, pass1, pass2), r.console));
    EXPECT_TRUE(r.output_exists);
    EXPECT_EQ(r.output, "");
}

TEST(Proc_Directives, Non_Register_In_Uses_Is_Reported_In_Pass_One) {
    const Run_Result r = Assemble("P proc\nuses ebx foo 12 esi\nnop\nret\nendp\n");
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile,
                                            E("Expecting register here:", "foo", 2) +
                                                E("Expecting register here:", "12", 2),
                                            ""),
                            r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 00 00 00 53 56 90 5E 5B C9 C3"), r.output));
}

TEST(Proc_Directives, Declaration_After_First_Instruction) {
    const Run_Result r = Assemble("P proc\n"   // 1
                                  "uses ebx\n" // 2
                                  "nop\n"      // 3
                                  "uses esi\n" // 4
                                  "arg a b\n"  // 5
                                  "local x\n"  // 6: only the ENTER value changes
                                  "ret\n"      // 7
                                  "endp\n"     // 8
                                  "Q proc\n"   // 9: a new header takes them again
                                  "uses edi\n"
                                  "arg c\n"
                                  "nop\n"
                                  "ret\n"
                                  "endp\n"
                                  "call Q\n");
    const std::string pass1 = E("Declaration after first instruction:", "esi", 4) +
                              E("Declaration after first instruction:", "a", 5) +
                              E("Declaration after first instruction:", "b", 5);
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, pass1, ""), r.console));
    // P: ENTER 4 (the late local), ebx only, plain RET. Q at 9, the call at 0x14.
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 04 00 00 53 90 5B C9 C3"
                                     " C8 00 00 00 57 90 5F C9 C2 04 00"
                                     " E8 F0 FF FF FF"),
                            r.output));
}

TEST(Proc_Directives, Declaration_After_First_Instruction_Past_A_Stray_Ends) {
    // ends leaves the body's mode, not the procedure: a later uses would still grow the
    // epilogue that pass 1 has placed already.
    const Run_Result r = Assemble("P proc\n"   // 1
                                  "uses ebx\n" // 2
                                  "nop\n"      // 3
                                  "ret\n"      // 4
                                  "ends\n"     // 5
                                  "uses esi\n" // 6
                                  "endp\n");
    const std::string ends = E1("Unmached ENDS ?:", 5);
    EXPECT_TRUE(Bytes_Equal(
        expect::Console(kFile, ends + E("Declaration after first instruction:", "esi", 6), ends),
        r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 00 00 00 53 90 5B C9 C3"), r.output));
}

// A proc without a name (alone, after a call's operand, after junk) opens no procedure:
// the open one stays current with the code it has placed, so a uses or arg after it is
// late there, said in pass 1, and both passes place the same bytes. Before its first
// instruction the open procedure still takes them.
TEST(Proc_Directives, A_Proc_Without_A_Name_Keeps_The_Open_Procedure) {
    struct Case {
        const char *source, *pass1, *pass2, *bytes;
    };
    const Case cases[] = {
        {"Sum proc\nret\nproc\nuses edi\nnop\nret\n", "edi", "",
         "C8 00 00 00 C9 C3 C8 00 00 00 90 C9 C3"},
        {"Sum proc\nret\nproc\narg a\nret\n", "a", "", "C8 00 00 00 C9 C3 C8 00 00 00 C9 C3"},
        {"work proc\nret\ncall work proc\nuses ebx\nret\n", "ebx", "",
         "C8 00 00 00 C9 C3 E8 F5 FF FF FF C8 00 00 00 C9 C3"},
        {"P proc\nret\nP \xD8\xD8 proc\nuses eax\nret\n", "eax", "P",
         "C8 00 00 00 C9 C3 C8 00 00 00 C9 C3"},
        {"P proc\nuses ebx\nproc\nuses esi\nret\n", "", "", "C8 00 00 00 53 56 5E 5B C9 C3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const Run_Result r = Assemble(c.source);
        const std::string junk = *c.pass2 != 0 ? E("Unknown Instruction:", c.pass2, 3) : "";
        const std::string late =
            *c.pass1 != 0 ? E("Declaration after first instruction:", c.pass1, 4) : "";
        EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, junk + late, junk), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
    }
}

TEST(Proc_Directives, Name_Too_Long_Leaves_No_Procedure) {
    const std::string name(129, 'n');
    const Run_Result r = Assemble(name + " proc\n"    // 1
                                         "uses eax\n" // 2
                                         "nop\n"      // 3
                                         "ret\n"      // 4: no current procedure: no byte
                                         "endp\n");   // 5
    const std::string pass1 = E("Name too long:", name, 1) + E("USES outside PROC:", "eax", 2) +
                              E1("Unmached ENDP ?:", 5);
    const std::string pass2 = E("Pass dependant error ?:", name, 1) + E1("Unmached ENDP ?:", 5);
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, pass1, pass2, "", ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90"), r.output));
}

TEST(Proc_Directives, A_128_Byte_Name_Is_Kept_Whole) {
    const std::string name(128, 'q');
    const Run_Result r =
        Assemble("nop\n" + name + " proc\nnop\nret\nendp\ncall " + name + "\n", {"-show_procs"});
    const std::string listing = "\r\nPrinting PROCs:\r\n-----------------------------\r\n[0]" +
                                name + "\tAddr:1\r\n-----------------------------\r\n";
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, "", "", listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 C8 00 00 00 90 C9 C3 E8 F4 FF FF FF"), r.output));
}

// Two procedures of one name: pass 1 makes two records, pass 2 selects the newer one at
// both definitions, so the first body is built from the second's declarations.
TEST(Proc_Directives, Same_Name_Twice_Pass_Two_Selects_The_Newer) {
    const Run_Result r = Assemble("call P\n" // 0: forward: the newer P (at 0x0E)
                                  "P proc\n" // 5
                                  "uses ebx\n"
                                  "nop\n"
                                  "ret\n"
                                  "endp\n"
                                  "P proc\n" // 0x0E in pass 1
                                  "uses esi\n"
                                  "nop\n"
                                  "ret\n"
                                  "endp\n"
                                  "call P\n", // 0x17: backward, the newer P
                                  {"-show_procs"});
    const std::string listing = "\r\nPrinting PROCs:\r\n-----------------------------"
                                "\r\n[0]P\tAddr:5\r\n[1]P\tAddr:14"
                                "\r\n-----------------------------\r\n";
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, "", "", listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("E8 09 00 00 00"
                                     " C8 00 00 00 56 90 5E C9 C3"
                                     " C8 00 00 00 56 90 5E C9 C3"
                                     " E8 F2 FF FF FF"),
                            r.output));
}

// The included file starts at top level: its ret is a plain return and no prologue is
// generated; after it the including file is at top level too.
TEST(Proc_Directives, Include_Inside_A_Procedure_Starts_At_Top_Level) {
    const Run_Result r = Assemble("P proc\n"          // 1
                                  "uses ebx\n"        // 2
                                  "include inc.asm\n" // 3
                                  "nop\n"             // 4: no prologue
                                  "ret\n"             // 5: C3
                                  "uses esi\n"        // 6: outside a procedure now
                                  "endp\n",           // 7
                                  {}, {{"inc.asm", "nop\nret\nuses ecx\n"}});
    const std::string pass1 = Error("USES outside PROC:", "ecx", "inc.asm", 3) +
                              E("USES outside PROC:", "esi", 6) + E1("Unmached ENDP ?:", 7);
    const std::string pass2 = E1("Unmached ENDP ?:", 7);
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, pass1, pass2), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 C3 90 C3"), r.output));
}

TEST(Proc_Directives, Call_Reaches_Procedures_By_Name) {
    const Run_Result r = Assemble("Back proc\n" // 0
                                  "nop\n"
                                  "ret\n"
                                  "endp\n"
                                  "call Back\n" // 7: backward
                                  "call Fwd\n"  // 0x0C: forward, dummy in pass 1
                                  "Fwd proc\n"  // 0x11
                                  "arg a\n"
                                  "call Back\n" // 0x15, after the prologue
                                  "ret\n"
                                  "endp\n"
                                  "Both:\n" // 0x1E: a label and a procedure: the label wins
                                  "nop\n"
                                  "Both proc\n" // 0x1F
                                  "ret\n"
                                  "endp\n"
                                  "call Both\n"); // 0x25
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same(kFile, ""), r.console));
    const std::string bytes = From_Hex("C8 00 00 00 90 C9 C3"
                                       " E8 F4 FF FF FF"
                                       " E8 00 00 00 00"
                                       " C8 00 00 00 E8 E6 FF FF FF C9 C2 04 00"
                                       " 90"
                                       " C8 00 00 00 C9 C3"
                                       " E8 F4 FF FF FF");
    EXPECT_TRUE(Bytes_Equal(bytes, r.output));
    KEX_REQUIRE_OBJDUMP();
    const std::vector<std::string> listing = {
        "enter 0x0,0x0", "nop",           "leave",    "ret",   "call 0x0",
        "call 0x11",     "enter 0x0,0x0", "call 0x0", "leave", "ret 0x4",
        "nop",           "enter 0x0,0x0", "leave",    "ret",   "call 0x1e"};
    EXPECT_EQ(listing, Objdump_Intel(r.output));
}

TEST(Proc_Directives, Listing_Shows_Each_Procedure_At_Its_Proc_Line) {
    const Run_Result r = Assemble("db 1, 2\n"
                                  "First proc\nuses ebx\nnop\nret\nendp\n"
                                  "org 1000h\n"
                                  "Second proc\nret\nendp\n"
                                  "Empty proc\nendp\n",
                                  {"-show_procs"});
    const std::string listing = "\r\nPrinting PROCs:\r\n-----------------------------"
                                "\r\n[0]First\tAddr:2"
                                "\r\n[1]Second\tAddr:4096"
                                "\r\n[2]Empty\tAddr:4102"
                                "\r\n-----------------------------\r\n";
    EXPECT_TRUE(Bytes_Equal(expect::Console(kFile, "", "", listing, listing), r.console));
    EXPECT_EQ(r.output.size(), 4102u);
}

TEST(Proc_Directives, No_Procedures_No_Listing) {
    const Run_Result r = Assemble("nop\n", {"-show_procs", "-show_strucs"});
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same(kFile, ""), r.console));
}

// A whole run in process: 131,072 procedures fill the table, the next one is refused,
// and pass 2 cannot find it again.
TEST(Proc_Directives, Full_Procedure_Table_In_A_Run) {
    std::string source;
    for (int i = 0; i < 131072; ++i)
        source += "p" + std::to_string(i) + " proc\nendp\n";
    source += "late proc\nuses eax\narg a\nret\nendp\n";
    proc_expect::In_Process_Run run(source);
    const std::string file = run.File();
    const int line = 2 * 131072 + 1;
    const std::string pass1 = Error("Can not create more procedures:", "late", file, line) +
                              Error("USES outside PROC:", "eax", file, line + 1) +
                              Error("ARG outside PROC:", "a", file, line + 2) +
                              Error("Unmached ENDP ?:", "", file, line + 4);
    const std::string pass2 = Error("Pass dependant error ?:", "late", file, line) +
                              Error("ARG outside PROC:", "a", file, line + 2) +
                              Error("Unmached ENDP ?:", "", file, line + 4);
    EXPECT_TRUE(Bytes_Equal(run.Passes(pass1, pass2), run.console));
    EXPECT_EQ(g.pass.out_crt, 0u); // the ret of the refused procedure emits nothing
    EXPECT_EQ(g.run.procs.count, 131071);
}

} // namespace
