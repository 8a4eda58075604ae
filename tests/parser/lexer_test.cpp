// The source lexer: tokens, comments, line counting, its error reports and include
// contexts. Each case reads real files in a scratch directory, in-process, in pass 1;
// the tokens handed on are read back from the trace records of their handlers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assembler_state.h"
#include "e2e/harness.h"
#include "encodings/output_image.h"
#include "kex_asm.h"
#include "labels/labels.h"
#include "parser/lexer.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

const std::string kFinished = "\r\n[Parse Finished]\r\n";

struct Lexed {
    std::uint32_t result;
    std::string tokens;  // "W:word S:"string" B:[expr]", one blank between tokens
    std::string console; // without the closing "[Parse Finished]" line
    std::string ods;
    std::uint32_t out_crt;
    std::string image; // the first out_crt bytes
};

struct Options {
    bool errors = true;
    bool show_files = false;
};

// Reads the tokens back from the handlers' trace records: "+++On Have Token:" (word),
// "On Have Token String" (string), "+++On Have Token Brackets" (bracket expression),
// each followed by an inline copy of the token.
std::string Tokens_From_Trace(const std::string &ods) {
    const std::pair<std::string, std::string> kinds[] = {
        {"\r\n+++On Have Token:\0"s, "W:"},
        {"\r\nOn Have Token String\0"s, "S:"},
        {"\r\n+++On Have Token Brackets\0"s, "B:"},
    };
    std::string out;
    for (std::size_t at = 0; at < ods.size();) {
        std::size_t best = std::string::npos;
        const std::pair<std::string, std::string> *kind = nullptr;
        for (const auto &k : kinds) {
            std::size_t f = ods.find(k.first, at);
            if (f < best) best = f, kind = &k;
        }
        if (kind == nullptr) break;
        const std::size_t text = best + kind->first.size();
        const std::size_t end = ods.find('\0', text);
        if (!out.empty()) out += ' ';
        out += kind->second + ods.substr(text, end - text);
        at = end;
    }
    return out;
}

// Reads `input` (by default the first file) as the input file at level 0.
Lexed Lex(const File_List &files, Options opt = {}, std::string input = "") {
    if (input.empty()) input = files.front().first;
    char tmpl[] = "/tmp/kex_lex_XXXXXX";
    const fs::path dir = ::mkdtemp(tmpl);
    for (const auto &[name, bytes] : files) {
        fs::create_directories((dir / name).parent_path());
        Write_File(dir / name, bytes);
    }
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);

    Begin_Assembly(Trace_To::File, "ods.txt");
    g.run.opt.flag_option_errors = !opt.errors;
    g.run.opt.flag_option_files = opt.show_files;
    Allocate_Output_Image();
    g.pass.pass_nr = 1;
    Lexed r;
    platform::Console_Capture(&r.console);
    r.result = Parse_File(input);
    platform::Console_Capture(nullptr);
    EXPECT_EQ(-1, g.pass.include_level);
    g.run.ods.Close();
    r.ods = Read_File("ods.txt");
    r.tokens = Tokens_From_Trace(r.ods);
    r.out_crt = g.pass.out_crt;
    if (g.run.lp_out_buff && r.out_crt < 4096)
        r.image.assign(reinterpret_cast<const char *>(g.run.lp_out_buff.get()), r.out_crt);
    g.Reset();

    fs::current_path(cwd);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (r.result == 0) {
        EXPECT_GE(r.console.size(), kFinished.size());
        if (r.console.size() >= kFinished.size() &&
            r.console.compare(r.console.size() - kFinished.size(), kFinished.size(), kFinished) ==
                0)
            r.console.resize(r.console.size() - kFinished.size());
        else
            ADD_FAILURE() << "no \"[Parse Finished]\" at the end of the file";
    }
    return r;
}

Lexed Lex(const std::string &source, Options opt = {}) {
    return Lex(File_List{{"a.asm", source}}, opt);
}

