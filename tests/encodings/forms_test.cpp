// The instructions of the table of forms, through both passes: the encoding each
// statement picks, the reports of operands that fit no form, the jumps, and where a
// statement of an open operand count ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "encodings/forms.h"
#include "procedures/in_process.h"

namespace {

using proc_expect::In_Process_Run;

std::string Image() {
    return std::string(reinterpret_cast<const char *>(g.run.lp_out_buff.get()), g.pass.out_crt);
}

struct Line_Case {
    const char *source;
    const char *hex;
};

// Each line alone, in process: exactly these bytes and no report.
void Expect_Lines(const std::vector<Line_Case> &cases) {
    for (const Line_Case &c : cases) {
        SCOPED_TRACE(c.source);
        In_Process_Run run(std::string(c.source) + "\n");
        EXPECT_EQ(run.console.find("Error"), std::string::npos) << run.console;
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), Image()));
    }
}

TEST(Forms_Encoding, Immediates_Take_The_Sign_Extended_Byte_Then_The_Accumulator_Form) {
    Expect_Lines({
        {"add eax, 5", "83 C0 05"},
        {"add eax, 127", "83 C0 7F"},
        {"add eax, 128", "05 80 00 00 00"},
        {"add ebx, 128", "81 C3 80 00 00 00"},
        // judged at the operand size, read as signed
        {"add eax, 0FFFFFFFFh", "83 C0 FF"},
        {"add ax, 0FFFFh", "66 83 C0 FF"},
        {"add ax, 0FF80h", "66 83 C0 80"},
        {"add ax, 0FF7Fh", "66 05 7F FF"},
        {"add eax, 0FFFFh", "05 FF FF 00 00"},
        {"add al, 255", "04 FF"},
        {"add bl, 255", "80 C3 FF"},
        {"sub cx, 65535", "66 83 E9 FF"},
        {"cmp dword ptr [ebx], 5", "83 3B 05"},
        {"and byte ptr [ebx+4], 7", "80 63 04 07"},
        {"or word ptr [esi], 1000", "66 81 0E E8 03"},
        {"xor [ebx], 5", "83 33 05"}, // an unsized memory operand is 32-bit
        {"adc edx, 200", "81 D2 C8 00 00 00"},
        {"sbb al, 1", "1C 01"},
        {"test eax, 5", "A9 05 00 00 00"}, // test has no imm8 form
        {"test bl, 1", "F6 C3 01"},
        {"test word ptr [ebx], 1", "66 F7 03 01 00"},
        {"imul eax, ebx, 10", "6B C3 0A"},
        {"imul eax, ebx, 1000", "69 C3 E8 03 00 00"},
        {"imul ecx, 10", "6B C9 0A"},
        {"imul ecx, 1000", "69 C9 E8 03 00 00"},
        {"inc dword ptr eax", "40"}, // a size keyword that agrees with the register
        {"push dword ptr eax", "50"},
        {"shl dword ptr [ebx], cl", "D3 23"}, // it sizes the operand after it only
        {"add word ptr [fw], 5\nfw dw 1", "66 83 05 08 00 00 00 05 01 00"},
        {"push 127", "6A 7F"},
        {"push 128", "68 80 00 00 00"},
        {"push 0FFFFFFFFh", "6A FF"},
    });
}

