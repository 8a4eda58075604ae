// db, dw, dd, strings, org and disp through the real binary: the bytes of the output
// file, the reports of both passes, and the limits of the 16 MiB image.
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

// One expected error report. The line counts from 1 and the token is the source text as written,
// so 12345h is expected back as "12345h", not as a value. The tables fill the fields by position,
// so their order matters.
struct Report {
    const char *msg;
    std::string token;
    int line;
};

// A row shared by the data table and the org/disp table, filled by position. An empty reports list
// also means that exit code 0 is expected.
struct Data_Case {
    const char *what;
    std::string source;
    std::string hex;             // the output file
    std::vector<Report> reports; // the same in both passes
};

// Joins the reports in list order, so a row must list them in the order the assembler prints them.
// An empty list gives an empty string, the text of a run without reports.
std::string Reports(const std::vector<Report> &reports, const std::string &file) {
    std::string s;
    for (const Report &r : reports)
        s += expect::Error(r.msg, r.token, file, r.line);
    return s;
}

// The messages end in a colon because the offending token follows directly, as in "Number too
// big:256".
const char *const kTooBig = "Number too big:";
const char *const kUnknown = "Unknown number format:";
const char *const kNoString = "Can not take string here:";
const char *const kNeedNumber = "Need number:";

TEST(Data_Directives, Store_Numbers_Reservations_And_Strings) {
    const Data_Case cases[] = {
        {"three bytes", "db 1, 2, 3\n", "01 02 03", {}},
        {"little-endian units", "dw 1\ndd 12345678h\n", "01 00 78 56 34 12", {}},
        {"blanks and tabs separate too", "db 1 2\t3,4\n", "01 02 03 04", {}},
        {"reservations keep zero", "db ?\ndw ?\ndd ?\ndb 9\n", "00 00 00 00 00 00 00 09", {}},
        {"byte limit", "db 255, 256\n", "FF 00", {{kTooBig, "256", 1}}},
        {"word limit",
         "dw 65535, 65536, 12345h\n",
         "FF FF 00 00 45 23",
         {{kTooBig, "65536", 1}, {kTooBig, "12345h", 1}}},
        {"dwords take 32 bits; more digits are reported and wrap",
         "dd 0FFFFFFFFh, 4294967297, 100000002h\n",
         "FF FF FF FF 01 00 00 00 02 00 00 00",
         {{kTooBig, "4294967297", 1}, {kTooBig, "100000002h", 1}}},
        {"negative numbers: two's complement, bytes from -128, words from -32768",
         "db -1, -128, -129\ndw -1, -32768, -32769\ndd -1, -0FFh\n",
         "FF 80 7F FF FF 00 80 FF 7F FF FF FF FF 01 FF FF FF",
         {{kTooBig, "-129", 1}, {kTooBig, "-32769", 2}}},
        {"a minus before no number, parenthesis or name is skipped; blanks after it are "
         "passed over",
         "db - 5, -?x, --7\n",
         "FB F9",
         {{kUnknown, "?x", 1}}},
        {"not numbers",
         "db ??, 1x, 1.5, 7\ndd 0y10\n",
         "07",
         {{kUnknown, "??", 1}, {kUnknown, "1x", 1}, {kUnknown, "1.5", 1}, {kUnknown, "0y10", 2}}},
        {"a label is an address: 32 bits, so not for db; a hex number first",
         "lbl: db lbl\nabh: db abh\n",
         "AB",
         {{"Operand size mismatch:", "lbl", 1}}},
        {"string kept whole", "db \"a b,;c\", 0\n", "61 20 62 2C 3B 63 00", {}},
        {"strings and numbers mixed", "db 1, \"xy\", 2, \"z\"\n", "01 78 79 02 7A", {}},
        {"bytes above 7Fh in a string", "db \"\xE9\xFF\"\n", "E9 FF", {}},
        {"empty string", "db \"\", 5\n", "05", {{"Empty string:", "\"\"", 1}}},
        {"strings only after db; after dw and dd a character constant, a number",
         "dw \"s\", 7\ndd 1, \"t\"\nnop \"u\"\n",
         "73 00 07 00 01 00 00 00 74 00 00 00 90",
         {{kNoString, "\"u\"", 3}}},
    };
    for (const Data_Case &c : cases) {
        // The checks below don't stop the loop, so a failure needs the row's name to be traced
        // back to its source.
        SCOPED_TRACE(c.what);
        Run_Result r = Run_Kex({"d.asm", "out.bin"}, {{"d.asm", c.source}});
        // Reports alone don't stop the output from being written: the run exits with 2 and the
        // bytes are still compared.
        EXPECT_EQ(c.reports.empty() ? 0 : 2, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("d.asm", Reports(c.reports, "d.asm")), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
    }
}

// org sets both the address and the file position, while disp lowers only the file position. After
// "org 10", "disp 4" and "disp 6" the position is 10 - 4 - 6 = 0, so the next byte opens the file.
// The output is cut at the last position: four bytes, "disp 3" and one more byte end at 2, and the
// old third and fourth bytes are gone.
TEST(Location_Directives, Org_And_Disp_Move_The_Counters) {
    const Data_Case cases[] = {
        {"org leaves zero bytes",
         "org 100h\nnop\n",
         Hex_Bytes(std::string(0x100, '\0')) + " 90",
         {}},
        {"a second token after the operand is a statement", "org 2 nop\n", "00 00 90", {}},
        {"org and disp of one value store from 0",
         "org 7C00h\ndisp 7C00h\nboot: jmp boot\ndw 0AA55h\n",
         "E9 FB FF FF FF 55 AA",
         {}},
        {"disp rewinds over emitted bytes", "db 1,2,3,4\ndisp 2\ndb 9\n", "01 02 09", {}},
        {"the file ends at the final position", "db 1,2,3,4\ndisp 3\ndb 9\n", "01 09", {}},
        {"addresses run on after disp",
         "db 1,2,3,4\ndisp 2\nx: db 5\njmp x\n",
         "01 02 05 E9 FA FF FF FF",
         {}},
        {"disps add up", "org 10\ndisp 4\ndisp 6\ndb 1\n", "01", {}},
        {"need number",
         "db 1\norg zz\ndb 2\ndisp ?\ndb 3\ndisp 1h1 db 4\n",
         "01 02 03 04",
         {{kNeedNumber, "zz", 2}, {kNeedNumber, "?", 4}, {kNeedNumber, "1h1", 6}}},
        {"no negative org or disp: the counters stay",
         "db 1\norg -1\ndb 2\ndisp -1\ndb 3\nx: jmp x\n",
         "01 02 03 E9 FB FF FF FF",
         {{kTooBig, "-1", 2}, {kTooBig, "-1", 4}}},
        {"org and disp beyond 32 bits are reported and wrap",
         "org 100000010h\ndisp 100000010h\ndb 5\n",
         "05",
         {{kTooBig, "100000010h", 1}, {kTooBig, "100000010h", 2}}},
    };
    for (const Data_Case &c : cases) {
        SCOPED_TRACE(c.what);
        Run_Result r = Run_Kex({"o.asm", "out.bin"}, {{"o.asm", c.source}});
        EXPECT_EQ(c.reports.empty() ? 0 : 2, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("o.asm", Reports(c.reports, "o.asm")), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
    }
}

// Each of the three instructions takes 5 bytes, so next is 7C05h. The jumps to labels are relative
// and would decode the same without org; only "jmp 7C00h", with its fixed target, depends on the
// assembler knowing the real address.
TEST(Location_Directives, Org_Sets_The_Address_Of_The_Code_After_It) {
    KEX_REQUIRE_OBJDUMP();
    Run_Result r = Run_Kex({"o.asm", "out.bin"},
                           {{"o.asm", "org 7C00h\ndisp 7C00h\nstart: call next\nnext: jmp start\n"
                                      "jmp 7C00h\n"}});
    // The base must equal the org value, because objdump works out relative targets from the
    // address it is given.
    EXPECT_EQ((std::vector<std::string>{"call 0x7c05", "jmp 0x7c00", "jmp 0x7c00"}),
              Objdump_Intel(r.output, 0x7C00));
}

// The image ends before 1000000h, so "org 0FFFFFEh" leaves room for two bytes and the third one
// fails. A position below zero fails too: two bytes and "disp 3" give -1.
TEST(Location_Directives, Bytes_Beyond_The_Image_Fail_The_Run) {
    const std::string full = "Output image full:";
    struct Case {
        const char *what;
        std::string source;
        // The line of the statement that places the bytes, not of the org or disp that moved the
        // position out of range.
        int line;
    };
    const Case cases[] = {
        {"db past the end", "org 0FFFFFEh\ndb 1,2,3,4\n", 2},
        {"dd across the end", "org 0FFFFFEh\ndd 11223344h\n", 2},
        {"a string across the end", "org 0FFFFFEh\ndb \"abc\"\n", 2},
        {"org far beyond", "org 0FFFFFFF0h\ndd 1\n", 2},
        {"disp past zero", "db 1,2\ndisp 3\ndb 7\n", 3},
        {"code past the end", "org 1000000h\nnop\n", 2},
        // reservations too: the position is outside the image, by org, by a disp larger
        // than the position (nothing is overwritten at the start), or past the end
        {"a reservation past the end", "org 0FFFFFFh\ndb ?, ?\n", 2},
        {"a reservation after disp past zero", "nop\ndisp 2\ndb ?\ndb 7\n", 3},
        {"a reservation at the last address", "org 0FFFFFFFFh\ndb ?\n", 2},
        {"a reservation across the end", "org 0FFFFFEh\ndd ?\n", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Run_Result r = Run_Kex({"f.asm", "out.bin"}, {{"f.asm", c.source}});
        // Exit code 1 sets this failure apart from 2, where errors were reported but the file was
        // written.
        EXPECT_EQ(1, r.exit_code);
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("f.asm", expect::Error(full, "", "f.asm", c.line)),
                                r.console));
        EXPECT_FALSE(r.output_exists);
    }
}

// The final position 1000001h would need 16777217 bytes, one more than the image holds.
TEST(Location_Directives, A_Final_Position_Beyond_The_Image_Fails_The_Run) {
    // Nothing placed out there, but the output would be longer than the image.
    Run_Result r = Run_Kex({"f.asm", "out.bin"}, {{"f.asm", "nop\norg 1000001h\n"}});
    EXPECT_EQ(1, r.exit_code);
    EXPECT_TRUE(Bytes_Equal(
        expect::Console("f.asm", "", "", "", "", "\r\nError:Output image full:"), r.console));
    EXPECT_FALSE(r.output_exists);
}

// The reservation takes address 0FFFFFFF0h and file position 0, so x is 0FFFFFFF1h. The jump ends
// at 0FFFFFFF6h, which makes its displacement -5, or FB FF FF FF.
TEST(Location_Directives, Code_For_A_High_Address_Is_Placed_From_The_Start) {
    // org and disp of one value: the address is high, the file position 0.
    Run_Result r = Run_Kex({"f.asm", "out.bin"},
                           {{"f.asm", "org 0FFFFFFF0h\ndisp 0FFFFFFF0h\ndb ?\nx: jmp x\n"}});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("f.asm", ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("00 E9 FB FF FF FF"), r.output));
}

