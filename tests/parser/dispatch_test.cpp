// Statement dispatch through whole runs of the assembler: words, bracketed tokens and
// strings in every parse mode, the start of a statement (colon labels, keywords, the
// keyword look-ahead), include, and the bytes that result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

using expect::Console;
using expect::kBanner;
using expect::kTiming;

// One error report as the reporter prints it.
std::string Report(const std::string &msg_and_token, const std::string &file, int line) {
    return "\r\nError:" + msg_and_token + "\tIn file:" + file + ",line:[" + std::to_string(line) +
           "] ";
}

struct Run_Case {
    std::string source;  // a.asm
    std::string reports; // what each pass prints (the same in both)
    std::string bytes;   // out.bin, in hex
};

void Expect_Run(const Run_Case &c, const File_List &more_files = {}) {
    SCOPED_TRACE(c.source);
    File_List files = {{"a.asm", c.source}};
    files.insert(files.end(), more_files.begin(), more_files.end());
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, files);
    EXPECT_EQ(r.exit_code, c.reports.empty() ? 0 : 2); // 2: written, with reports
    EXPECT_TRUE(Bytes_Equal(Console("a.asm", c.reports, c.reports), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
}

TEST(Dispatch_Brackets, Are_Refused_In_Every_Mode_That_Takes_None) {
    const std::vector<std::string> lines = {
        "include [x]", "db [x]",   "dw [x]",  "dd [x]",    "org [x]",   "disp [x]",
        "retn [x]",    "uses [x]", "arg [x]", "local [x]", "struc [x]",
    };
    Expect_Run({"[x]\n", Report("Orphan barackets here:[x]", "a.asm", 1), ""});
    Expect_Run({"nop [ eax ]\n", Report("Orphan barackets here:[ eax ]", "a.asm", 1), "90"});
    for (const auto &line : lines)
        Expect_Run({"\n" + line + "\n", Report("Unknown Mode or Menmonic:[x]", "a.asm", 2), ""});
}

TEST(Dispatch_Brackets, Leave_The_Mode_As_It_Was) {
    // The operand handler still takes the next word of the statement (no "Unknown
    // Instruction:" for it); an instruction then places nothing: an operand was reported.
    Expect_Run({"org [eax] 2\n", Report("Unknown Mode or Menmonic:[eax]", "a.asm", 1), "00 00"});
    Expect_Run({"retn [8] 8\nnop\n", Report("Unknown Mode or Menmonic:[8]", "a.asm", 1), "90"});
}

TEST(Dispatch_Brackets, Reach_The_Jmp_And_Mov_Operand_Handlers) {
    Expect_Run({"jmp [eax]\n", "", "FF 20"});
    Expect_Run({"mov [eax], ebx\n", "", "89 18"});
    Expect_Run({"mov ebx, [eax]\n", "", "8B 18"});
}

TEST(Dispatch_Strings, Are_Taken_After_Db_And_As_Character_Constants_Where_A_Value_Stands) {
    const std::vector<std::string> lines = {
        "\"s\"",     "include \"s\"", "pop \"s\"", "uses \"s\"",
        "arg \"s\"", "local \"s\"",   "mov \"s\"", "struc \"s\"",
    };
    for (const auto &line : lines)
        Expect_Run({line + "\n", Report("Can not take string here:\"s\"", "a.asm", 1), ""});
    Expect_Run({"db \"ab\"\n", "", "61 62"});
    Expect_Run({"dw \"s\"\ndd 's'\nretn \"s\"\npush 's'\nmov eax, \"s\"\n", "",
                "73 00 73 00 00 00 C2 73 00 6A 73 B8 73 00 00 00"});
}

struct Word_Case {
    std::string source;
    std::string token; // a word of the source ...
    int mode;          // ... and the parse mode it arrives in
    std::string bytes;
};

TEST(Dispatch_Words, Reach_The_Handler_Of_The_Mode_They_Arrive_In) {
    const std::vector<Word_Case> cases = {
        {"nop\n", "nop", 0, "90"},
        {"include b.asm\n", "b.asm", 1, "FC"},
        {"db 5\n", "5", 2, "05"},
        {"dw 5\n", "5", 3, "05 00"},
        {"dd 5\n", "5", 4, "05 00 00 00"},
        {"jmp eax\n", "eax", 5, "FF E0"},
        {"org 3\n", "3", 6, "00 00 00"},
        {"nop nop disp 1\n", "1", 7, "90"},
        {"retn 8\n", "8", 8, "C2 08 00"},
        {"call eax\n", "eax", 9, "FF D0"},
        {"pop eax\n", "eax", 10, "58"},
        {"push eax\n", "eax", 11, "50"},
        {"P proc\nuses ebx\n", "ebx", 12, ""},
        {"P proc\narg a1\n", "a1", 13, ""},
        {"P proc\nlocal l1\n", "l1", 14, ""},
        {"mov eax, 1\n", "eax", 15, "B8 01 00 00 00"},
        {"mov eax, 1\n", "1", 16, "B8 01 00 00 00"},
        {"struc skipped\n", "skipped", 17, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", c.source}, {"b.asm", "cld"}});
        EXPECT_TRUE(Bytes_Equal(Console("a.asm", "", ""), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
        std::string record = "\r\n+++On Have Token:";
        record += '\0';
        record += c.token + '\0' + "len:" + '\0' + "dec=" + std::to_string(c.token.size()) +
                  " mode:" + '\0' + "dec=" + std::to_string(c.mode) + " ";
        EXPECT_NE(r.ods.find(record), std::string::npos) << Escape_Bytes(record);
    }
}

TEST(Dispatch_Words, Include_Traces_Mode_Include_Before_The_File_Is_Read) {
    const Run_Result r =
        Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "include b.asm\n"}, {"b.asm", ""}});
    std::string seq = "mode:";
    seq += '\0';
    seq += "dec=1 \r\nMode Include";
    seq += '\0';
    seq += "\r\n+++Parse file:";
    seq += '\0';
    seq += "b.asm";
    EXPECT_NE(r.ods.find(seq), std::string::npos);
}

TEST(Statement_Start, Colon_Labels) {
    // The colon test comes before the keyword lookup: "nop:" is a label.
    Expect_Run({"nop: cld\njmp nop\n", "", "FC E9 FA FF FF FF"});
    // A label before an instruction on its line takes the instruction's address.
    Expect_Run({"nop\nstart: push eax\njmp start\n", "", "90 50 E9 FA FF FF FF"});
    Expect_Run({":\n", Report("Empty label:", "a.asm", 1), ""});
    Expect_Run({"nop\n: nop\n", Report("Empty label:", "a.asm", 2), "90 90"});
    // A second definition is reported in pass 1 only.
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "a:\nnop\na: nop\n"}});
    EXPECT_TRUE(Bytes_Equal(Console("a.asm", Report("Label already defined:a", "a.asm", 3), ""),
                            r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 90"), r.output));
}

TEST(Statement_Start, Names_Before_A_Keyword_Are_Defined_By_The_Look_Ahead) {
    // Before an instruction that emits at once, the name takes the address of its
    // single copy.
    Expect_Run({"nop\nstart nop\njmp start\n", "", "90 90 E9 FA FF FF FF"});
    Expect_Run({"x cpuid\njmp x\n", "", "0F A2 E9 F9 FF FF FF"});
    Expect_Run({"nop\nback ret\njmp back\n", "", "90 C3 E9 FA FF FF FF"});
    // Before the other keywords the name is a label at the current address.
    Expect_Run({"nop\nvalue dd 7\nmov eax, [value]\n", "", "90 07 00 00 00 A1 01 00 00 00"});
    Expect_Run({"nop\nhere push ebx\njmp here\n", "", "90 53 E9 FA FF FF FF"});
    // The label's size follows the mode the keyword set: db 1, dw 2, dd 4, others 4;
    // a store of an immediate to it shows the size.
    Expect_Run({"x db 0\ny dw 0\nz dd 0\nw nop\nmov [x], 1\nmov [y], 1\nmov [z], 1\nmov [w], 1\n",
                "",
                "00 00 00 00 00 00 00 90 C6 05 00 00 00 00 01 66 C7 05 01 00 00 00 01 00"
                "C7 05 03 00 00 00 01 00 00 00 C7 05 07 00 00 00 01 00 00 00"});
    // "name endp" and "name ends", the style of many sources, close without an error.
    Expect_Run({"MyProc proc\nnop\nret\nMyProc endp\nret\n", "", "C8 00 00 00 90 C9 C3 C3"});
    Expect_Run({"MyStruc struc\nm1 dd ?\nMyStruc ends\nret\n", "", "00 00 00 00 C3"});
    // A name and a non-keyword: reported once in each pass; the next word starts anew.
    Expect_Run({"nop\nfoo\n", Report("Unknown Instruction:foo", "a.asm", 2), "90"});
    Expect_Run({"foo bar\n",
                Report("Unknown Instruction:foo", "a.asm", 1) +
                    Report("Unknown Instruction:bar", "a.asm", 1),
                ""});
    Expect_Run({"foo ;db 1\n", Report("Unknown Instruction:foo", "a.asm", 1), ""});
    // The peek sees the comma as part of the next word, so the name is unknown; db
    // then arrives as a statement of its own.
    Expect_Run({"foo,db 1\n", Report("Unknown Instruction:foo", "a.asm", 1), "01"});
    Expect_Run({"foo\tnop:\n", Report("Unknown Instruction:foo", "a.asm", 1), ""});
    Expect_Run({"foo", Report("Unknown Instruction:foo", "a.asm", 1), ""});
}

TEST(Statement_Start, The_Look_Ahead_Without_A_Trace_Log_Finds_What_It_Finds_With_One) {
    // Without a trace log the word after a name is read only as far as a keyword can
    // reach. Words at that edge and past it (a keyword glued to more letters or to a
    // comma, a keyword of seven letters), names before a comma line, and a long line
    // of names joined by commas (read once per name when the whole word is read) must
    // give the same console and bytes either way.
    std::string src = "a dd,1\nb cmovnbex eax, ebx\nc cmovnbe eax, ebx\nd xchg eax, ebx\nnop\n"
                      "e nopnopnop\nf db,1\ng dwordptr\n";
    std::string commas = "mov eax, x";
    for (int i = 0; i < 400; ++i)
        commas += ",x";
    src += commas + "\ny " + commas + "\nret\n";
    const std::vector<std::string> args = {"s.asm", "out.bin"};
    const Run_Result traced = Run_Kex(args, {{"s.asm", src}});
    const Run_Result untraced = Run_Kex({"-no_trace", "s.asm", "out.bin"}, {{"s.asm", src}});
    EXPECT_EQ(traced.exit_code, untraced.exit_code);
    EXPECT_TRUE(Bytes_Equal(traced.console, untraced.console));
    EXPECT_TRUE(Bytes_Equal(traced.output, untraced.output));
    EXPECT_NE(std::string::npos, traced.console.find("Unknown Instruction:x"));
}

TEST(Statement_Start, A_Name_Before_Endp_Or_Ends_Is_The_Blocks_Own_And_Defines_Nothing) {
    // With nothing open, endp and ends report as usual; the names become no labels.
    // A procedure closed before its first instruction gets no prologue and stays the
    // only record of its name.
    const Run_Result r = Run_Kex({"-show_labels", "-show_procs", "a.asm", "out.bin"},
                                 {{"a.asm", "x endp\ny ends\nP proc\nuses ebx\nP endp\n"}});
    const std::string pass = "\r\nError:Unmached ENDP ?:\tIn file:a.asm,line:[1] "
                             "\r\nError:Unmached ENDS ?:\tIn file:a.asm,line:[2] "
                             "\r\n[Parse Finished]\r\n"
                             "\r\nPrinting PROCs:\r\n-----------------------------"
                             "\r\n[0]P\tAddr:0"
                             "\r\n-----------------------------\r\n";
    EXPECT_TRUE(Bytes_Equal(kBanner + "\r\na.asm\r\n\r\nAssemble Pass:1" + pass +
                                "\r\n\r\nAssemble Pass:2" + pass + kTiming,
                            r.console));
    EXPECT_TRUE(r.output_exists);
    EXPECT_EQ(r.output, "");
}

std::string Z(std::string text) { // a text record with its zero byte
    text.push_back('\0');
    return text;
}

TEST(Statement_Start, The_Look_Ahead_Peeks_Runs_The_Handler_Then_Lets_The_Keyword_Arrive) {
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "x push ax\n"}});
    EXPECT_TRUE(Bytes_Equal(From_Hex("66 50"), r.output));
    const std::string look_ahead =
        "\r\n" + Z("+++On Have Token:") + Z("x") + Z("len:") + "dec=1 " + Z("mode:") +
        "dec=0 \r\n" + Z("+++On Mode Default") + "\r\n" + Z("+++Check Token:") + Z("x") + "dec=1 " +
        Z("NO Match") + "\r\n" + Z("+++Peek Line for Token") + "\r\n" + Z("+++Check Token:") +
        Z("push") + "dec=4 " + Z("Token Match OK") + "\r\n" + Z("+++On Token PUSH");
    const std::string arrives = "\r\n" + Z("+++On Have Token:") + Z("push") + Z("len:") + "dec=4 " +
                                Z("mode:") + "dec=0 \r\n" + Z("+++On Mode Default") + "\r\n" +
                                Z("+++Check Token:") + Z("push") + "dec=4 " + Z("Token Match OK") +
                                "\r\n" + Z("+++On Token PUSH");
    const std::string operand =
        "\r\n" + Z("+++On Have Token:") + Z("ax") + Z("len:") + "dec=2 " + Z("mode:") + "dec=11 ";
    // In each pass: the look-ahead, then push arrives, then its operand in MODE_PUSH.
    std::size_t at = 0;
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        at = r.ods.find(look_ahead, at);
        ASSERT_NE(at, std::string::npos);
        at = r.ods.find(arrives, at + look_ahead.size());
        ASSERT_NE(at, std::string::npos);
        at = r.ods.find(operand, at + arrives.size());
        ASSERT_NE(at, std::string::npos);
    }
    EXPECT_EQ(r.ods.find(look_ahead, at), std::string::npos);
}