std::string Err(const std::string &msg, const std::string &text, int line,
                const std::string &file = "a.asm") {
    return "\r\nError:" + msg + text + "\tIn file:" + file + ",line:[" + std::to_string(line) +
           "] ";
}
std::string Unknown(const std::string &word, int line, const std::string &file = "a.asm") {
    return Err("Unknown Instruction:", word, line, file);
}

struct Token_Case {
    std::string source;
    std::string tokens;
};

TEST(Lexer_Tokens, Words_Strings_Brackets_And_Separators) {
    const Token_Case cases[] = {
        {"", ""},
        {"mov eax,ebx\r\n", "W:mov W:eax W:ebx"},
        {"mov eax , ebx", "W:mov W:eax W:ebx"}, // the last word ends with the file
        {"a=b\tc,,d ", "W:a W:b W:c W:d"},
        {"\"a;b\" [eax+ebx*4]", "S:\"a;b\" B:[eax+ebx*4]"},
        {"\"\" []", "S:\"\" B:[]"},
        {"\"a b,c=d\tx\"", "S:\"a b,c=d\tx\""},
        {"[a b;c", ""}, // a semicolon drops the open expression
        {"[a b\"c\"]", "B:[a b\"c\"]"},
        // bracket, quote, slash and star inside a word are part of it
        {"t[ebx] eax*4 a\"b\" x/y a]b", "W:t[ebx] W:eax*4 W:a\"b\" W:x/y W:a]b"},
        // ... except a left bracket after a size keyword, which starts the bracket
        {"dword[ebx] Byte[x + 1] ptr[y] bytes[z]",
         "W:dword B:[ebx] W:Byte B:[x + 1] W:ptr B:[y] W:bytes[z]"},
        // bytes of class other are skipped between tokens and kept inside words; a minus
        // directly before a digit starts a word, any other one is skipped
        {"-5 +ebx @x !#%&)<> a-b", "W:-5 W:ebx W:x W:a-b"},
        {"-ebx --7 - 7 -0FFh x,-1", "W:ebx W:-7 W:7 W:-0FFh W:x W:-1"},
        // but $ (the current address) starts a word as a letter does
        {"jmp $ !$-msg $%&", "W:jmp W:$ W:$-msg W:$%&"},
        {"\x01\x7F\x80\xFFz a\xC3\xA9", "W:z W:a\xC3\xA9"},
        // the letter class: colon, question mark and 0x41..0x7E but the brackets
        {"start:\r\n? :x \\a ^b _c `d {e |f }g ~h",
         "W:start: W:? W::x W:\\a W:^b W:_c W:`d W:{e W:|f W:}g W:~h"},
        {".5 3x .", "W:.5 W:3x W:."},
        {"*a /b / *", "W:*a W:/b W:/ W:*"},
        {"a\0b c"s, "W:a W:c"}, // a zero byte is part of the word; its copy ends there
    };
    for (const Token_Case &c : cases) {
        SCOPED_TRACE(Escape_Bytes(c.source));
        EXPECT_EQ(c.tokens, Lex(c.source, {.errors = false}).tokens);
    }
}

// A word's trace copy ends at a zero byte in it, at every length a short copy takes
// its own way for; the record goes on with the word's full length.
TEST(Lexer_Trace, A_Zero_Byte_Ends_The_Copy_Of_A_Word_Of_Any_Length) {
    for (const std::string &word : {"a\0b"s, "ab\0de"s, "abcd\0fghijk"s, "abcdefghijklmn\0pqrstu"s,
                                    "abcdefghijklmnopqrstuvwxyz01234\0"s}) {
        SCOPED_TRACE(Escape_Bytes(word));
        const std::string kept = word.substr(0, word.find('\0'));
        const std::string record =
            "\r\n+++On Have Token:\0"s + kept + "\0len:\0dec="s + std::to_string(word.size()) + " ";
        EXPECT_NE(std::string::npos, Lex(word + " nop", {.errors = false}).ods.find(record));
    }
}