TEST(Forms_Encoding, Register_Operands_Take_The_Rm_Reg_Opcode) {
    Expect_Lines({
        {"add eax, ebx", "01 D8"},         {"add eax, [ebx]", "03 03"},
        {"add [ebx+4], eax", "01 43 04"},  {"sub al, bl", "28 D8"},
        {"cmp si, di", "66 39 FE"},        {"test eax, ebx", "85 D8"},
        {"test eax, [ebx]", "85 03"}, // written r, r/m
        {"test [ebx], al", "84 03"},       {"xchg ebx, ecx", "87 CB"},
        {"xchg al, bl", "86 D8"},          {"xchg eax, ecx", "91"},
        {"xchg ecx, eax", "91"},           {"xchg ax, cx", "66 91"},
        {"xchg eax, eax", "90"},           {"xchg [ebx], ecx", "87 0B"},
        {"xchg ecx, [ebx]", "87 0B"},      {"xadd [ebx], eax", "0F C1 03"},
        {"cmpxchg [ebx], cl", "0F B0 0B"}, {"bt eax, ebx", "0F A3 D8"},
        {"bts [ebx], 5", "0F BA 2B 05"},   {"bsr eax, [ebx]", "0F BD 03"},
        {"cmovne eax, [ebx]", "0F 45 03"}, {"cmovnae cx, dx", "66 0F 42 CA"},
        {"imul eax, ebx", "0F AF C3"},     {"bswap edi", "0F CF"},
    });
}

TEST(Forms_Encoding, Unary_Shift_And_Move_Forms) {
    Expect_Lines({
        {"inc eax", "40"},
        {"inc ax", "66 40"},
        {"dec edi", "4F"},
        {"inc al", "FE C0"},
        {"inc [ebx]", "FF 03"},
        {"dec byte ptr [ebx]", "FE 0B"},
        {"not ecx", "F7 D1"},
        {"neg word ptr [esi]", "66 F7 1E"},
        {"mul bl", "F6 E3"},
        {"imul dword ptr [ebx]", "F7 2B"},
        {"div ecx", "F7 F1"},
        {"idiv byte ptr [ebx]", "F6 3B"},
        {"shl eax, 1", "D1 E0"},
        {"sal eax, 1", "D1 E0"},
        {"shr [ebx], cl", "D3 2B"},
        {"sar al, 4", "C0 F8 04"},
        {"rol word ptr [ebx], 255", "66 C1 03 FF"},
        {"rcr ecx, 1", "D1 D9"},
        {"shld eax, ebx, 3", "0F A4 D8 03"},
        {"shrd [ebx], ecx, cl", "0F AD 0B"},
        {"lea eax, [ebx+ecx*4+8]", "8D 44 8B 08"},
        {"lea esi, [12345678h]", "8D 35 78 56 34 12"},
        {"movzx eax, bl", "0F B6 C3"},
        {"movzx ax, bl", "66 0F B6 C3"},
        {"movzx eax, byte ptr [ebx]", "0F B6 03"},
        {"movzx eax, word ptr [ebx]", "0F B7 03"},
        {"movsx edx, cx", "0F BF D1"},
        {"sete al", "0F 94 C0"},
        {"setnz byte ptr [ebx]", "0F 95 03"},
        {"setc [ebx]", "0F 92 03"}, // 0 in the reg field
    });
}

TEST(Forms_Encoding, Ports_Interrupts_Frames_Strings_And_Others) {
    Expect_Lines({
        {"int 3", "CD 03"},
        {"int3", "CC"},
        {"int 21h", "CD 21"},
        {"in al, dx", "EC"},
        {"in ax, dx", "66 ED"},
        {"in eax, 60h", "E5 60"},
        {"out dx, al", "EE"},
        {"out 80h, ax", "66 E7 80"},
        {"enter 16, 1", "C8 10 00 01"},
        {"enter 65535, 255", "C8 FF FF FF"},
        {"rep movsw", "F3 66 A5"}, // the prefix first, as written
        {"repne scasb", "F2 AE"},
        {"repz cmpsd", "F3 A7"},
        {"lock add [ebx], eax", "F0 01 03"},
        {"stosd lodsb insw outsd", "AB AC 66 6D 6F"},
        {"stc std sahf cwd cwde daa das xlatb ud2 wait", "F9 FD 9E 66 99 98 27 2F D7 0F 0B 9B"},
        {"push dword ptr [ebx]", "FF 33"},
        {"push [esi+ecx*4]", "FF 34 8E"},
        {"pop [ebx+4]", "8F 43 04"},
        {"call [ebx+4]", "FF 53 04"},
        {"call [eax]", "FF 10"},
        {"call [12345678h]", "FF 15 78 56 34 12"},
        {"ADD EAX, EBX", "01 D8"},
    });
}

