// Resource limits through the real binary, with inputs generated here: include depth,
// very long tokens and names, a 50 MB source and binary bytes as source. Each run ends
// with its message, the documented exit code, and nothing stored beyond the image.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "e2e/harness.h"

namespace {
const std::string kLocation1 = "\tIn file:a.asm,line:[1] ";

std::string Error(const std::string &msg, const std::string &token, const std::string &where) {
    return "\r\nError:" + msg + token + where;
}

std::size_t Count(const std::string &text, const std::string &what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A chain of files f0.asm .. f<n-1>.asm, each including the next and then storing its
// own level as a byte.
File_List Include_Chain(int n) {
    File_List files;
    for (int i = 0; i < n; ++i) {
        std::string text;
        if (i + 1 < n) text = "include f" + std::to_string(i + 1) + ".asm\r\n";
        text += "db " + std::to_string(i % 256) + "\r\n";
        files.emplace_back("f" + std::to_string(i) + ".asm", text);
    }
    return files;
}
} // namespace

TEST(Include_Depth, Takes_2048_Levels_And_Skips_The_Next) {
    {
        const Run_Result r = Run_Kex({"f0.asm", "out.bin"}, Include_Chain(2048));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console.find("Error:"), std::string::npos);
        ASSERT_EQ(r.output.size(), 2048u); // the deepest file's byte comes first
        EXPECT_EQ(static_cast<unsigned char>(r.output.front()), 2047 % 256);
        EXPECT_EQ(static_cast<unsigned char>(r.output.back()), 0);
    }
    const Run_Result r = Run_Kex({"f0.asm", "out.bin"}, Include_Chain(2049));
    EXPECT_EQ(r.exit_code, 2); // a source error: the output is written
    const std::string where = "\tIn file:f2047.asm,line:[1] ";
    EXPECT_EQ(Count(r.console, Error("Include nesting too deep:", "f2048.asm", where)), 2u)
        << "once per pass";
    EXPECT_EQ(r.output.size(), 2048u); // f2048.asm was skipped, every other level stored
}

// A file that includes itself twice would open 2^2048 files if every skipped include
// let its parent go on to the next one; after the limit, open files are not re-entered.
TEST(Include_Depth, Self_Including_Files_End_With_The_Message) {
    struct Case {
        const char *what;
        File_List files;
        std::size_t bytes;
    } cases[] = {
        {"once", {{"a.asm", "include a.asm\r\nnop\r\n"}}, 2048},
        {"twice", {{"a.asm", "include a.asm\r\ninclude a.asm\r\nnop\r\n"}}, 2048},
        {"in turn",
         {{"a.asm", "include b.asm\r\ninclude a.asm\r\nnop\r\n"},
          {"b.asm", "include a.asm\r\ninclude b.asm\r\n"}},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex({"a.asm", "out.bin"}, c.files);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(Count(r.console, "Error:Include nesting too deep:"), 2u);
        EXPECT_EQ(Count(r.console, "\r\n[Parse Finished]\r\n"), 2u);
        if (c.bytes != 0) {
            EXPECT_EQ(r.output.size(), c.bytes);
        }
        EXPECT_TRUE(r.output_exists);
    }
}

TEST(Long_Tokens, A_200000_Byte_Token_Is_Kept_Whole) {
    const std::string word(200000, 'x');
    {
        const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", word + "\r\nnop\r\n"}});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(Count(r.console, Error("Unknown Instruction:", word, kLocation1)), 2u);
        EXPECT_TRUE(Bytes_Equal("\x90", r.output));
    }
    {
        // A string of 199,998 bytes is stored whole.
        const std::string text(199998, 's');
        const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", "db \"" + text + "\"\r\n"}});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console.find("Error:"), std::string::npos);
        EXPECT_TRUE(Bytes_Equal(text, r.output));
    }
    {
        // A bracketed operand of 200,000 bytes: no name can be that long.
        const Run_Result r = Run_Kex(
            {"a.asm", "out.bin"}, {{"a.asm", "mov eax, [" + std::string(199998, 'q') + "]\r\n"}});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.console.find(std::string(199998, 'q') + "\tIn file:a.asm,line:[1] "),
                  std::string::npos);
    }
}

