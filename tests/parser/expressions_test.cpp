// Numbers in 0x and 0b form, character constants, strings in single quotes, constant
// expressions and blanks around their operators, through the real binary: each program
// assembles without a report to the bytes NASM makes of the same text (or, where NASM
// reads the text another way, to the bytes given).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"
#include "e2e/nasm_programs.h"

namespace {

// The same text goes to both assemblers in each case, so a number form has to mean the same thing
// in both. The last case also states its bytes, which show that a string under dw or dd is filled
// with zeros to a whole unit: 'c' gives 63 00 and 'abc' gives 61 62 63 00.
TEST(Expressions, Numbers_And_Character_Constants_Assemble_As_Nasm_Does) {
    // Leading zeros do not count towards the 32-bit limit: 0x000000001 has nine digits but is the
    // value 1. Both cases of the prefix letter are tried, so 0B11 is 3.
    const std::string numbers = "mov eax, 0x1F\nmov ebx, 0X1f\nmov cl, 0b1010\nadd eax, 0x10\n"
                                "push 0x7f\ndb 0xFF, 0B11, 0x0\ndd 0xFFFFFFFF, 0x000000001\n"
                                "mov dx, 0bh\n"; // 0bh stays the hexadecimal number 11
    // The first character is the lowest byte: 'ab' is the number 0x6261, so mov ax stores 61 62. A
    // constant can also be a term of a sum: 'a'+1 is 98 and 'a' - 'A' is 32.
    const std::string chars = "mov al, 'a'\nmov ax, 'ab'\nmov eax, \"abcd\"\nadd al, '0'\n"
                              "cmp al, ' '\npush 'ab'\nmov ecx, 'a'+1\nsub al, 'a' - 'A'\n";
    Check_Programs({
        {"0x, 0X and 0b numbers as immediates and data", numbers, numbers, {}, ""},
        {"character constants where a number stands: little-endian, as db stores them",
         chars,
         chars,
         {},
         ""},
        {"strings in single quotes; a quote of the other kind is an ordinary byte",
         "db 'hello', 10, \"it's\", 'say \"hi\"', 0\ndw 'ab', 'c'\ndd 'abcd', 'abc'\n",
         "db 'hello', 10, \"it's\", 'say \"hi\"', 0\ndw 'ab', 'c'\ndd 'abcd', 'abc'\n",
         {},
         "68 65 6C 6C 6F 0A 69 74 27 73 73 61 79 20 22 68 69 22 00 61 62 63 00 61 62 63 64 61 62 "
         "63 00"},
    });
}

TEST(Expressions, Operators_Precedence_And_Blanks_Assemble_As_Nasm_Does) {
    // Each line gives another value if two levels are swapped. In 1|2^3&4<<1+1*2 the shift count
    // is 3, 4<<3 is 32, 3&32 is 0, 2^0 is 2 and 1|2 is 3. Equal levels group from the left: 6-2-1
    // is 3, not 5, and 64/4/2 is 8, not 32.
    const std::string ops =
        "mov eax, 2+3*4\nmov eax, (2+3)*4\nmov eax, 7/2\nmov eax, 7 % 3\nmov eax, 1<<4|1\n"
        "mov eax, 0xF0&0x3C^1\nmov eax, ~0\nmov eax, -(2+3)\nmov eax, 256>>4\n"
        "mov eax, 1|2^3&4<<1+1*2\nmov eax, ((1))\nmov eax, 6-2-1\nmov eax, 64/4/2\n";
    // The words of an expression arrive separated by blanks and must be joined before they are
    // evaluated. With len at 5, ( len + 1 ) * 2 is 12. In the dd line the comma follows a blank
    // and touches the next word, yet it still separates two values: 16/4 and 256%7, both 4.
    const std::string blanks =
        "BUF equ 100h\nBUFLEN equ 16\nmsg db \"hello\"\nlen equ $ - msg\nmov ecx, BUF + 4\n"
        "mov edx, BUFLEN * 2\nmov eax, ( len + 1 ) * 2\ndb 1 + 2, 3 - 1, 4\n"
        "mov eax, BUF << 1\ndd BUFLEN / 4 ,BUF % 7\nadd eax, len - 1\n";
    // The second and third texts differ only where the two syntaxes do: NASM gets align with db 0,
    // as it would otherwise pad with nop, and byte without ptr. In the align case N is 8/4 = 2, so
    // the code ending at offset 13 is padded to 16. In the negation case N is 5, hence FB for a
    // byte, and -'a' is -97, hence 9F.
    Check_Programs({
        {"the usual precedence on 32-bit values", ops, ops, {}, ""},
        {"blanks around an operator standing alone join the words", blanks, blanks, {}, ""},
        {"labels that cancel, divided; a constant expression as a count",
         "start: db 1, 2, 3, 4, 5, 6, 7, 8\nstop:\nN equ (stop-start)/4\nmov eax, N\n"
         "align N*4\nmov ecx, (stop - start) * 2 + start\n",
         "start: db 1, 2, 3, 4, 5, 6, 7, 8\nstop:\nN equ (stop-start)/4\nmov eax, N\n"
         "align N*4, db 0\nmov ecx, (stop - start) * 2 + start\n",
         {},
         ""},
        {"a minus before a name negates it where a value stands",
         "N equ 5\nmov eax, -N\npush -N\nadd eax, -N\ndb -N, 1\ndd 1, -N\nmov al, -'a'\n"
         "M equ -N\ndd M\n",
         "N equ 5\nmov eax, -N\npush -N\nadd eax, -N\ndb -N, 1\ndd 1, -N\nmov al, -'a'\n"
         "M equ -N\ndd M\n",
         {},
         "B8 FB FF FF FF 6A FB 83 C0 FB FB 01 01 00 00 00 FB FF FF FF B0 9F FB FF FF FF"},
        {"so does a minus with blanks after it (it was skipped: `- 1` placed 1)",
         "N equ 5\nmov eax, - 1\npush - 1\nadd eax, -  N\ndb - 1, 2\ndd 3, - 1\n"
         "mov eax, - (2+3)\nmov byte ptr [ebx], - 1\ncmp eax, -\t100h\nM equ - N\ndd M\n",
         "N equ 5\nmov eax, - 1\npush - 1\nadd eax, -  N\ndb - 1, 2\ndd 3, - 1\n"
         "mov eax, - (2+3)\nmov byte [ebx], - 1\ncmp eax, -\t100h\nM equ - N\ndd M\n",
         {},
         ""},
        {"name: equ value, as name equ value",
         "msg: db \"hey\"\nlen: equ $ - msg\nK: EQU len*2\nmov eax, len\nmov ebx, K\n",
         "msg: db \"hey\"\nlen: equ $ - msg\nK: EQU len*2\nmov eax, len\nmov ebx, K\n",
         {},
         "68 65 79 B8 03 00 00 00 BB 06 00 00 00"},
    });
}

// A short form chosen in pass 2 alone would move the labels that pass 1 has placed. So add eax
// takes 05 with four bytes for the value 1, and push takes 68 with four bytes for 8, though both
// values fit a signed byte. In the second case t_end - t is 12, so the third dword is 3.
TEST(Expressions, Forward_Names_In_An_Expression_Take_The_Full_Size_In_Both_Passes) {
    // pass 1 cannot know (e-s)/4 yet: the 32-bit immediate form, also where it ends small
    Check_Programs({
        {"add and push of an expression of labels further down",
         "add eax, (e-s)/4\npush (e - s) * 2\ns: dd 0\ne:\n",
         "",
         {},
         "05 01 00 00 00 68 08 00 00 00 00 00 00 00"},
        {"a difference of a label before and one further down, divided",
         "t: dd 1, 2, (t_end - t) / 4\nt_end:\nN equ (t_end - t) / 4\nmov eax, N\n",
         "t: dd 1, 2, (t_end - t) / 4\nt_end:\nN equ (t_end - t) / 4\nmov eax, N\n",
         {},
         "01 00 00 00 02 00 00 00 03 00 00 00 B8 03 00 00 00"},
    });
}

// With N at 4, ebx+N*4 has displacement 16, while esi*4+N*2 keeps esi scaled by 4 and adds 8.
// Negative results are covered by ebx-N*2 (-8) and N*-1 (-4), and N<<8 is 1024, too large for a
// one-byte displacement.
TEST(Expressions, A_Constant_Expression_Is_A_Displacement_Term_In_Brackets) {
    // a product of numbers and constants is a displacement; one with a register in it
    // stays a scaled index
    const std::string source =
        "N equ 4\nmov eax, [ebx+N*4]\nmov eax, [ebx+(N-1)*4]\nmov eax, [esi*4+N*2]\n"
        "mov eax, [ebx + N * 2 + 1]\nmov eax, [N*4]\nmov eax, [ebx-N*2]\n"
        "mov eax, [ebx+esi*4+(N<<8)]\nmov eax, [ebx+N*-1]\nmov al, [ebx+\"a\"]\n"
        "mov eax, [ebx+esi+N/2]\nmov eax, [tab+N*4]\nmov al, [esi + ' ']\ntab: dd 1\n";
    Check_Programs({{"expressions beside registers and labels", source, source, {}, ""}});
}

// The file name is fixed here and has to stay the one passed to Run_Kex_Source below, or no report
// would match.
std::string Error_At(const char *msg, const char *token, int line) {
    return expect::Error(msg, token, "p.asm", line);
}

// A report quotes the operand as written, blanks included, rather than the term that failed; for
// an address it quotes what stands between the brackets. The nop after most of the statements
// shows that assembly goes on past the error.
TEST(Expressions, Errors_Name_The_Whole_Operand) {
    struct Case {
        const char *source;
        std::string pass1; // the reports of pass 1 (pass 2 makes them too)
        // What the output still holds after the errors, in hex. A refused mov, push or add places
        // nothing, leaving just the 90 of the nop, but an oversized db value keeps its low byte:
        // 0b111111111 is 511 and gives FF.
        const char *bytes;
    };
    // The size check looks at each number as well as the result: 4294967296-1 would fit 32 bits,
    // but its first term does not, so it is reported. The name is defined all the same, and dd N
    // places FF FF FF FF.
    const std::vector<Case> cases = {
        {"mov eax, 1/0\nnop\n", Error_At("Invalid operand:", "1/0", 1), "90"},
        {"mov eax, 5 % (2-2)\nnop\n", Error_At("Invalid operand:", "5 % (2-2)", 1), "90"},
        {"X equ 1/0\nnop\n", Error_At("Invalid operand:", "1/0", 1), "90"},
        {"mov eax, 'abcde'\nnop\n", Error_At("Number too big:", "'abcde'", 1), "90"},
        {"add eax, 0x100000000\nnop\n", Error_At("Number too big:", "0x100000000", 1), "90"},
        {"db 0b111111111\nnop\n", Error_At("Number too big:", "0b111111111", 1), "FF 90"},
        {"a: mov eax, a*2\nnop\n", Error_At("Invalid operand:", "a*2", 1), "90"},
        {"a: mov eax, ~a\nnop\n", Error_At("Invalid operand:", "~a", 1), "90"},
        {"a: mov eax, -a\nnop\n", Error_At("Invalid operand:", "-a", 1), "90"},
        {"mov eax, (1+2\nnop\n", Error_At("Undefined symbol:", "(1+2", 1), "90"},
        {"mov eax, 'ab\nnop\n", Error_At("Expecting end quote:", "'ab", 1), "90"},
        {"align 3 * 1\n", Error_At("Number too big:", "3 * 1", 1), ""},
        {"mov eax, [ebx+1/0]\nnop\n", Error_At("Wrong address expresion:", "ebx+1/0", 1), "90"},
        // digits that do not fit 32 bits, inside a sum and as a constant, as alone
        {"mov eax, 99999999999+1\nnop\n", Error_At("Number too big:", "99999999999+1", 1), "90"},
        {"push 1 + 0FFFFFFFFFh\nnop\n", Error_At("Number too big:", "1 + 0FFFFFFFFFh", 1), "90"},
        {"N equ 99999999999\nnop\n", Error_At("Number too big:", "99999999999", 1), "90"},
        {"N equ 4294967296-1\ndd N\n", Error_At("Number too big:", "4294967296-1", 1),
         "FF FF FF FF"},
        {"align 99999999999\nnop\n", Error_At("Number too big:", "99999999999", 1), "90"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const Run_Result r = Run_Kex_Source("p.asm", c.source);
        EXPECT_EQ(r.exit_code, 2);
        // The same reports are expected twice, once for each pass, so an error that only one pass
        // finds fails here.
        EXPECT_TRUE(Bytes_Equal(expect::Console("p.asm", c.pass1, c.pass1), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), r.output));
    }
}

// Joining would make 1 -1 the single value 0 and give 00 02 instead of 01 FF 02. NASM does read it
// as a subtraction, so its text has a comma between the two.
TEST(Expressions, A_Lone_Operator_Joins_Only_Where_Values_Stand) {
    // A statement's first word, and an operator written against a word, join nothing:
    // "db 1 -1" stays two values, as "-1" is a number of its own.
    Check_Programs({
        {"a minus against its number", "db 1 -1, 2\n", "db 1, -1, 2\n", {}, "01 FF 02"},
    });
}

} // namespace