TEST(Location_Directives, The_Last_Byte_Of_The_Image_Can_Be_Used) {
    Run_Result r = Run_Kex({"f.asm", "out.bin"}, {{"f.asm", "org 0FFFFFFh\ndb 5\n"}});
    EXPECT_EQ(0, r.exit_code);
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("f.asm", ""), r.console));
    // Must stop the test on a wrong size, since back() below is undefined for an empty string.
    ASSERT_EQ(16777216u, r.output.size());
    // Finding the first non-zero byte at the last index also proves that the whole gap left by org
    // is zero.
    EXPECT_EQ(16777215u, r.output.find_first_not_of('\0'));
    EXPECT_EQ('\x05', r.output.back());
}

} // namespace

namespace {

// Builds a text record as the trace log holds it: a line break first and a zero byte last. The
// zero byte is added as a counted string because a "\0" literal would append nothing.
std::string Msg(const std::string &text) {
    return "\r\n" + text + std::string(1, '\0');
}

TEST(Data_Trace, Handlers_Write_Their_Records) {
    // The positions run 3 after db, 5 after dw, 9 after dd, 10 after org and 6 after disp.
    Run_Result r =
        Run_Kex({"t.asm", "out.bin"}, {{"t.asm", "db 1, \"ab\"\ndw 2\ndd 3\norg 10\ndisp 4\n"}});
    // The string token follows its message with a zero byte of its own but no line break, so it is
    // not built with Msg. Numbers appear as "dec=6 " with no zero byte.
    EXPECT_TRUE(In_Order(r.ods, {
                                    Msg("+++On Mode Define Byte"),
                                    Msg("On Have Token String") + "\"ab\"" + std::string(1, '\0'),
                                    Msg("+++On Mode Define Word"),
                                    Msg("+++ON Mode Define Dword"),
                                    Msg("+On Mode ORG"),
                                    Msg("+On Mode DISP"),
                                    "dec=6 ",
                                }));
    // disp leaves out_crt at 6: the file stops inside the dword.
    EXPECT_TRUE(Bytes_Equal(From_Hex("01 61 62 02 00 03"), r.output));
}

} // namespace