TEST(Long_Names, A_300_Byte_Name_Is_Refused_And_Shown_Whole) {
    const std::string name(300, 'n');
    struct Case {
        const char *what;
        std::string source;
    } cases[] = {
        {"code label", name + ": nop\r\n"},
        {"data label", name + " db 1\r\n"},
        {"procedure", name + " proc\r\n"},
        {"structure", name + " struc\r\n"},
        {"member", "s struc\r\n" + name + " dd ?\r\ns ends\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", c.source}});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.console.find(Error("Name too long:", name, "\tIn file:a.asm,line:[")),
                  std::string::npos)
            << r.console.substr(0, 400);
        EXPECT_TRUE(r.output_exists);
    }
}

// 50 MB of source, mostly comments with a statement every 64 lines: it assembles, and
// the process needs about the source once (the file is read whole) plus the image
// pages it touches, not a multiple of it.
TEST(Big_Source, Fifty_Megabytes_Assemble_In_Memory_Proportional_To_The_Source) {
    const std::string comment = "; " + std::string(60, 'c') + "\r\n"; // 64 bytes
    std::string text;
    const std::size_t size = 50u * 1000u * 1000u;
    text.reserve(size + 64);
    std::size_t lines = 0;
    while (text.size() < size) {
        if (++lines % 64 == 0)
            text += "nop ; " + std::string(56, 'n') + "\r\n";
        else
            text += comment;
    }
    // The peak resident size comes from GNU time where it is installed: the test
    // process itself is large here, and a forked child starts out with its size.
    const bool timed = std::filesystem::exists("/usr/bin/time");
    std::string dir;
    Run_Options options;
    options.keep_dir = &dir;
    std::vector<std::string> args = {"a.asm", "out.bin"};
    if (timed) {
        options.program = "/usr/bin/time";
        options.argv0 = "time";
        args.insert(args.begin(), {"-f", "%M", "-o", "rss.txt", KEX_ASM_BIN});
    }
    const Run_Result r = Run_Kex_With(options, args, {{"a.asm", text}});
    text.clear();
    text.shrink_to_fit();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console.find("Error:"), std::string::npos);
    EXPECT_EQ(r.output.size(), lines / 64);
    EXPECT_EQ(r.output.find_first_not_of('\x90'), std::string::npos);
    if (timed) {
        const long kib = std::stol(Read_File(std::filesystem::path(dir) / "rss.txt"));
        // The source once (50 MB), the image pages written, the trace buffer, and the
        // sanitizers' share in that build; not two copies of the source.
        EXPECT_LT(kib, 150 * 1024) << "peak resident size of kex_asm in KiB";
    }
    std::filesystem::remove_all(dir);
}

TEST(Binary_Source, Nul_And_High_Bytes_End_In_Errors_Not_A_Crash) {
    std::string ramp;
    for (int i = 0; i < 256 * 16; ++i)
        ramp.push_back(static_cast<char>(i));
    std::string noise;
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i)
        noise.push_back(static_cast<char>(rng() & 0xFF));
    std::string high; // bytes 80h..FFh between blanks: words the statement layer refuses
    for (int i = 0x80; i < 0x100; ++i) {
        high.push_back(static_cast<char>(i));
        high.push_back(i % 8 == 0 ? '\n' : ' ');
    }
    for (const std::string *source : {&ramp, &noise, &high}) {
        const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", *source}});
        // written; 2 when anything was reported
        EXPECT_EQ(r.exit_code, r.console.find("\r\nError:") == std::string::npos ? 0 : 2);
        EXPECT_TRUE(r.output_exists);
        EXPECT_NE(r.console.find("\r\n[Parse Finished]\r\n---------------------\r\n"),
                  std::string::npos);
    }
    // A NUL ends the text of a message: the token is shown up to it.
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", std::string("ab\0cd\r\n", 7)}});
    EXPECT_EQ(Count(r.console, Error("Unknown Instruction:", "ab", kLocation1)), 2u)
        << Escape_Bytes(r.console);
}

// 100,000 procedures of one name: pass 2 selects the newest for each definition and
// compares it with the one pass 1 made there (equal frames: no report). Checking that
// must cost the same for every definition, not a walk over all records of the name.
TEST(Many_Procedures, One_Name_100000_Times) {
    std::string src;
    for (int i = 0; i < 100000; ++i)
        src += "p proc\r\n";
    src += "call p\r\n";
    const Run_Result r = Run_Kex({"a.asm", "out.bin"}, {{"a.asm", src}});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Count(r.console, "\r\nError:"), 0u) << r.console.substr(0, 400);
    // the call is the open procedure's first instruction: ENTER, then the call back to
    // the procedure's address 0
    EXPECT_TRUE(Bytes_Equal(From_Hex("C8 00 00 00 E8 F7 FF FF FF"), r.output));
}
