// The keyword table, Check_Token, Str_Cmp_Nz_Token and Peek_Line_For_Token.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "encodings/encoders.h"
#include "encodings/forms.h"
#include "parser/handlers.h"
#include "parser/keywords.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

struct Row {
    const char *name;
    std::uint32_t type;
    Keyword_Handler handler;
    std::uint32_t param1, param2;
};

// The whole table, in lookup order, as the language defines it.
const std::vector<Row> kExpected = {
    {"byte", 6, On_Token_BYTE, 0, 0},        {"word", 6, On_Token_WORD, 0, 0},
    {"dword", 6, On_Token_DWORD, 0, 0},      {"ptr", 6, On_Token_PTR, 0, 0},
    {"mov", 1, On_Token_MOV, 0, 0},          {"struc", 2, On_Token_STRU, 0, 0},
    {"ends", 2, On_Token_ENDS, 0, 0},        {"proc", 2, On_Token_PROC, 0, 0},
    {"uses", 2, On_Token_USES, 0, 0},        {"arg", 2, On_Token_ARG, 0, 0},
    {"local", 2, On_Token_LOCAL, 0, 0},      {"endp", 2, On_Token_ENDP, 0, 0},
    {"call", 1, On_Token_CALL, 0, 0},        {"jmp", 1, On_Token_JMP, 0, 0},
    {"org", 2, On_Token_ORG, 0, 0},          {"disp", 2, On_Token_DISP, 0, 0},
    {"cli", 1, On_Inst_1byte, 0xFA, 0},      {"rep", 1, On_Inst_1byte, 0xF3, 0},
    {"ret", 1, On_Token_RET, 0xC3, 0},       {"retn", 1, On_Token_RETN, 0, 0},
    {"include", 2, On_Include_File, 0, 0},   {"db", 1, On_Define_Byte, 0, 0},
    {"dw", 1, On_Define_Word, 0, 0},         {"dd", 1, On_Define_Dword, 0, 0},
    {"nop", 1, On_Inst_1byte, 0x90, 0},      {"cbw", 1, On_Inst_1byte, 0x98, 0},
    {"cdq", 1, On_Inst_1byte, 0x99, 0},      {"cld", 1, On_Inst_1byte, 0xFC, 0},
    {"clc", 1, On_Inst_1byte, 0xF8, 0},      {"cmc", 1, On_Inst_1byte, 0xF5, 0},
    {"hlt", 1, On_Inst_1byte, 0xF4, 0},      {"int3", 1, On_Inst_1byte, 0xCC, 0},
    {"into", 1, On_Inst_1byte, 0xCE, 0},     {"iret", 1, On_Inst_1byte, 0xCF, 0},
    {"iretd", 1, On_Inst_1byte, 0xCF, 0},    {"aaa", 1, On_Inst_1byte, 0x37, 0},
    {"cpuid", 1, On_Inst_2byte, 0x0F, 0xA2}, {"rdtsc", 1, On_Inst_2byte, 0x0F, 0x31},
    {"aad", 1, On_Inst_2byte, 0xD5, 0x0A},   {"aam", 1, On_Inst_2byte, 0xD4, 0x0A},
    {"aas", 1, On_Inst_1byte, 0x3F, 0},      {"lahf", 1, On_Inst_1byte, 0x9F, 0},
    {"leave", 1, On_Inst_1byte, 0xC9, 0},    {"pushad", 1, On_Inst_1byte, 0x60, 0},
    {"pusha", 1, On_Inst_1byte, 0x60, 0},    {"pushfd", 1, On_Inst_1byte, 0x9C, 0},
    {"pushf", 1, On_Inst_1byte, 0x9C, 0},    {"pop", 1, On_Token_POP, 0, 0},
    {"popad", 1, On_Inst_1byte, 0x61, 0},    {"popa", 1, On_Inst_1byte, 0x61, 0},
    {"popfd", 1, On_Inst_1byte, 0x9D, 0},    {"popf", 1, On_Inst_1byte, 0x9D, 0},
    {"push", 1, On_Token_PUSH, 0, 0},        {"lock", 1, On_Inst_1byte, 0xF0, 0},
    {"sti", 1, On_Inst_1byte, 0xFB, 0},
};