TEST(Forms_Encoding, Memory_Size_Comes_From_The_Qualifier_The_Register_Or_The_Data_Label) {
    Expect_Lines({
        {"v db 0\ninc [v]", "00 FE 05 00 00 00 00"},
        {"v dw 0\nadd [v], 5", "00 00 66 83 05 00 00 00 00 05"},
        {"v db 0\nadd [v], eax", "00 01 05 00 00 00 00"}, // the register decides
        {"v dw 0\ninc dword ptr [v]", "00 00 FF 05 00 00 00 00"},
        {"v db 0\nmovzx eax, [v]", "00 0F B6 05 00 00 00 00"},
        // a data label further down: 32 bits in both passes, as pass 1 saw it (a smaller
        // one is reported, see Pass_Two_Reports_Keep_The_Bytes_Of_Pass_One)
        {"inc [v]\nv dd 0", "FF 05 06 00 00 00 00 00 00 00"},
    });
}

TEST(Forms_Encoding, Labels_And_Procedures_As_Targets_And_Pushed_Addresses) {
    Expect_Lines({
        {"top: jne top", "0F 85 FA FF FF FF"},
        {"top: jne short top", "75 FE"},
        {"jz short next\nnext:", "74 00"},
        {"jz next\nnext:", "0F 84 00 00 00 00"},
        {"top: loop top\njecxz top\nloopne top\nloopz top", "E2 FE E3 FC E0 FA E1 F8"},
        {"jmp short next\nnop\nnext:", "EB 01 90"},
        {"top: jmp short top", "EB FE"},
        {"jmp top\ntop:", "E9 00 00 00 00"}, // jmp keeps its rel32 form
        {"jc 10h", "0F 82 0A 00 00 00"},     // a number is an address
        {"push here\nhere:", "68 05 00 00 00"},
        {"f proc\nret\nf endp\njl f\npush f", "C8 00 00 00 C9 C3 0F 8C F4 FF FF FF 68 00 00 00 00"},
        {"jpe short x\njpo short x\njnge short x\nx:", "7A 04 7B 02 7C 00"},
        // constants pass 1 knows are numbers; sums, $ and later values take the full size
        {"BUF equ 5\nadd eax, BUF", "83 C0 05"},
        {"add eax, BUF\nBUF equ 5", "05 05 00 00 00"},
        {"BUF equ 5\npush BUF+1", "6A 06"},
        {"t: dd 0\ncmp ecx, e-t\ne:", "00 00 00 00 81 F9 0A 00 00 00"},
        {"jne $", "0F 85 FA FF FF FF"},
    });
}

struct Error_Case {
    const char *source;
    const char *msg;
    const char *token;
    const char *hex; // what the whole source places
};