TEST(Lexer_Tokens, Comments) {
    const Token_Case cases[] = {
        {"x ; y z\r\nw", "W:x W:w"},
        {"x;y\nw", "W:x W:w"},
        {";x \"y\" [z]", ""},
        {"a /* b\r\n c */ d", "W:a W:d"},
        {"/*/ a", "W:a"}, // the star after the opening slash is the comment's first byte
        {"/**/a /***/ b", "W:a W:b"},
        {"/* x */*/ y", "W:*/ W:y"},
        {"a/*b*/c", "W:a/*b*/c"},   // a block comment begins only between tokens
        {"a /* \"b [c ; d", "W:a"}, // open at the end: dropped
        {"/*/", ""},
        {"/", "W:/"}, // the byte after the last one reads as zero
        {"/* *", ""},
    };
    for (const Token_Case &c : cases) {
        SCOPED_TRACE(Escape_Bytes(c.source));
        EXPECT_EQ(c.tokens, Lex(c.source, {.errors = false}).tokens);
    }
}

TEST(Lexer_Tokens, What_Is_Still_Open_At_A_Line_End_Or_The_End_Of_The_File) {
    const Token_Case cases[] = {
        {"\"ab\ncd e", "W:cd W:e"}, // an open string ends at LF, without a message
        {"\"ab\r\ncd", "W:cd"},     {"[eax\nebx]", "W:ebx]"}, {"[eax\r\nebx", "W:ebx"},
        {"x \"abc", "W:x"},         {"x [abc", "W:x"},        {"x", "W:x"},
    };
    for (const Token_Case &c : cases) {
        SCOPED_TRACE(Escape_Bytes(c.source));
        EXPECT_EQ(c.tokens, Lex(c.source, {.errors = false}).tokens);
    }
}

// Start and end records of the tokens, in order.
std::string Token_Trace(const std::string &ods) {
    std::string out;
    std::size_t at = 0;
    while (at < ods.size()) {
        std::size_t end = ods.find('\0', at);
        if (end == std::string::npos) end = ods.size();
        std::string rec = ods.substr(at, end - at);
        at = end + 1;
        // a value record (no zero byte of its own) may stand before a message record
        const std::size_t msg = rec.find("\r\n");
        if (msg != std::string::npos) rec = rec.substr(msg);
        if (rec.rfind("\r\n", 0) == 0)
            rec = "M" + rec.substr(2);
        else
            rec = "I" + rec;
        if (rec.find("Token:") != std::string::npos &&
            rec.find("Have Token") == std::string::npos &&
            rec.find("Check Token") == std::string::npos)
            out += rec + "|";
        else if (rec.find("Block Com") != std::string::npos)
            out += rec + "|";
    }
    return out;
}

TEST(Lexer_Trace, Start_And_End_Records_By_Class) {
    const Lexed r = Lex("a b\tc,d=e;f\r\ng\n.h 1 [x] \"s\" /*c*/ *s /t", {.errors = false});
    EXPECT_EQ("MStart Token: letter,|IEnd Token: space.|"
              "MStart Token: letter,|IEnd Token: TAB.|"
              "MStart Token: letter,|IEnd Token: Comma.|"
              "MStart Token: letter,|IEnd Token: =|"
              "MStart Token: letter,|IEnd Token: Semi.|"
              "MStart Token: letter,|IEnd Token: LF.|"
              "MStart Token: point,|IEnd Token: space.|"
              "MStart Token: Value,|IEnd Token: space.|"
              "MStart Token: Left Bracket,|IEnd Token: Right Bracket.|"
              "MStart Token: Quote2,|IEnd Token: Quote2.|"
              "MStart Block Comment:Is Slash+Star|MEnd Block Coment:Is Star+Slash|"
              "IEnd Token: space.|", // the words started by a star and a slash: no start record
              Token_Trace(r.ods));
    const Lexed cr = Lex("g\r\n", {.errors = false});
    EXPECT_EQ("MStart Token: letter,|IEnd Token: CR.|", Token_Trace(cr.ods));
}

