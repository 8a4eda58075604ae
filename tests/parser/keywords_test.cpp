// The keyword table (what its kinds of words do), Check_Token, Str_Cmp_Nz_Token and
// Peek_Line_For_Token.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "encodings/encoders.h"
#include "encodings/forms.h"
#include "parser/handlers.h"
#include "parser/keywords.h"
#include "parser/operands.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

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

// The words that do not start a procedure's body: the declarations and the size words.
// Every other keyword is an instruction (db, dw and dd included).
const std::set<std::string> kNotInstructions = {
    "byte",  "word", "dword", "ptr",    "short",  "struc",   "ends",
    "proc",  "uses", "arg",   "local",  "endp",   "org",     "include",
    "disp",  "equ",  "align", "global", "extern", "section", "segment",
    "times", // (the statement it repeats starts the body)
};
// The words taken before an operand of mov: the sizes.
// (`short` is a qualifier of jumps only: mov refuses it.)
const std::set<std::string> kSizeWords = {"byte", "word", "dword", "ptr"};
// The words that are keywords only where a statement begins: among operands, names.
const std::set<std::string> kStatementWords = {"global", "extern", "resb", "resw", "resd", "times"};

std::vector<std::string> Table_Names() {
    std::uint32_t count = 0;
    const Keyword_Entry *table = Keyword_Table(count);
    std::vector<std::string> names;
    for (std::uint32_t i = 0; i < count; ++i)
        names.emplace_back(table[i].name);
    return names;
}

TEST(Keyword_Table, Names_Are_Lower_Case_And_Each_Stands_Once) {
    const std::vector<std::string> names = Table_Names();
    ASSERT_GE(names.size(), 55u);
    std::set<std::string> seen;
    for (const std::string &n : names) {
        for (char c : n)
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << n;
        EXPECT_TRUE(seen.insert(n).second) << n << " stands twice: the second is never found";
    }
    for (const std::string &n : kNotInstructions)
        EXPECT_EQ(1u, seen.count(n)) << n;
}

TEST(Check_Token, Finds_Every_Keyword_In_Any_Case_And_Publishes_Its_Entry) {
    Fresh_State st;
    std::uint32_t count = 0;
    const Keyword_Entry *table = Keyword_Table(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::string name(table[i].name);
        for (const std::string &w : {name, Upper(name), Mixed(name)}) {
            SCOPED_TRACE(w);
            g.stmt = Stmt_State{};
            ASSERT_EQ(Check_Token(U8(w), Size(w)), 0);
            EXPECT_EQ(g.stmt.token_type, table[i].type);
            EXPECT_EQ(g.stmt.token_method, table[i].handler);
            EXPECT_EQ(g.stmt.token_params, &table[i]);
        }
    }
}

// The first instruction of a procedure ends its header: the entry code goes before it.
TEST(Keywords, Every_Instruction_And_Only_An_Instruction_Starts_A_Procedure_Body) {
    for (const std::string &w : Table_Names()) {
        SCOPED_TRACE(w);
        Fresh_State st(true);
        g.pass.parse_hll_mode = HLL_PROC_HEADER;
        g.pass.proc_crt = -1;
        st.Take_Trace();
        On_Mode_Default(U8(w), Size(w));
        const bool body = st.Take_Trace().find("+++Generate Prologue:") != std::string::npos;
        EXPECT_EQ(kNotInstructions.count(w) == 0, body);
    }
}

// Among the operands of mov only the size words (and `short`) are taken; any other keyword
// is refused, but for those that are keywords only where a statement begins.
TEST(Keywords, Only_The_Size_Words_Stand_Among_Mov_Operands) {
    for (const std::string &w : Table_Names()) {
        SCOPED_TRACE(w);
        Fresh_State st(true);
        g.pass.parse_mode = MODE_MOV1;
        On_Mode_MOV1(U8(w), Size(w));
        const bool refused = st.console.find("Error:Can not use here:" + w) != std::string::npos;
        if (kStatementWords.count(w) != 0) { // a name: the operand itself
            EXPECT_FALSE(refused) << st.console;
            EXPECT_EQ(MODE_MOV2, g.pass.parse_mode);
            continue;
        }
        EXPECT_EQ(kSizeWords.count(w) == 0, refused) << st.console;
        EXPECT_EQ(MODE_MOV1, g.pass.parse_mode) << "the operand is still to come";
    }
}

// Every mnemonic of the table of forms is a keyword of its own that runs the form
// matcher with the mnemonic's index (push, pop, call and jmp keep their own handlers).
TEST(Keyword_Table, Every_Mnemonic_Of_The_Forms_Is_A_Keyword_For_Its_Forms) {
    Fresh_State st;
    for (std::size_t i = 0; i < Mnemonics().size(); ++i) {
        const Mnemonic &m = Mnemonics()[i];
        if (m.name == "push" || m.name == "pop" || m.name == "call" || m.name == "jmp") continue;
        SCOPED_TRACE(std::string(m.name));
        const std::string w(m.name);
        ASSERT_EQ(Check_Token(U8(w), Size(w)), 0);
        EXPECT_EQ(g.stmt.token_type, TOKEN_TYPE_INSTRUCTION);
        EXPECT_EQ(g.stmt.token_method, On_Token_Forms);
        EXPECT_EQ(g.stmt.token_params->param1, i);
    }
    struct Own {
        const char *name;
        Keyword_Handler handler;
    };
    for (const Own &o :
         {Own{"short", On_Token_SHORT}, Own{"equ", On_Token_EQU}, Own{"align", On_Token_ALIGN}}) {
        ASSERT_EQ(Check_Token(U8(o.name), Size(o.name)), 0) << o.name;
        EXPECT_EQ(g.stmt.token_method, o.handler) << o.name;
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