// The same report in both passes, with nothing placed for the statement.
TEST(Forms_Errors, Are_Reported_In_Both_Passes_And_Place_Nothing) {
    const std::vector<Error_Case> cases = {
        {"add al, 256\nnop", "Number too big:", "256", "90"},
        {"add ax, 65536\nnop", "Number too big:", "65536", "90"},
        {"int 300\nnop", "Number too big:", "300", "90"},
        {"in al, 256\nnop", "Number too big:", "256", "90"},
        {"shl eax, 256\nnop", "Number too big:", "256", "90"},
        {"enter 0, 256\nnop", "Number too big:", "256", "90"},
        {"enter 65536, 0\nnop", "Number too big:", "65536", "90"},
        {"add eax, bx\nnop", "Operand size mismatch:", "bx", "90"},
        {"add byte ptr [ebx], eax\nnop", "Operand size mismatch:", "eax", "90"},
        {"imul ax, ebx, 5\nnop", "Operand size mismatch:", "ebx", "90"},
        {"inc 5\nnop", "Invalid operand:", "5", "90"},
        {"add 5, eax\nnop", "Invalid operand:", "5", "90"},
        {"lea eax, ebx\nnop", "Invalid operand:", "ebx", "90"},
        {"lea al, [ebx]\nnop", "Invalid operand:", "al", "90"},
        {"movzx eax, [ebx]\nnop", "Invalid operand:", "[ebx]", "90"},
        {"movzx eax, dword ptr [ebx]\nnop", "Invalid operand:", "[ebx]", "90"},
        {"x: shl eax, x\nnop", "Invalid operand:", "x", "90"},
        {"shl eax, bl\nnop", "Invalid operand:", "bl", "90"},
        {"in al, cx\nnop", "Invalid operand:", "cx", "90"},
        {"out dx, bl\nnop", "Invalid operand:", "bl", "90"},
        {"bswap ax\nnop", "Invalid operand:", "ax", "90"},
        {"jne eax\nnop", "Invalid operand:", "eax", "90"},
        {"jmp short eax\nnop", "Invalid operand:", "eax", "90"},
        {"setne eax\nnop", "Invalid operand:", "eax", "90"},
        {"push byte ptr [ebx]\nnop", "Invalid operand:", "[ebx]", "90"},
        {"pop 5\nnop", "Invalid operand:", "5", "90"},
        {"add eax\nnop", "Missing operand:", "add", "90"},
        {"add eax,\nnop", "Missing operand:", "add", "90"},
        {"shld eax, ebx ; no count\nnop", "Missing operand:", "shld", "90"},
        {"jne\nnop", "Missing operand:", "jne", "90"},
        {"nop\nxor", "Missing operand:", "xor", "90"}, // at the end of the file
        {"add [ ], eax\nnop", "Empty barckets?:", "[ ]", "90"},
        {"add [ax], eax\nnop", "Wrong register size:", "ax", "90"},
        // a string where an operand stands is a character constant: more than four bytes, or
        // as a destination, it voids the statement as any reported operand
        {"jb \"texts\"\nnop", "Number too big:", "\"texts\"", "90"},
        {"add \"x\" eax\nnop", "Invalid operand:", "\"x\"", "90"},
        {"add eax, \"x y z\"\nnop", "Number too big:", "\"x y z\"", "90"},
        // so does a string or bracket left open, also after operands that make a form
        {"imul eax, [ebx\nnop", "Expecting end bracket:", "[ebx", "90"},
        {"imul eax, ebx, \"x\nnop", "Expecting end quote:", "\"x", "90"},
        // and a "]" without its "[" before the operands are all in, whatever follows it
        {"add eax, ] ebx\nnop", "Expecting start bracket:", "eax, ", "90"},
        {"imul eax, ] ebx, 5\nnop", "Expecting start bracket:", "eax, ", "90"},
        {"jne ] x\nx: nop", "Expecting start bracket:", "jne ", "90"},
        {"int ] 3\nnop", "Expecting start bracket:", "int ", "90"},
        {"inc ] eax\nnop", "Expecting start bracket:", "inc ", "90"},
        // a size keyword sizes the operand right after it: a register of another size
        {"inc word ptr eax\nnop", "Operand size mismatch:", "eax", "90"},
        {"add byte ptr eax, 5\nnop", "Operand size mismatch:", "eax", "90"},
        {"add eax, word ptr bx\nnop", "Operand size mismatch:", "bx", "90"},
        {"push word ptr eax\nnop", "Operand size mismatch:", "eax", "90"},
        {"pop byte ptr eax\nnop", "Operand size mismatch:", "eax", "90"},
        {"call word ptr eax\nnop", "Operand size mismatch:", "eax", "90"},
        {"jmp byte ptr eax\nnop", "Operand size mismatch:", "eax", "90"},
        {"mov word ptr eax, 5\nnop", "Operand size mismatch:", "eax", "90"},
        {"mov eax, word ptr ebx\nnop", "Operand size mismatch:", "eax", "90"},
        // `short` asks for a jump's 2-byte form: there is no short call, and nothing
        // else takes it; a jump target takes no 8- or 16-bit qualifier
        {"call short x\nx: nop", "Invalid operand:", "x", "90"},
        {"call short eax\nnop", "Invalid operand:", "eax", "90"},
        {"call short [ebx]\nnop", "Invalid operand:", "[ebx]", "90"},
        {"jmp short [ebx]\nnop", "Invalid operand:", "[ebx]", "90"},
        {"push short 5\nnop", "Invalid operand:", "5", "90"},
        {"push short eax\nnop", "Invalid operand:", "eax", "90"},
        {"pop short [ebx]\nnop", "Invalid operand:", "[ebx]", "90"},
        {"add eax, short 5\nnop", "Invalid operand:", "5", "90"},
        {"inc short eax\nnop", "Invalid operand:", "eax", "90"},
        {"mov eax, short 5\nnop", "Can not use here:", "short", "90"},
        {"call word 5\nnop", "Invalid operand:", "5", "90"},
        {"jmp byte nowhere\nnop", "Invalid operand:", "nowhere", "90"},
        {"jmp word [ebx]\nnop", "Invalid operand:", "[ebx]", "90"},
        {"jne word 5\nnop", "Invalid operand:", "5", "90"},
    };
    for (const Error_Case &c : cases) {
        SCOPED_TRACE(c.source);
        In_Process_Run run(std::string(c.source) + "\n");
        const int line = std::string(c.source).rfind("nop\nxor", 0) == 0 ? 2 : 1;
        const std::string report = expect::Error(c.msg, c.token, run.File(), line);
        EXPECT_TRUE(Bytes_Equal(In_Process_Run::Passes(report, report), run.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), Image()));
    }
    { // a "[" inside brackets: the lexer's report in both passes (pass 2 also cannot read
      // what is left of the operand), and nothing placed in either
        In_Process_Run run("add eax, [ebx [4]\nnop\n");
        const std::string nesting =
            expect::Error("Bracket nesting not allowed:", "[ebx ", run.File(), 1);
        const std::string rest = expect::Error("Wrong address expresion:", "ebx[4", run.File(), 1);
        EXPECT_TRUE(Bytes_Equal(In_Process_Run::Passes(nesting, nesting + rest), run.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex("90"), Image()));
    }
}