TEST(Lexer_Tokens, The_Last_Word_Of_A_File_Is_Handed_On_As_If_A_Blank_Followed) {
    // while it is handled the byte before the blank is its last byte: "x:" is a label
    EXPECT_TRUE(Bytes_Equal("", Lex("nop\r\nx:").console));
    EXPECT_TRUE(Bytes_Equal(Unknown("x", 2), Lex("nop\r\nx").console));
    // and no end record is written for it
    EXPECT_EQ("MStart Token: letter,|", Token_Trace(Lex("zz", {.errors = false}).ods));
}

struct Console_Case {
    std::string source;
    std::string console;
};

TEST(Lexer_Errors, The_Four_Reports_And_Their_Texts) {
    const Console_Case cases[] = {
        {"\"ab\r\n", Err("Expecting end quote:", "\"ab", 1)},
        {"\r\n\"a b;c\r", Err("Expecting end quote:", "\"a b;c", 2)},
        // a lone LF, the end of the file and (for brackets) a comment end them as CR does
        {"\"ab\n", Err("Expecting end quote:", "\"ab", 1)},
        {"\n\"ab", Err("Expecting end quote:", "\"ab", 2)},
        {"\r\n\r\n[ebx\r\n", Err("Expecting end bracket:", "[ebx", 3)},
        {"[ebx\n", Err("Expecting end bracket:", "[ebx", 1)},
        {"nop\n[ebx", Err("Expecting end bracket:", "[ebx", 2)},
        {"[ebx ; x\r\n", Err("Expecting end bracket:", "[ebx ", 1)},
        {"[[a]",
         Err("Bracket nesting not allowed:", "[", 1) + Err("Orphan barackets here:", "[[a]", 1)},
        {"[a[b[c\r\n", Err("Bracket nesting not allowed:", "[a", 1) +
                           Err("Bracket nesting not allowed:", "[a[b", 1) +
                           Err("Expecting end bracket:", "[a[b[c", 1)},
        {"]", Err("Expecting start bracket:", "", 1)},
        {"]]", Err("Expecting start bracket:", "", 1) + Err("Expecting start bracket:", "]", 1)},
        // from the start of the latest token, over line ends; the slash that closes a
        // block comment is not counted
        {"nop /* */ ]", Err("Expecting start bracket:", "nop /* */", 1)},
        {"nop\r\n  ]", Err("Expecting start bracket:", "nop\r\n  ", 2)},
        {"nop /*x*/]", Err("Expecting start bracket:", "nop /*x*", 1)},
        {"[a] ]",
         Err("Orphan barackets here:", "[a]", 1) + Err("Expecting start bracket:", "[a] ", 1)},
        {"\"s\"\t]", Err("Can not take string here:", "\"s\"", 1) +
                         Err("Expecting start bracket:", "\"s\"\t", 1)},
        {"nop ; ]\r\n", ""},
        {"nop /* ] */", ""},
    };
    for (const Console_Case &c : cases) {
        SCOPED_TRACE(Escape_Bytes(c.source));
        EXPECT_TRUE(Bytes_Equal(c.console, Lex(c.source).console));
    }
}

TEST(Lexer_Errors, No_Errors_Silences_The_Lexer_Reports) {
    EXPECT_TRUE(Bytes_Equal("", Lex("\"ab\r\n[ab\r\n[[a]\r\n]\r\n", {.errors = false}).console));
}