std::string Upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
// "pushad" -> "PuShAd"
std::string Mixed(std::string s) {
    for (std::size_t i = 0; i < s.size(); i += 2)
        s[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    return s;
}

TEST(Keyword_Table, Holds_The_Keywords_In_Order_With_Types_Handlers_And_Parameters) {
    std::uint32_t count = 0;
    const Keyword_Entry *table = Keyword_Table(count);
    ASSERT_GT(count, kExpected.size());
    for (std::uint32_t i = 0; i < kExpected.size(); ++i) {
        SCOPED_TRACE(kExpected[i].name);
        EXPECT_EQ(table[i].name, kExpected[i].name) << "row " << i;
        EXPECT_EQ(table[i].type, kExpected[i].type);
        EXPECT_EQ(table[i].handler, kExpected[i].handler);
        EXPECT_EQ(table[i].param1, kExpected[i].param1);
        if (kExpected[i].handler == On_Inst_2byte) {
            EXPECT_EQ(table[i].param2, kExpected[i].param2);
        }
    }
}

TEST(Check_Token, Finds_Every_Keyword_In_Any_Case_And_Publishes_Its_Entry) {
    Fresh_State st;
    std::uint32_t count = 0;
    const Keyword_Entry *table = Keyword_Table(count);
    for (std::uint32_t i = 0; i < kExpected.size(); ++i) {
        for (const std::string &w :
             {std::string(kExpected[i].name), Upper(kExpected[i].name), Mixed(kExpected[i].name)}) {
            SCOPED_TRACE(w);
            g.stmt = Stmt_State{};
            ASSERT_EQ(Check_Token(U8(w), Size(w)), 0);
            EXPECT_EQ(g.stmt.token_type, kExpected[i].type);
            EXPECT_EQ(g.stmt.token_method, kExpected[i].handler);
            EXPECT_EQ(g.stmt.token_params, &table[i]);
        }
    }
}

// After them, every mnemonic of the table of forms that is not one of them, then `short`,
// then `equ` and `align`.
TEST(Keyword_Table, Then_Holds_Every_Other_Mnemonic_Of_The_Forms_And_Short) {
    std::uint32_t count = 0;
    const Keyword_Entry *table = Keyword_Table(count);
    std::uint32_t row = static_cast<std::uint32_t>(kExpected.size());
    for (std::size_t i = 0; i < Mnemonics().size(); ++i) {
        const Mnemonic &m = Mnemonics()[i];
        if (m.name == "push" || m.name == "pop" || m.name == "call" || m.name == "jmp") continue;
        SCOPED_TRACE(std::string(m.name));
        ASSERT_LT(row, count);
        EXPECT_EQ(table[row].name, m.name);
        EXPECT_EQ(table[row].type, TOKEN_TYPE_INSTRUCTION);
        EXPECT_EQ(table[row].handler, On_Token_Forms);
        EXPECT_EQ(table[row].param1, i);
        ++row;
    }
    ASSERT_EQ(row + 3, count);
    EXPECT_EQ(table[row].name, "short");
    EXPECT_EQ(table[row].handler, On_Token_SHORT);
    EXPECT_EQ(table[row + 1].name, "equ");
    EXPECT_EQ(table[row + 1].type, TOKEN_TYPE_DIRECTIVE);
    EXPECT_EQ(table[row + 1].handler, On_Token_EQU);
    EXPECT_EQ(table[row + 2].name, "align");
    EXPECT_EQ(table[row + 2].type, TOKEN_TYPE_DIRECTIVE);
    EXPECT_EQ(table[row + 2].handler, On_Token_ALIGN);
    for (std::uint32_t i = 0; i < count; ++i) { // every name in any case finds its own row
        Fresh_State st;
        for (const std::string &w : {std::string(table[i].name), Upper(std::string(table[i].name)),
                                     Mixed(std::string(table[i].name))}) {
            ASSERT_EQ(Check_Token(U8(w), Size(w)), 0) << w;
            EXPECT_EQ(g.stmt.token_params, &table[i]) << w;
        }
    }
}

TEST(Check_Token, Rejects_Words_That_Are_Not_Whole_Keywords_And_Keeps_The_Last_Match) {
    Fresh_State st;
    ASSERT_EQ(Check_Token(U8("cpuid"), 5), 0);
    const Stmt_State before = g.stmt;
    for (const char *w :
         {"movs", "mo", "movx", "m", "nop:", "pushadd", "push1", "retn8", "db1", "int4", "iretdd",
          "dwor", "bytes", "xmov", "mov,", "include.asm", "eax"}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(Check_Token(U8(w), Size(w)), -1);
        EXPECT_EQ(g.stmt.token_type, before.token_type);
        EXPECT_EQ(g.stmt.token_method, before.token_method);
        EXPECT_EQ(g.stmt.token_params, before.token_params);
    }
    // Only A..Z are folded: "[" is not a capital "{", and "@" is not a capital "`".
    EXPECT_EQ(Check_Token(U8("MO\x56"), 3), 0); // "MOV"
    EXPECT_EQ(Check_Token(U8("n\x4fp"), 3), 0);
    EXPECT_EQ(Check_Token(U8("n\x6f\x50"), 3), 0);
    EXPECT_EQ(Check_Token(U8("no\x70\x00"), 4), -1); // a NUL makes it another word
}

TEST(Check_Token, Matches_Only_The_Given_Length_Of_A_Longer_Text) {
    Fresh_State st;
    const std::string text = "movxy eax";
    EXPECT_EQ(Check_Token(U8(text), 3), 0);
    EXPECT_EQ(g.stmt.token_method, On_Token_MOV);
    EXPECT_EQ(Check_Token(U8(text), 5), -1);
}

TEST(Check_Token, Traces_The_Token_Its_Length_And_The_Outcome) {
    Fresh_State st;
    Check_Token(U8("MOV"), 3);
    EXPECT_EQ(st.Take_Trace(),
              Msg("+++Check Token:") + Inl("MOV") + Dec(3) + Inl("Token Match OK"));
    Check_Token(U8("movs eax"), 4);
    EXPECT_EQ(st.Take_Trace(), Msg("+++Check Token:") + Inl("movs") + Dec(4) + Inl("NO Match"));
}

struct Cmp_Case {
    std::string a, b;
    std::uint32_t expected;
};

TEST(Str_Cmp_Nz_Token, Folds_Capitals_Of_The_First_Text_Only) {
    const std::vector<Cmp_Case> cases = {
        {"mov", "mov", 1},   {"MoV", "mov", 1},       {"MOV", "mov", 1}, {"mov", "MOV", 0},
        {"mov", "movx", 0},  {"movx", "mov", 0},      {"", "", 1},       {"a", "", 0},
        {"[", "{", 0},       {"@", "`", 0},           {"Z9_", "z9_", 1}, {"int3", "int4", 0},
        {"\xC1", "\xE1", 0}, {"PUSHAD", "pushad", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(Str_Cmp_Nz_Token(U8(c.a), Size(c.a), U8(c.b), Size(c.b)), c.expected);
    }
    const std::string nul_a("a\0b", 3), nul_b("a\0c", 3);
    EXPECT_EQ(Str_Cmp_Nz_Token(U8(nul_a), 3, U8(nul_a), 3), 1u);
    EXPECT_EQ(Str_Cmp_Nz_Token(U8(nul_a), 3, U8(nul_b), 3), 0u);
}

struct Peek_Case {
    std::string text;     // the whole file's text
    std::size_t from;     // start_pos
    std::int32_t result;  // 0 or -1
    std::string expected; // the word found
};

TEST(Peek_Line_For_Token, Finds_The_Next_Word_On_The_Line_With_Its_Own_Delimiters) {
    const std::vector<Peek_Case> cases = {
        {"name proc\r\n", 4, 0, "proc"},
        {"name   \t  proc\tuses", 4, 0, "proc"},
        {"name proc", 4, 0, "proc"}, // the end of the text ends the word
        {"name\r\nproc", 4, -1, ""},
        {"name\nproc", 4, -1, ""},
        {"name\rproc", 4, -1, ""},
        {"name  \t \r\nproc", 4, -1, ""},
        {"name", 4, -1, ""},
        {"name   ", 4, -1, ""},
        // Only blank, TAB, CR and LF delimit: a comma, an equal sign or a semicolon
        // belongs to the word found.
        {"name ,db 1", 4, 0, ",db"},
        {"name db,1", 4, 0, "db,1"},
        {"name =x y", 4, 0, "=x"},
        {"name ;comment", 4, 0, ";comment"},
        {"name,db 1", 4, 0, ",db"},
        {"name \"s\" x", 4, 0, "\"s\""},
        {"name [eax]\n", 4, 0, "[eax]"},
        {"x db\n", 1, 0, "db"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Fresh_State st;
        g.pass.lex_end = U8(c.text) + c.text.size();
        const std::uint8_t *start = nullptr;
        std::uint32_t size = 0;
        ASSERT_EQ(Peek_Line_For_Token(U8(c.text) + c.from, start, size), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(start), size), c.expected);
        }
        EXPECT_EQ(st.Take_Trace(), Msg("+++Peek Line for Token"));
    }
}

TEST(Peek_Line_For_Token, Stops_At_The_End_Of_The_Text_Not_At_Bytes_Behind_It) {
    Fresh_State st;
    const std::string buffer = "x   dbgarbage";
    g.pass.lex_end = U8(buffer) + 6; // the file's text is "x   db"
    const std::uint8_t *start = nullptr;
    std::uint32_t size = 0;
    ASSERT_EQ(Peek_Line_For_Token(U8(buffer) + 1, start, size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(start), size), "db");
    g.pass.lex_end = U8(buffer) + 3; // "x  "
    EXPECT_EQ(Peek_Line_For_Token(U8(buffer) + 1, start, size), -1);
}

} // namespace