// Reports that only pass 2 can make keep the bytes of pass 1, so that no address moves.
TEST(Forms_Errors, Pass_Two_Reports_Keep_The_Bytes_Of_Pass_One) {
    const std::vector<Error_Case> cases = {
        {"jne nowhere\nnop", "Label undefined:", "nowhere", "0F 85 00 00 00 00 90"},
        {"loop nowhere", "Label undefined:", "nowhere", "E2 00"},
        {"add eax, nowhere", "Undefined symbol:", "nowhere", "05 00 00 00 00"},
        {"push nowhere", "Undefined symbol:", "nowhere", "68 00 00 00 00"},
        {"inc [nowhere]", "Wrong address expresion:", "nowhere", "FF 05 00 00 00 00"},
        {"push [eax+ebx+ecx]", "Wrong address expresion:", "eax+ebx+ecx", "FF 35 00 00 00 00"},
        // a smaller data label further down: pass 1 took 32 bits, which only a size
        // keyword settles (with one, or after the label, no report)
        {"add [ fw ], 5\nfw dw 1", "Pass dependant error ?:", "fw", "83 05 07 00 00 00 05 01 00"},
        {"inc [fb]\nfb db 1", "Pass dependant error ?:", "fb", "FF 05 06 00 00 00 01"},
    };
    for (const Error_Case &c : cases) {
        SCOPED_TRACE(c.source);
        In_Process_Run run(std::string(c.source) + "\n");
        const std::string report = expect::Error(c.msg, c.token, run.File(), 1);
        EXPECT_TRUE(Bytes_Equal(In_Process_Run::Passes("", report), run.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), Image()));
    }
    { // a short jump just in reach, and one byte beyond: reported, its 2 bytes kept
        In_Process_Run run("jne short far\norg 129\nfar:\njne short far2\norg 260\nfar2:\n");
        const std::string report = expect::Error("Jump out of range:", "far2", run.File(), 4);
        EXPECT_TRUE(Bytes_Equal(In_Process_Run::Passes("", report), run.console));
        EXPECT_EQ(Image().substr(0, 2), From_Hex("75 7F"));
        EXPECT_EQ(Image().substr(129, 2), From_Hex("75 81"));
        EXPECT_EQ(g.pass.out_crt, 260u);
    }
    { // backwards: -128 is in reach, -129 is not
        In_Process_Run run("top: org 126\nloop top\nloop top\n");
        const std::string report = expect::Error("Jump out of range:", "top", run.File(), 3);
        EXPECT_TRUE(Bytes_Equal(In_Process_Run::Passes("", report), run.console));
        EXPECT_EQ(Image().substr(126), From_Hex("E2 80 E2 7E"));
    }
}