TEST(Lexer_Lines, CR_LF_And_CR_LF_Each_End_One_Line) {
    const Console_Case cases[] = {
        {"zz", Unknown("zz", 1)},
        {"\r\nzz", Unknown("zz", 2)},
        {"\rzz", Unknown("zz", 2)},
        {"\nzz", Unknown("zz", 2)},
        {"\r\n\r\nzz", Unknown("zz", 3)},
        {"\n\rzz", Unknown("zz", 3)},
        {"\r\r\nzz", Unknown("zz", 3)},
        {"\n\nzz", Unknown("zz", 3)},
        {"zz\r\nyy\nxx\rww",
         Unknown("zz", 1) + Unknown("yy", 2) + Unknown("xx", 3) + Unknown("ww", 4)},
        {"; c\r\nzz", Unknown("zz", 2)},
        {"\"a\r\nzz", Err("Expecting end quote:", "\"a", 1) + Unknown("zz", 2)},
        {"[a\nzz", Err("Expecting end bracket:", "[a", 1) + Unknown("zz", 2)},
        // line ends inside a block comment are counted by the same rule
        {"/*\r\n\n\r*/zz", Unknown("zz", 4)},
        {"/*\r\n\r\n\r\n*/ zz", Unknown("zz", 4)},
        {"/*\n*/\nzz", Unknown("zz", 3)},
        // a word ended by the line end is reported on its own line
        {"zz\r\n", Unknown("zz", 1)},
    };
    for (const Console_Case &c : cases) {
        SCOPED_TRACE(Escape_Bytes(c.source));
        EXPECT_TRUE(Bytes_Equal(c.console, Lex(c.source).console));
    }
}

TEST(Lexer_Lines, A_Statement_Goes_On_After_A_Block_Comment_Over_Lines) {
    const Lexed r = Lex("push /*\r\n*/ eax\r\npush ; ebx\r\nebx\r\npop /*\n*/\n");
    // ebx on its own line starts a statement of its own: not a push operand; a missing
    // operand is said on the keyword's line
    EXPECT_TRUE(Bytes_Equal(Err("Missing operand:", "push", 3) + Unknown("ebx", 4) +
                                Err("Missing operand:", "pop", 5),
                            r.console));
    EXPECT_TRUE(Bytes_Equal("\x50", r.image));
}