TEST(Statement_Start, The_First_Code_Keyword_Of_A_Procedure_Triggers_Its_Prologue) {
    // uses, arg, local, org and disp do not; the first nop does, once.
    Expect_Run({"nop\nP proc\nuses ebx\narg a1\nlocal l1\norg 1\ndisp 0\nnop\nnop\nret\nP endp\n",
                "", "90 C8 04 00 00 53 90 90 5B C9 C2 04 00"});
    // A colon label between proc and the first instruction gets the prologue's address.
    Expect_Run({"P proc\nentry: db 1\nP endp\njmp entry\n", "", "C8 00 00 00 01 E9 F6 FF FF FF"});
    // retn is a code keyword too, but never an epilogue.
    Expect_Run({"P proc\nretn 4\nretn 4\nP endp\n", "", "C8 00 00 00 C2 04 00 C2 04 00"});
}

TEST(Statement_Start, Several_Statements_On_One_Line) {
    Expect_Run({"nop nop\n", "", "90 90"});
    Expect_Run({"push eax pop ebx\n", "", "50 5B"});
    Expect_Run({"lock mov eax, ebx\n", "", "F0 8B C3"});
    Expect_Run({"rep lock nop\n", "", "F3 F0 90"});
    Expect_Run({"retn 4 ret\n", "", "C2 04 00 C3"});
    // push takes one operand; the next word begins a statement of its own.
    Expect_Run({"push eax ebx\n", Report("Unknown Instruction:ebx", "a.asm", 1), "50"});
}

