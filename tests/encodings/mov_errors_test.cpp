// The reports of mov and of jmp through memory, through the real binary: which message
// with which token in which pass, and what the statement emits after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

std::string E(const std::string &msg, const std::string &token, int line) {
    return expect::Error(msg, token, "e.asm", line);
}

struct Error_Case {
    const char *name;
    std::string source;
    std::string pass1; // the reports of pass 1
    std::string pass2; // the reports of pass 2
    const char *bytes; // the output file
};

void Run_Cases(const std::vector<Error_Case> &cases) {
    for (const Error_Case &c : cases) {
        SCOPED_TRACE(c.name);
        Run_Result r = Run_Kex({"e.asm", "out.bin"}, {{"e.asm", c.source}});
        EXPECT_EQ(r.exit_code, c.pass1.empty() && c.pass2.empty() ? 0 : 2);
        EXPECT_TRUE(Bytes_Equal(expect::Console("e.asm", c.pass1, c.pass2), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
    }
}

const std::string kUndef = "Undefined symbol:";
const std::string kCannot = "Can not use here:";
const std::string kEmpty = "Empty barckets?:";
const std::string kWrong = "Wrong address expresion:";
const std::string kRegSize = "Wrong register size:";
const std::string kMismatch = "Operand size mismatch:";
const std::string kInvalid = "Invalid operand:";

TEST(Mov_Errors, Operand_Tokens_That_Are_Not_Operands) {
    const std::string undef5 = E(kUndef, "5", 1);
    const std::string foo2 = E(kUndef, "foo", 2);
    const std::string nop1 = E(kCannot, "nop", 1);
    const std::string mem2 =
        E(kInvalid, "[ebx]", 1) + E(kInvalid, "[ ebx+4 ]", 2) + E(kInvalid, "[nowhere]", 3);
    Run_Cases({
        // a number as destination: reported; the statement places nothing
        {"number as destination", "mov 5, ebx\n", undef5, undef5, ""},
        {"number as destination, immediate source", "mov 5, 7\n", undef5, undef5, ""},
        {"number as destination, no comma", "mov 7 5\nnop\n", E(kUndef, "7", 1), E(kUndef, "7", 1),
         "90"},
        {"number as destination, a word as source", "mov 5, foo\nnop\n", undef5, undef5, "90"},
        // a name that is no register, number or keyword: the statement emits nothing,
        // whatever an earlier statement left in the operand records
        {"undefined destination after a register move", "mov ecx, 1\nmov foo, ebx\nnop\n", foo2,
         foo2, "B9 01 00 00 00 90"},
        {"undefined destination after a memory expression", "mov [ebx+4], ecx\nmov foo, 5\nnop\n",
         foo2, foo2, "89 4B 04 90"},
        {"undefined destination after direct memory", "mov [1000h], ecx\nmov foo, ebx\n", foo2,
         foo2, "89 0D 00 10 00 00"},
        // a name as the source may be a label further down: pass 1 keeps the place of
        // an address, pass 2 finds it defined nowhere, says so and places the same bytes
        {"undefined source after an immediate", "mov eax, 5\nmov ecx, foo\nnop\n", "", foo2,
         "B8 05 00 00 00 B9 00 00 00 00 90"},
        {"undefined source after a register", "mov eax, ebx\nmov [ecx], foo\n", "", foo2,
         "8B C3 C7 01 00 00 00 00"},
        {"undefined source into a memory expression", "mov eax, ebx\nmov [ecx+esi], foo\n", "",
         foo2, "8B C3 C7 04 31 00 00 00 00"},
        // a label as the source is its address, also one defined further down
        {"label as source", "nop\nlbl: mov eax, lbl\n", "", "", "90 B8 01 00 00 00"},
        {"forward label as source", "mov eax, lbl\nlbl: nop\n", "", "", "B8 05 00 00 00 90"},
        {"label into a byte register", "lbl: mov al, lbl\n", E(kMismatch, "lbl", 1),
         E(kMismatch, "lbl", 1), ""},
        // a keyword that is no size keyword: reported; the statement places nothing
        {"keyword before the destination", "mov nop eax, ebx\n", nop1, nop1, ""},
        {"keyword before the source", "mov eax, nop ebx\n", nop1, nop1, ""},
        {"keyword as the whole source", "mov eax, ret\nnop\n", E(kCannot, "ret", 1),
         E(kCannot, "ret", 1), "90"},
        // memory to memory: no such mov; the source is reported in both passes, as
        // written, and nothing is placed (also for a name pass 1 cannot resolve)
        {"memory to memory",
         "mov [eax], [ebx]\nmov dword ptr [1000h] [ ebx+4 ]\nmov [lbl], [nowhere]\nlbl: nop\n",
         mem2, mem2, "90"},
        // a source that is itself no address is reported for that, as with a register
        {"memory to a bad address", "mov [eax], [ebx*3]\nnop\n", E(kWrong, "ebx*3", 1),
         E(kWrong, "ebx*3", 1), "90"},
    });
}

TEST(Mov_Errors, Brackets_That_Hold_No_Address) {
    const std::string blank1 = E(kEmpty, "[ ]", 1);
    const std::string tab1 = E(kEmpty, "[\t]", 1);
    Run_Cases({
        // empty destination: reported; the statement places nothing
        {"blank destination", "mov [ ], ebx\n", blank1, blank1, ""},
        {"empty destination, immediate", "mov [], 5\n", E(kEmpty, "[]", 1), E(kEmpty, "[]", 1), ""},
        {"empty destination, no comma", "mov [ ] 0FFFFFFFFh\nnop\n", blank1, blank1, "90"},
        // empty source: nothing
        {"tab source", "mov eax, [\t]\nnop\n", tab1, tab1, "90"},
        {"jmp through empty brackets", "jmp []\nnop\n", E(kEmpty, "[]", 1), E(kEmpty, "[]", 1),
         "90"},
        // not resolved in pass 2 (pass 1 took it for a label further down): reported, and
        // the bytes of pass 1 (address 0) placed again, so that no address moves
        {"unresolved destination", "mov [foo+4], ebx\n", "", E(kWrong, "foo+4", 1),
         "89 1D 00 00 00 00"},
        {"unresolved destination, blanks removed", "mov [ foo + 4 ], 5\n", "",
         E(kWrong, "foo+4", 1), "C7 05 00 00 00 00 05 00 00 00"},
        {"unresolved source", "mov eax, [foo+4]\nnop\n", "", E(kWrong, "foo+4", 1),
         "A1 00 00 00 00 90"},
        {"second displacement", "mov eax, [ebx+8+16]\nnop\n", "", E(kWrong, "ebx+8+16", 1),
         "A1 00 00 00 00 90"},
        {"subtracted register", "mov eax, [ebx-esi]\nnop\n", "", E(kWrong, "ebx-esi", 1),
         "A1 00 00 00 00 90"},
        {"third register", "mov [ebx+esi+edi], eax\n", "", E(kWrong, "ebx+esi+edi", 1),
         "A3 00 00 00 00"},
        {"undefined name", "mov eax, [nowhere]\nnop\nx: jmp x\n", "", E(kWrong, "nowhere", 1),
         "A1 00 00 00 00 90 E9 FB FF FF FF"},
        {"jmp through a label times a scale", "foo: jmp [foo*4]\n", "", E(kWrong, "foo*4", 1),
         "FF 25 00 00 00 00"},
        {"two labels added in brackets", "foo: jmp [foo+foo]\nmov eax, [foo+foo+ebx]\n",
         E(kWrong, "foo+foo", 1) + E(kWrong, "foo+foo+ebx", 2),
         E(kWrong, "foo+foo", 1) + E(kWrong, "foo+foo+ebx", 2), ""},
    });
}

TEST(Mov_Errors, Expressions_That_Cannot_Be_Encoded_Are_Reported_In_Both_Passes) {
    auto both = [](const char *name, const char *src, const char *text, const char *bytes) {
        const std::string rep = E(kWrong, text, 1);
        return Error_Case{name, src, rep, rep, bytes};
    };
    Run_Cases({
        // two factors whose flags fit no case: ebx is the index, then esi replaces it
        both("two indexes", "mov eax, [ebx*esi]\nnop\n", "ebx*esi", "90"),
        both("two indexes as destination", "mov [ebx*esi], eax\nnop\n", "ebx*esi", "90"),
        both("two indexes, immediate", "mov [ebx*esi], 5\nnop\n", "ebx*esi", "90"),
        both("two indexes after jmp", "jmp [ebx*esi]\nnop\n", "ebx*esi", "90"),
        both("two indexes and a displacement", "mov eax, [ebx*esi+4]\nnop\n", "ebx*esi+4", "90"),
        // ah in front of a "*" is the number 0Ah: a scale alone, or a scale with a base
        both("scale alone", "mov eax, [ah*2]\nnop\n", "ah*2", "90"),
        both("scale alone after jmp", "jmp [ah*2]\nnop\n", "ah*2", "90"),
        both("scale and base", "mov [ebx+ah*2], eax\nnop\n", "ebx+ah*2", "90"),
        both("scale and base, ah first", "mov eax, [ah*2+ebx]\nnop\n", "ah*2+ebx", "90"),
        // a base alone, left by a trailing "+"
        both("trailing plus", "mov eax, [ebx+]\nnop\n", "ebx+", "90"),
        // esp cannot be an index: with a scale (or twice) it is reported
        both("esp index with a scale", "mov eax, [esp*2+8]\nnop\n", "esp*2+8", "90"),
        both("esp index with a scale, base", "jmp [ebx+esp*4]\nnop\n", "ebx+esp*4", "90"),
        both("esp index alone", "mov [esp*1], eax\nnop\n", "esp*1", "90"),
        both("esp twice", "mov eax, [esp+esp]\nnop\n", "esp+esp", "90"),
    });
}

TEST(Mov_Errors, Scales_Other_Than_1_2_4_8_Are_Reported_In_Both_Passes) {
    auto both = [](const char *name, const char *src, const char *text, const char *bytes) {
        const std::string rep = E(kWrong, text, 1);
        return Error_Case{name, src, rep, rep, bytes};
    };
    Run_Cases({
        both("scale 3", "mov eax, [ebx+esi*3]\nnop\n", "ebx+esi*3", "90"),
        both("scale 5, blanks removed", "mov eax, [ ebx + 5 * esi ]\nnop\n", "ebx+5*esi", "90"),
        both("scale 16 as destination", "mov [esi*16+8], eax\nnop\n", "esi*16+8", "90"),
        both("scale 0 with an immediate", "mov dword ptr [esi*0], 1\nnop\n", "esi*0", "90"),
        both("scale 3 after jmp", "jmp [ebx+esi*3]\nnop\n", "ebx+esi*3", "90"),
        both("the last scale counts", "mov eax, [esi*4*3]\nnop\n", "esi*4*3", "90"),
    });
}

TEST(Mov_Errors, Values_That_Do_Not_Fit_Are_Reported_And_Emit_Nothing) {
    auto both = [](const char *name, const char *src, const char *text, const char *bytes) {
        const std::string rep = E("Number too big:", text, 1);
        return Error_Case{name, src, rep, rep, bytes};
    };
    Run_Cases({
        both("byte register", "mov al, 256\nnop\n", "256", "90"),
        both("byte register, below -128", "mov cl, -129\nnop\n", "-129", "90"),
        both("word register", "mov ax, 70000\nnop\n", "70000", "90"),
        both("word register, below -32768", "mov dx, -32769\nnop\n", "-32769", "90"),
        both("dword register, beyond 32 bits", "mov eax, 4294967296\nnop\n", "4294967296", "90"),
        both("hexadecimal beyond 32 bits", "mov ebx, 100000000h\nnop\n", "100000000h", "90"),
        both("byte memory by keyword", "mov byte ptr [ebx], 300\nnop\n", "300", "90"),
        both("word memory by keyword", "mov word ptr [1000h], 12345h\nnop\n", "12345h", "90"),
        {"byte memory by label", "b db 0\nmov [b], 256\n", E("Number too big:", "256", 2),
         E("Number too big:", "256", 2), "00"},
        both("memory expression", "mov byte ptr [ebx+esi*4+8], -200\nnop\n", "-200", "90"),
        both("displacement beyond 32 bits", "mov eax, [ebx+100000004h]\nnop\n", "ebx+100000004h",
             "90"),
        both("address beyond 32 bits", "mov [4294967300], eax\nnop\n", "4294967300", "90"),
        both("scale beyond 32 bits", "mov eax, [esi*100000004h]\nnop\n", "esi*100000004h", "90"),
        both("jmp through an address beyond 32 bits", "jmp [100000000h]\nnop\n", "100000000h",
             "90"),
        both("jmp to an address beyond 32 bits", "jmp 100000000h\nnop\n", "100000000h", "90"),
        both("call to an address beyond 32 bits", "call 4294967296\nnop\n", "4294967296", "90"),
    });
}

TEST(Mov_Errors, Register_Sizes) {
    auto both = [](const char *name, const char *src, const std::string &msg, const char *text,
                   const char *bytes) {
        const std::string rep = E(msg, text, 1);
        return Error_Case{name, src, rep, rep, bytes};
    };
    Run_Cases({
        // 8- and 16-bit registers inside brackets
        both("16-bit register in the source", "mov eax, [bx]\nnop\n", kRegSize, "bx", "90"),
        both("8-bit register as destination", "mov [al], 5\nnop\n", kRegSize, "al", "90"),
        both("16-bit base", "mov [ax+4], eax\nnop\n", kRegSize, "ax+4", "90"),
        both("16-bit index", "jmp [ ebx + si ]\nnop\n", kRegSize, "ebx+si", "90"),
        both("8-bit index after the scale", "mov eax, [ebx+2*ah]\nnop\n", kRegSize, "ebx+2*ah",
             "90"),
        both("8-bit scaled index", "mov eax, [ebx+cl*2]\nnop\n", kRegSize, "ebx+cl*2", "90"),
        both("jmp through a 16-bit register", "jmp [di]\nnop\n", kRegSize, "di", "90"),
        // registers of different sizes: reported with the second operand
        both("32 from 8", "mov eax, bl\nnop\n", kMismatch, "bl", "90"),
        both("8 from 16", "mov al, bx\nnop\n", kMismatch, "bx", "90"),
        both("16 from 32", "mov cx, edx\nnop\n", kMismatch, "edx", "90"),
    });
}

TEST(Mov_Errors, A_Reported_Destination_Is_The_Statements_Only_Report) {
    // nothing further about the statement: no size mismatch, no word about the source
    Run_Cases({
        {"then a register of another size", "mov 5, ax\nnop\n", E(kUndef, "5", 1),
         E(kUndef, "5", 1), "90"},
        {"then an undefined source", "mov foo, bar\nnop\n", E(kUndef, "foo", 1),
         E(kUndef, "foo", 1), "90"},
        {"then empty brackets", "mov [al], []\nnop\n", E(kRegSize, "al", 1), E(kRegSize, "al", 1),
         "90"},
        {"then a value too big", "mov [ ], 100000000h\nnop\n", E(kEmpty, "[ ]", 1),
         E(kEmpty, "[ ]", 1), "90"},
        {"a string after pop, then the register", "pop \"s\" eax\nnop\n",
         E("Can not take string here:", "\"s\"", 1), E("Can not take string here:", "\"s\"", 1),
         "90"},
    });
}

TEST(Mov_Errors, Brackets_Outside_Mov_And_Jmp) {
    Run_Cases({
        {"a statement that begins with brackets", "[ebx]\nnop\n",
         E("Orphan barackets here:", "[ebx]", 1), E("Orphan barackets here:", "[ebx]", 1), "90"},
        {"after retn", "retn [ebx]\n", E("Unknown Mode or Menmonic:", "[ebx]", 1),
         E("Unknown Mode or Menmonic:", "[ebx]", 1), ""},
        {"after db", "db 1 [ 2 ]\n", E("Unknown Mode or Menmonic:", "[ 2 ]", 1),
         E("Unknown Mode or Menmonic:", "[ 2 ]", 1), "01"},
        {"after a whole mov", "mov eax, ebx [ecx]\n", E("Orphan barackets here:", "[ecx]", 1),
         E("Orphan barackets here:", "[ecx]", 1), "8B C3"},
    });
}

} // namespace