TEST(Lexer_Includes, Line_Numbers_Name_The_File_Being_Read) {
    struct Case {
        std::string a, b;
        std::string console;
    };
    const Case cases[] = {
        {"include b.asm\r\nzz\r\n", "yy\r\n", Unknown("yy", 1, "b.asm") + Unknown("zz", 2)},
        // the include line ends once, whatever the included file ends with
        {"include b.asm\r\nzz", "yy\r", Unknown("yy", 1, "b.asm") + Unknown("zz", 2)},
        {"include b.asm\nzz", "yy\r", Unknown("yy", 1, "b.asm") + Unknown("zz", 2)},
        {"include b.asm\rzz", "yy\r\n", Unknown("yy", 1, "b.asm") + Unknown("zz", 2)},
        {"include b.asm\r\nzz", "yy", Unknown("yy", 1, "b.asm") + Unknown("zz", 2)},
        {"include b.asm\r\nzz", "", Unknown("zz", 2)},
        {"xx\r\n\r\ninclude b.asm ; c\r\n\r\nzz", "\r\n\nyy\r",
         Unknown("xx", 1) + Unknown("yy", 3, "b.asm") + Unknown("zz", 5)},
        // a file included twice starts at line 1 each time
        {"include b.asm\r\ninclude b.asm\r\nzz", "\nyy",
         Unknown("yy", 2, "b.asm") + Unknown("yy", 2, "b.asm") + Unknown("zz", 3)},
        // the rest of the include line is read on in the including file
        {"include b.asm zz\r\n", "yy", Unknown("yy", 1, "b.asm") + Unknown("zz", 1)},
        {"include nope.asm\r\nzz", "", "\r\nCan not open include file:nope.asm" + Unknown("zz", 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Escape_Bytes(c.a) + " / " + Escape_Bytes(c.b));
        const Lexed r = Lex(File_List{{"a.asm", c.a}, {"b.asm", c.b}});
        EXPECT_EQ(0u, r.result);
        EXPECT_TRUE(Bytes_Equal(c.console, r.console));
    }
}

TEST(Lexer_Includes, Show_Files_Lines_Before_Each_File_Is_Opened) {
    const Lexed r = Lex(File_List{{"a.asm", "include b.asm\r\ninclude nope.asm\r\n"},
                                  {"b.asm", "include c.asm\r\n"},
                                  {"c.asm", "nop"}},
                        {.show_files = true});
    EXPECT_TRUE(Bytes_Equal("\r\n>a.asm\r\n>>b.asm\r\n>>>c.asm\r\n>>nope.asm"
                            "\r\nCan not open include file:nope.asm",
                            r.console));
    EXPECT_TRUE(Bytes_Equal("\x90", r.image));
}

TEST(Lexer_Includes, Missing_Include_Is_Reported_Even_With_No_Errors) {
    const Lexed r = Lex("include nope.asm\r\nnop\r\nzz\r\n", {.errors = false});
    EXPECT_TRUE(Bytes_Equal("\r\nCan not open include file:nope.asm", r.console));
    EXPECT_TRUE(Bytes_Equal("\x90", r.image));
}

TEST(Lexer_Includes, A_Self_Including_File_Stops_At_The_Nesting_Limit) {
    const Lexed r = Lex("include a.asm\r\nnop\r\n");
    EXPECT_EQ(0u, r.result);
    EXPECT_TRUE(Bytes_Equal(Err("Include nesting too deep:", "a.asm", 1), r.console));
    // levels 0 to 2047 are read, each emits its nop after the include returns
    EXPECT_EQ(2048u, r.out_crt);
    std::size_t opened = 0;
    for (std::size_t at = r.ods.find("\r\nOK opening input file\0"s); at != std::string::npos;
         at = r.ods.find("\r\nOK opening input file\0"s, at + 1))
        ++opened;
    EXPECT_EQ(2048u, opened);
}

TEST(Lexer_Includes, Long_Include_Names_Are_Kept_Whole) {
    const std::string name = std::string(200, 'b') + "/" + std::string(200, 'c') + ".asm";
    const Lexed r = Lex(File_List{{"a.asm", "include " + name + "\r\nzz"}, {name, "yy"}});
    EXPECT_TRUE(Bytes_Equal(Unknown("yy", 1, name) + Unknown("zz", 2), r.console));
}

TEST(Lexer_Files, Input_That_Cannot_Be_Opened) {
    auto M = [](const std::string &t) { return "\r\n" + t + '\0'; };
    auto I = [](const std::string &t) { return t + '\0'; };
    for (const std::string name : {"nope.asm", "sub"}) { // missing, or a folder
        SCOPED_TRACE(name);
        const Lexed r = Lex(File_List{{"sub/x", "nop"}}, {}, name);
        EXPECT_NE(0u, r.result);
        EXPECT_TRUE(Bytes_Equal("\r\nCan not open include file:" + name, r.console));
        EXPECT_TRUE(Bytes_Equal(M("+++Parse file:") + I(name) + "dec=0 " + M("---------------") +
                                    M("Include context:") + I(name) + M("ERROR opening input file"),
                                r.ods));
    }
}

TEST(Lexer_Trace, Parse_File_Records_For_An_Empty_File_And_A_Missing_One) {
    auto M = [](const std::string &t) { return "\r\n" + t + '\0'; };
    auto I = [](const std::string &t) { return t + '\0'; };
    const Lexed empty = Lex("");
    EXPECT_TRUE(Bytes_Equal(
        M("+++Parse file:") + I("a.asm") + "dec=0 " + M("---------------") + M("Include context:") +
            I("a.asm") + M("OK opening input file") + I("a.asm") + M("File size is:") + "dec=0 " +
            M("---End Parse file---") + I("level:") + "dec=-1 " + M("-------------------"),
        empty.ods));
}

} // namespace