TEST(Statement_Start, Push_And_Pop_Of_An_8_Bit_Register_Are_Reported_In_Both_Passes) {
    Expect_Run({"push al\npop ah\nnop\n",
                Report("Wrong register size:al", "a.asm", 1) +
                    Report("Wrong register size:ah", "a.asm", 2),
                "90"});
    // A number is pushed as a sign-extended byte or a dword; a name as its address (here
    // known in neither pass: reported in pass 2, with the bytes of pass 1 kept).
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "push 5\npush somelabel\n"}});
    EXPECT_TRUE(Bytes_Equal(Console("a.asm", "", Report("Undefined symbol:somelabel", "a.asm", 2)),
                            r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("6A 05 68 00 00 00 00"), r.output));
}

TEST(Statement_Start, Retn_Range) {
    Expect_Run({"retn 65535\n", "", "C2 FF FF"});
    // a count beyond 16 bits: reported, and nothing placed
    Expect_Run({"retn 65536\nnop\n", Report("Number too big:65536", "a.asm", 1), "90"});
    Expect_Run({"retn 10000h\n", Report("Number too big:10000h", "a.asm", 1), ""});
    Expect_Run({"retn 1bc\n", Report("Unknown number format:1bc", "a.asm", 1), ""});
    // no negative count, nor one whose digits do not fit 32 bits
    Expect_Run({"retn -4\nnop\n", Report("Number too big:-4", "a.asm", 1), "90"});
    Expect_Run({"retn 4294967300\n", Report("Number too big:4294967300", "a.asm", 1), ""});
}

