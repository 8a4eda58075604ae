// Labels through the real binary: the -show_labels listing, the lookup trace, the
// table's capacity, name lengths, case, and the label errors of each pass.
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

using expect::Console;
using expect::Error;
using expect::Label_Listing;

std::string Records(const std::vector<std::string> &parts) {
    std::string s;
    for (const auto &p : parts)
        s += p;
    return s;
}
std::string Msg(const std::string &text) {
    return "\r\n" + text + std::string(1, '\0');
}
std::string Inl(const std::string &text) {
    return text + std::string(1, '\0');
}
std::string Dec(long v) {
    return "dec=" + std::to_string(v) + " ";
}
std::string Hexa(const std::string &h) {
    return "hexa=" + h + " ";
}

TEST(Label_Listing, Shows_Records_In_Creation_Order_After_Each_Pass) {
    // gh and ne share a bucket: ne's Next is gh's index. An address of 2^31 or more
    // is listed signed (top's reservation stays in the image: disp takes the file
    // position back to 0).
    const std::string src = "gh: nop\n"
                            "ne db 1\n"
                            "org 80000000h\n"
                            "high:\n"
                            "org 0FFFFFFFEh\n"
                            "disp 0FFFFFFFEh\n"
                            "top dw ?\n"
                            "org 2\n";
    const std::string listing = Label_Listing({
        "[0]gh\tAddr:0\tNext:-1",
        "[1]ne\tAddr:1\tNext:0",
        "[2]high\tAddr:-2147483648\tNext:-1",
        "[3]top\tAddr:-2\tNext:-1",
    });
    Run_Result r = Run_Kex({"-show_labels", "l.asm", "out.bin"}, {{"l.asm", src}});
    EXPECT_TRUE(Bytes_Equal(Console("l.asm", "", "", listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 01"), r.output));
}

TEST(Label_Listing, Is_Empty_Without_Labels_And_Absent_Without_The_Option) {
    Run_Result none = Run_Kex({"-show_labels", "l.asm", "out.bin"}, {{"l.asm", "nop\n"}});
    EXPECT_TRUE(Bytes_Equal(Console("l.asm", "", ""), none.console));
    EXPECT_NE(std::string::npos, none.ods.find(Msg("+++Print Lables")));

    Run_Result quiet = Run_Kex({"l.asm", "out.bin"}, {{"l.asm", "x: nop\n"}});
    EXPECT_TRUE(Bytes_Equal(Console("l.asm", "", ""), quiet.console));
    EXPECT_EQ(std::string::npos, quiet.ods.find("+++Print Lables"));
}

TEST(Label_Trace, Records_Every_Step_Of_Create_And_Check) {
    // gh, ne and yvv all hash to 380Ah; a lands in an empty bucket of a non-empty table.
    const std::string src = "gh:\nne:\nyvv:\njmp gh\njmp a\n";
    Run_Result r = Run_Kex({"t.asm", "out.bin"}, {{"t.asm", src}});

    const std::string first = Records({
        Msg("+++Check Label Hash"),
        Inl("gh"),
        Dec(2),
        Msg("+++Create Label"),
        Hexa("380a"),
        Msg("Add on empty hash"),
    });
    const std::string second = Records({
        Msg("+++Check Label Hash"),
        Inl("ne"),
        Dec(2),
        Hexa("380a"),
        Msg("Label:ID at hash:"),
        Dec(0),
        Msg("Hash Hit"),
        Msg("ID tested:"),
        Dec(0),
        Msg("Label Length is Equal"),
        Msg("Char not match"),
        Msg("+++Create Label"),
        Hexa("380a"),
        Msg("Add collission hash"),
    });
    // yvv passes ne and gh: lengths differ, so no further record for either.
    const std::string third = Records({
        Msg("+++Check Label Hash"),
        Inl("yvv"),
        Dec(3),
        Hexa("380a"),
        Msg("Label:ID at hash:"),
        Dec(1),
        Msg("Hash Hit"),
        Msg("ID tested:"),
        Dec(1),
        Msg("ID tested:"),
        Dec(0),
        Msg("+++Create Label"),
        Hexa("380a"),
        Msg("Add collission hash"),
    });
    const std::string found = Records({
        Msg("+++Check Label Hash"),
        Inl("gh"),
        Dec(2),
        Hexa("380a"),
        Msg("Label:ID at hash:"),
        Dec(2),
        Msg("Hash Hit"),
        Msg("ID tested:"),
        Dec(2),
        Msg("ID tested:"),
        Dec(1),
        Msg("Label Length is Equal"),
        Msg("Char not match"),
        Msg("ID tested:"),
        Dec(0),
        Msg("Label Length is Equal"),
        Msg("Label Found"),
        Msg("Jump Displacement:"),
        Dec(-5),
    });
    const std::string empty_bucket = Records({
        Msg("+++Check Label Hash"),
        Inl("a"),
        Dec(1),
        Hexa("cd20"),
        Msg("Label:ID at hash:"),
        Dec(-1),
        Msg("Label Not found, empty hash"),
    });
    std::size_t at = 0;
    for (const std::string *part : {&first, &second, &third, &found, &empty_bucket}) {
        const std::size_t pos = r.ods.find(*part, at);
        ASSERT_NE(std::string::npos, pos) << "missing in order:\n" << Escape_Bytes(*part);
        at = pos + part->size();
    }
    EXPECT_NE(std::string::npos, r.ods.find(Msg("+++Clear Hash Labels")));
    // Pass 2 looks the colon labels up again and creates nothing.
    EXPECT_EQ(3u, [&] {
        std::size_t n = 0;
        for (std::size_t p = r.ods.find("+++Create Label"); p != std::string::npos;
             p = r.ods.find("+++Create Label", p + 1))
            ++n;
        return n;
    }());
    EXPECT_EQ(From_Hex("E9 FB FF FF FF"), r.output.substr(0, 5));
}

TEST(Label_Capacity, Takes_131072_Labels_And_Refuses_The_Next) {
    std::string src;
    for (int i = 0; i < 131072; ++i)
        src += "L" + std::to_string(i) + ":\n";
    src += "over:\njmp L131071\njmp L0\njmp over\n";
    // (without the trace log the names are found through the side index, which must hold
    // the last record's number too)
    for (const bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "-no_trace");
        std::vector<std::string> args = {"cap.asm", "out.bin"};
        if (!traced) args.insert(args.begin(), "-no_trace");
        Run_Result r = Run_Kex(args, {{"cap.asm", src}});
        const std::string p1 = Error("Can not create more labels:", "over", "cap.asm", 131073);
        const std::string p2 = Error("Label should exist:", "over", "cap.asm", 131073) +
                               Error("Label undefined:", "over", "cap.asm", 131076);
        EXPECT_TRUE(Bytes_Equal(Console("cap.asm", p1, p2), r.console));
        EXPECT_EQ(2, r.exit_code);
        // Both labels are at 0; the jumps sit at 0 and 5; the jump to the refused name
        // keeps pass 1's placeholder.
        EXPECT_TRUE(
            Bytes_Equal(From_Hex("E9 FB FF FF FF  E9 F6 FF FF FF  E9 00 00 00 00"), r.output));
    }
}

TEST(Label_Names, A_128_Byte_Name_Is_Kept_Whole_And_A_Longer_One_Refused) {
    const std::string full(128, 'n');
    const std::string longer = std::string(127, 'n') + "mm";
    const std::string src = "nop\n" + full + ":\njmp " + full + "\n" + longer + ":\njmp " + longer +
                            "\n" + longer + " db 1\n";
    Run_Result r = Run_Kex({"-show_labels", "n.asm", "out.bin"}, {{"n.asm", src}});
    const std::string listing = Label_Listing({"[0]" + full + "\tAddr:1\tNext:-1"});
    const std::string p1 =
        Error("Name too long:", longer, "n.asm", 4) + Error("Name too long:", longer, "n.asm", 6);
    const std::string p2 = Error("Label should exist:", longer, "n.asm", 4) +
                           Error("Label undefined:", longer, "n.asm", 5);
    EXPECT_TRUE(Bytes_Equal(Console("n.asm", p1, p2, listing, listing), r.console));
    // nop, jmp to 1 from 1, pass 1's placeholder jmp for the refused name, db 1.
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 E9 FB FF FF FF E9 00 00 00 00 01"), r.output));
}

TEST(Label_Names, Are_Case_Sensitive) {
    KEX_REQUIRE_OBJDUMP();
    const std::string src = "Start: nop\nstart: nop\nSTART: jmp Start\njmp start\njmp START\n";
    Run_Result r = Run_Kex({"-show_labels", "c.asm", "out.bin"}, {{"c.asm", src}});
    const std::string listing = Label_Listing({
        "[0]Start\tAddr:0\tNext:-1",
        "[1]start\tAddr:1\tNext:-1",
        "[2]START\tAddr:2\tNext:-1",
    });
    EXPECT_TRUE(Bytes_Equal(Console("c.asm", "", "", listing, listing), r.console));
    EXPECT_EQ((std::vector<std::string>{"nop", "nop", "jmp 0x0", "jmp 0x1", "jmp 0x2"}),
              Objdump_Intel(r.output));
}

TEST(Label_Errors, Are_Reported_In_The_Passes_They_Belong_To) {
    // A second definition (colon or look-ahead) is refused in pass 1 only and keeps the
    // first address; a lone colon is an empty label in both passes.
    const std::string src = "x: nop\n"
                            "x: nop\n"
                            "x db 2\n"
                            ":\n"
                            "jmp x\n";
    Run_Result r = Run_Kex({"-show_labels", "e.asm", "out.bin"}, {{"e.asm", src}});
    const std::string empty = Error("Empty label:", "", "e.asm", 4);
    const std::string p1 = Error("Label already defined:", "x", "e.asm", 2) +
                           Error("Label already defined:", "x", "e.asm", 3) + empty;
    const std::string listing = Label_Listing({"[0]x\tAddr:0\tNext:-1"});
    EXPECT_TRUE(Bytes_Equal(Console("e.asm", p1, empty, listing, listing), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 90 02 E9 F8 FF FF FF"), r.output));
}

TEST(Label_Definitions, A_Colon_Label_Before_An_Instruction_Takes_Its_Address) {
    // A keyword written with a colon is a label; a label and its statement share a line.
    const std::string src = "db 1\nnop: call nop\nret: jmp ret\n";
    Run_Result r = Run_Kex({"k.asm", "out.bin"}, {{"k.asm", src}});
    EXPECT_TRUE(Bytes_Equal(Console("k.asm", "", ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("01 E8 FB FF FF FF E9 FB FF FF FF"), r.output));
}

TEST(Label_Lookup, Without_A_Trace_Log_Finds_What_The_Chains_Find) {
    // Without a trace log names are found through a side index instead of the bucket
    // chains: the same records must be found, also for names that share a bucket (gh,
    // ne), a name defined twice, a procedure name defined twice (the newer record), a
    // name defined further down, one defined nowhere, and more names than the index
    // first has room for.
    std::string src = "gh: nop\nne db 1\ngh: nop\njmp ne2\nmov eax, [ne]\ncall nowhere\n"
                      "f proc\nret\nf endp\nf proc\nuses ebx\nret\nf endp\ncall f\n";
    for (int i = 0; i < 3000; ++i)
        src += "L" + std::to_string(i) + ": jmp L" + std::to_string(2999 - i) + "\n";
    src += "ne2: jmp gh\n";
    const std::vector<std::string> args = {"-show_labels", "-show_procs", "s.asm", "out.bin"};
    Run_Result traced = Run_Kex(args, {{"s.asm", src}});
    std::vector<std::string> untraced_args = args;
    untraced_args.insert(untraced_args.begin(), "-no_trace");
    Run_Result untraced = Run_Kex(untraced_args, {{"s.asm", src}});
    EXPECT_EQ(traced.exit_code, untraced.exit_code);
    EXPECT_TRUE(Bytes_Equal(traced.console, untraced.console));
    EXPECT_TRUE(Bytes_Equal(traced.output, untraced.output));
    EXPECT_NE(std::string::npos, traced.console.find("Label already defined:gh"));
}

} // namespace