TEST(Forms_Statements, End_At_Their_Last_Operand_At_A_Keyword_Or_At_The_Line_End) {
    Expect_Lines({
        {"inc eax inc ebx", "40 43"},
        {"imul ecx\nimul ecx, edx", "F7 E9 0F AF CA"},
        {"imul ecx ; one operand", "F7 E9"},
        {"imul ecx nop", "F7 E9 90"},
        {"add eax, 1 nop", "83 C0 01 90"},
        {"jmp short /* to */ x\nx:", "EB 00"},
        {"x add eax, 1", "83 C0 01"}, // a name before the mnemonic: a label
        {"add\teax,ebx", "01 D8"},
        {"imul eax", "F7 E8"}, // at the end of the file
    });
    In_Process_Run run("imul eax\r\nimul ebx, ecx\r\n");
    EXPECT_TRUE(Bytes_Equal(From_Hex("F7 E8 0F AF D9"), Image()));
}

// The records of a statement: the keyword, each operand, the form with its operand size
// and operand values.
TEST(Forms_Trace, Keyword_Operand_And_Encoder_Records) {
    const Run_Result r = Run_Kex_Source("t.asm", "add eax, [ebx]\n");
    EXPECT_TRUE(In_Order(r.ods, {std::string("\r\n+++On Token ADD\0", 18),
                                 std::string("\r\n+++ON Mode ADD\0eax\0", 21),
                                 std::string("\r\n+++ON Mode ADD []\0[ebx]\0dec=5 ", 31),
                                 std::string("\r\n+++Encode add r,r/m\0size:\0dec=32 ", 35)}));
    EXPECT_TRUE(Bytes_Equal(From_Hex("03 03"), r.output));
}

TEST(Form_Table, Every_Mnemonic_Has_Its_Forms_Together_And_A_Text_For_Each) {
    std::size_t total = 0;
    for (const Mnemonic &m : Mnemonics()) {
        SCOPED_TRACE(std::string(m.name));
        ASSERT_GT(m.form_count, 0u);
        for (std::uint32_t k = 0; k < m.form_count; ++k) {
            const Form &f = Forms()[m.first_form + k];
            EXPECT_EQ(f.name, m.name);
            const std::uint32_t n = Form_Operand_Count(f);
            EXPECT_GE(n, m.min_ops);
            EXPECT_LE(n, m.max_ops);
            EXPECT_EQ(Form_Text(f).rfind(std::string(m.name), 0), 0u);
        }
        EXPECT_EQ(Find_Mnemonic(m.name), &m - Mnemonics().data());
        total += m.form_count;
    }
    EXPECT_EQ(total, Forms().size());
    EXPECT_EQ(Find_Mnemonic("mov"), -1);
}

} // namespace