TEST(Include, Assembles_The_File_In_Place_In_Both_Passes_With_Its_Own_Line_Numbers) {
    const std::string main_asm =
        "nop\r\ninclude inc.asm\r\nfoo\r\ninclude missing.asm\r\ncld\r\nbaz";
    const std::string inc_asm = "cpuid\nbar"; // no line break at its end
    const std::string pass = Report("Unknown Instruction:bar", "inc.asm", 2) +
                             Report("Unknown Instruction:foo", "main.asm", 3) +
                             "\r\nCan not open include file:missing.asm" +
                             Report("Unknown Instruction:baz", "main.asm", 6);
    const Run_Result r =
        Run_Kex({"main.asm", "out.bin"}, {{"main.asm", main_asm}, {"inc.asm", inc_asm}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(Bytes_Equal(Console("main.asm", pass, pass), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90 0F A2 FC"), r.output));
}

TEST(Include, Names_Are_Taken_Relative_To_The_Working_Directory_And_Nest) {
    const Run_Result r =
        Run_Kex({"src/main.asm", "out.bin"}, {{"src/main.asm", "include src/one.asm\nnop\n"},
                                              {"src/one.asm", "cld include src/two.asm\n stdx\n"},
                                              {"src/two.asm", "hlt"}});
    const std::string pass = Report("Unknown Instruction:stdx", "src/one.asm", 2);
    EXPECT_TRUE(Bytes_Equal(Console("src/main.asm", pass, pass), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("FC F4 90"), r.output));
}

} // namespace

namespace {

std::string Missing(const std::string &keyword, int line) {
    return Report("Missing operand:" + keyword, "a.asm", line);
}

TEST(Missing_Operand, A_Statement_That_Ends_Before_Its_Operand_Says_So_On_Its_Keywords_Line) {
    const Run_Case cases[] = {
        {"mov\nnop\n", Missing("mov", 1), "90"},
        {"mov eax\nnop\n", Missing("mov", 1), "90"},
        {"MOV eax,\r\nnop\r\n", Missing("MOV", 1), "90"},
        {"nop\nmov byte ptr [ebx]\n", Missing("mov", 2), "90"},
        {"mov eax, ; the source\nnop\n", Missing("mov", 1), "90"},
        {"push\npop\n\ncall\njmp\nretn\n",
         Missing("push", 1) + Missing("pop", 2) + Missing("call", 4) + Missing("jmp", 5) +
             Missing("retn", 6),
         ""},
        {"org\ndisp\ninclude\nnop", Missing("org", 1) + Missing("disp", 2) + Missing("include", 3),
         "90"},
        {"nop\nmov eax,", Missing("mov", 2), "90"}, // the end of the file ends it too
        {"push /*\r\n\r\n*/\r\nnop\r\n", Missing("push", 1), "90"},
        {"nop nop push\n", Missing("push", 1), "90 90"},
        {"x: jmp\n", Missing("jmp", 1), ""},
        // after another report about the statement, nothing more
        {"mov eax, [ebx\nnop\n", Report("Expecting end bracket:[ebx", "a.asm", 1), "90"},
        {"jmp \"abc\nnop\n", Report("Expecting end quote:\"abc", "a.asm", 1), "90"},
        {"mov eax, nop\n", Report("Can not use here:nop", "a.asm", 1), ""},
        {"mov [al]\n", Report("Wrong register size:al", "a.asm", 1), ""},
        // data without values and declarations without items stay silent
        {"db\ndw\ndd\nnop\n", "", "90"},
        {"P proc\nuses\narg\nlocal\nnop\nP endp\n", "", "C8 00 00 00 90"},
    };
    for (const Run_Case &c : cases)
        Expect_Run(c);
}

TEST(Missing_Operand, A_Name_Pass_One_Could_Not_Know_Is_Said_In_Pass_Two_Before_It) {
    const std::string p1 = Missing("mov", 1);
    const std::string p2 = Report("Wrong address expresion:nowhere", "a.asm", 1) + p1;
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "mov [nowhere]\nnop\n"}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(Bytes_Equal(Console("a.asm", p1, p2), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("90"), r.output));
}

} // namespace
