// The trace log's four record forms, byte for byte, and the text helpers beside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "e2e/harness.h"
#include "util/text.h"
#include "util/trace_log.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A trace log written into a fresh file; Bytes() closes it and returns what it holds.
class Trace_File {
  public:
    Trace_File() {
        char tmpl[] = "/tmp/kex_trace_XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        path_ = (dir_ / "ods.txt").string();
        log.Open(path_.c_str());
    }
    ~Trace_File() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Bytes() {
        log.Close();
        return Read_File(path_);
    }
    const std::string &Path() const { return path_; }
    Trace_Log log;

  private:
    fs::path dir_;
    std::string path_;
};

const std::uint8_t *U(const char *s) {
    return reinterpret_cast<const std::uint8_t *>(s);
}

TEST(Trace_Log_Records, Each_Form_Writes_Exactly_Its_Bytes) {
    Trace_File t;
    t.log.Msg("+++Check Token:");
    t.log.Text(U("mov eax"), 3); // a token: start and length, not terminated
    t.log.Dec(3);
    t.log.Msg("File size is:");
    t.log.Hex(0x1f);
    t.log.Inline("End Token: CR.");
    t.log.Msg("");
    t.log.Inline("");
    EXPECT_TRUE(Bytes_Equal("\r\n+++Check Token:\0mov\0dec=3 "
                            "\r\nFile size is:\0hexa=1f "
                            "End Token: CR.\0"
                            "\r\n\0"
                            "\0"s,
                            t.Bytes()));
}

TEST(Trace_Log_Records, Value_Records_Are_Signed_Decimal_Or_The_32_Bit_Pattern_In_Hex) {
    struct Case {
        std::int32_t dec;
        std::uint32_t hex;
        const char *expected;
    };
    const Case cases[] = {
        {0, 0, "dec=0 hexa=0 "},
        {-1, 0xFFFFFFFFu, "dec=-1 hexa=ffffffff "},
        {2147483647, 0x7FFFFFFFu, "dec=2147483647 hexa=7fffffff "},
        {-2147483647 - 1, 0x80000000u, "dec=-2147483648 hexa=80000000 "},
        {1000, 0xABCDEFu, "dec=1000 hexa=abcdef "},
    };
    for (const Case &c : cases) {
        Trace_File t;
        t.log.Dec(c.dec);
        t.log.Hex(c.hex);
        EXPECT_TRUE(Bytes_Equal(c.expected, t.Bytes())) << c.expected;
    }
}

TEST(Trace_Log_Records, A_Run_Time_Text_Ends_At_Its_First_Zero_Byte) {
    Trace_File t;
    t.log.Text(U("ab\0cd"), 5);
    t.log.Text(U("xyz"), 0);
    EXPECT_TRUE(Bytes_Equal("ab\0\0"s, t.Bytes()));
}

TEST(Trace_Log_Records, Long_Texts_Are_Kept_Whole_And_Many_Records_Keep_Their_Order) {
    // Far more than one write block, and one record larger than a block.
    const std::string big(5u << 20, 'x');
    std::string expected;
    Trace_File t;
    for (int i = 0; i < 200000; ++i) {
        t.log.Msg("+++On Have Token:");
        t.log.Dec(i);
        expected += "\r\n+++On Have Token:\0dec="s + std::to_string(i) + " ";
    }
    t.log.Text(U(big.c_str()), static_cast<std::uint32_t>(big.size()));
    expected += big + '\0';
    t.log.Msg("last");
    expected += "\r\nlast\0"s;
    const std::string bytes = t.Bytes();
    ASSERT_EQ(expected.size(), bytes.size());
    EXPECT_TRUE(expected == bytes);
}

std::size_t Threads_Now() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// A long log hands its blocks to a writer thread, except where the run has only one
// processor: there they are written in place, and the bytes are the same either way.
TEST(Trace_Log_Records, On_One_Processor_The_Blocks_Are_Written_Without_A_Thread) {
    cpu_set_t all;
    ASSERT_EQ(0, ::sched_getaffinity(0, sizeof all, &all));
    for (const bool one : {false, true}) {
        SCOPED_TRACE(one ? "one processor" : "all processors");
        if (one) {
            cpu_set_t first;
            CPU_ZERO(&first);
            for (int c = 0; c < CPU_SETSIZE; ++c)
                if (CPU_ISSET(c, &all)) {
                    CPU_SET(c, &first);
                    break;
                }
            ASSERT_EQ(0, ::sched_setaffinity(0, sizeof first, &first));
        }
        const std::size_t threads = Threads_Now();
        std::string expected;
        Trace_File t;
        for (int i = 0; i < 300000; ++i) { // several write blocks
            t.log.Msg("+++Check Register");
            t.log.Dec(i);
            expected += "\r\n+++Check Register\0dec="s + std::to_string(i) + " ";
        }
        const bool thread = Threads_Now() > threads;
        const std::string bytes = t.Bytes();
        if (one) {
            ASSERT_EQ(0, ::sched_setaffinity(0, sizeof all, &all));
        }
        EXPECT_EQ(!one && CPU_COUNT(&all) > 1, thread);
        ASSERT_EQ(expected.size(), bytes.size());
        EXPECT_TRUE(expected == bytes);
    }
}

TEST(Trace_Log_Records, A_Large_Log_Holds_No_Disk_Room_Past_Its_End) {
    // Past the size from which the room is reserved ahead of the writes, and ending
    // inside a reserved step: what was reserved and not written is given back.
    const std::string text(100000, 'y');
    std::string expected;
    Trace_File t;
    for (int i = 0; i < 300; ++i) {
        t.log.Text(U(text.c_str()), static_cast<std::uint32_t>(text.size()));
        t.log.Dec(i);
        expected += text + '\0' + "dec=" + std::to_string(i) + " ";
    }
    const std::string bytes = t.Bytes();
    ASSERT_EQ(expected.size(), bytes.size());
    EXPECT_TRUE(expected == bytes);
    struct stat st {};
    ASSERT_EQ(0, ::stat(t.Path().c_str(), &st));
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512u, expected.size() + (1u << 20));
}

// What was recorded can be recorded again from where it lies: in the file (several
// blocks, past the writer thread), in memory while the log is held or not written yet,
// or nowhere when it is dropped; a device keeps nothing to read back.
TEST(Trace_Log_Records, Recorded_Bytes_Are_Repeated_From_The_File_Or_The_Held_Buffer) {
    const auto fill = [](Trace_Log &log, std::string &expected) {
        for (int i = 0; i < 300000; ++i) { // several write blocks
            log.Msg("+++Check Register");
            log.Dec(i);
            expected += "\r\n+++Check Register\0dec="s + std::to_string(i) + " ";
        }
    };
    // a range inside the first block, one across blocks, one that reaches the end
    const std::pair<std::uint64_t, std::uint64_t> ranges[] = {{3, 40}, {900000, 3u << 20}};
    const auto repeat = [&](Trace_Log &log, std::string &expected) {
        const std::string recorded = expected;
        for (const auto &[from, size] : ranges) {
            log.Repeat(from, size);
            expected += recorded.substr(from, size);
            log.Msg("next");
            expected += "\r\nnext\0"s;
        }
        const std::uint64_t tail = recorded.size() - 100;
        log.Repeat(tail, 100);
        expected += recorded.substr(tail);
        EXPECT_EQ(expected.size(), log.Position());
    };
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held, then a file" : "a file");
        std::string expected;
        Trace_File t;
        if (held) t.log.Hold();
        fill(t.log, expected);
        ASSERT_TRUE(t.log.Keep_For_Repeats());
        repeat(t.log, expected);
        if (held) t.log.Open(t.Path().c_str());
        const std::string bytes = t.Bytes();
        ASSERT_EQ(expected.size(), bytes.size());
        EXPECT_TRUE(expected == bytes);
    }
    {
        SCOPED_TRACE("dropped");
        std::string expected;
        Trace_Log log;
        log.Open_Discard();
        fill(log, expected);
        ASSERT_TRUE(log.Keep_For_Repeats());
        repeat(log, expected);
    }
    {
        SCOPED_TRACE("a short log, not written yet");
        std::string expected;
        Trace_File t;
        for (int i = 0; i < 50; ++i) {
            t.log.Msg("+++Check Register");
            expected += "\r\n+++Check Register\0"s;
        }
        ASSERT_TRUE(t.log.Keep_For_Repeats());
        t.log.Repeat(2, 100);
        expected += expected.substr(2, 100);
        const std::string bytes = t.Bytes();
        EXPECT_TRUE(expected == bytes);
    }
    Trace_Log device;
    device.Open("/dev/null");
    std::string dropped;
    fill(device, dropped);
    EXPECT_FALSE(device.Keep_For_Repeats());
    Trace_Log off;
    off.Off();
    EXPECT_FALSE(off.Keep_For_Repeats());
}

TEST(Trace_Log_Records, Decimal_Digits_At_Every_Power_Of_Ten) {
    Trace_File t;
    std::string expected;
    for (std::int64_t p = 1; p <= 1000000000; p *= 10)
        for (const std::int64_t v : {p - 1, p, p + 1, -p}) {
            t.log.Dec(static_cast<std::int32_t>(v));
            expected += "dec=" + std::to_string(v) + " ";
        }
    // every value of one to four digits, either sign, alone and inside a run
    for (std::int32_t v = -10000; v <= 10000; ++v) {
        t.log.Dec(v);
        {
            Trace_Log::Run run(t.log);
            run.Dec(static_cast<std::uint32_t>(v));
        }
        expected += "dec=" + std::to_string(v) + " dec=" + std::to_string(v) + " ";
    }
    EXPECT_TRUE(Bytes_Equal(expected, t.Bytes()));
}

// Every short length, with no zero and with a zero at each place: the text ends there,
// written on its own and inside a run alike.
TEST(Trace_Log_Records, Hexadecimal_Digits_At_Every_Digit_Count) {
    Trace_File t;
    std::string expected;
    const auto hex = [](std::uint32_t v) {
        std::string d;
        do {
            d.insert(d.begin(), "0123456789abcdef"[v & 15u]);
            v >>= 4;
        } while (v != 0);
        return "hexa=" + d + " ";
    };
    // around every power of 16, and every pattern of one to three digits, alone and in
    // a run
    std::vector<std::uint32_t> values;
    for (std::uint64_t p = 1; p <= 0x100000000u; p <<= 4)
        for (const std::uint64_t v : {p - 1, p, p + 1, p * 0xAu + 0x5u})
            values.push_back(static_cast<std::uint32_t>(v));
    for (std::uint32_t v = 0; v < 0x1000u; ++v)
        values.push_back(v);
    for (const std::uint32_t v : values) {
        t.log.Hex(v);
        {
            Trace_Log::Run run(t.log);
            run.Hex(v);
        }
        expected += hex(v) + hex(v);
    }
    EXPECT_TRUE(Bytes_Equal(expected, t.Bytes()));
}

TEST(Trace_Log_Records, Short_Texts_End_At_A_Zero_In_Any_Place) {
    Trace_File t;
    std::string expected;
    for (std::uint32_t n = 0; n <= 33; ++n)
        for (std::uint32_t zero = 0; zero <= n; ++zero) { // zero == n: none
            std::string text;
            for (std::uint32_t i = 0; i < n; ++i)
                text += static_cast<char>('a' + i % 26);
            if (zero < n) text[zero] = '\0';
            t.log.Text(U(text.data()), n);
            {
                Trace_Log::Run run(t.log);
                run.Text(U(text.data()), n);
            }
            const std::string kept = text.substr(0, zero) + '\0';
            expected += kept + kept;
        }
    EXPECT_TRUE(Bytes_Equal(expected, t.Bytes()));
}

// Texts said to hold no zero byte are copied their own way: whole, at every length.
TEST(Trace_Log_Records, Zero_Free_Texts_Are_Copied_Whole_At_Every_Length) {
    Trace_File t;
    t.log.Texts_Zero_Free(true);
    std::string expected;
    for (std::uint32_t n = 0; n <= 40; ++n) {
        std::string text;
        for (std::uint32_t i = 0; i < n; ++i)
            text += static_cast<char>('a' + i % 26);
        t.log.Text(U(text.data()), n);
        {
            Trace_Log::Run run(t.log);
            run.Text(U(text.data()), n);
        }
        expected += text + '\0' + text + '\0';
    }
    EXPECT_TRUE(Bytes_Equal(expected, t.Bytes()));
}

// Message and inline texts whose length is known only at run time (the texts of a
// table), at every length, alone and in a run.
TEST(Trace_Log_Records, Message_And_Inline_Texts_Of_Every_Length) {
    Trace_File t;
    std::string expected;
    for (std::uint32_t n = 0; n <= 40; ++n) {
        std::string text;
        for (std::uint32_t i = 0; i < n; ++i)
            text += static_cast<char>('A' + i % 26);
        const std::string_view v = text;
        t.log.Msg(v);
        t.log.Inline(v);
        {
            Trace_Log::Run run(t.log);
            run.Inline(v);
            run.Msg(v);
        }
        expected += "\r\n" + text + '\0' + text + '\0' + text + '\0' + "\r\n" + text + '\0';
    }
    EXPECT_TRUE(Bytes_Equal(expected, t.Bytes()));
}

TEST(Trace_Log_Records, A_Run_Writes_Its_Records_In_Order_Around_A_Long_Text) {
    const std::string big(3u << 20, 'y'); // more than a block: written outside the run
    Trace_File t;
    t.log.Msg("before");
    {
        Trace_Log::Run run(t.log);
        run.Msg("+++Check Value");
        run.Text(U("12h"), 3);
        run.Dec(3);
        run.Text(U(big.c_str()), static_cast<std::uint32_t>(big.size()));
        run.Inline("len:");
        run.Hex(0x12);
    }
    t.log.Msg("after");
    const std::string expected = "\r\nbefore\0\r\n+++Check Value\0"
                                 "12h\0dec=3 "s +
                                 big + "\0len:\0hexa=12 \r\nafter\0"s;
    const std::string bytes = t.Bytes();
    ASSERT_EQ(expected.size(), bytes.size());
    EXPECT_TRUE(expected == bytes);
}

TEST(Trace_Log_Records, A_Log_That_Cannot_Be_Created_Stays_Silent_And_Can_Be_Opened_Again) {
    Trace_File t; // a log object that can be opened afresh once the first open failed
    t.log.Close();
    char tmpl[] = "/tmp/kex_trace_gone_XXXXXX";
    const fs::path gone = fs::path(::mkdtemp(tmpl)) / "no-such-dir";
    t.log.Open((gone / "ods.txt").c_str());
    t.log.Msg("nothing happens");
    t.log.Dec(1);
    {
        Trace_Log::Run run(t.log);
        run.Msg("nor here");
        run.Hex(2);
    }
    t.log.Close();
    EXPECT_FALSE(fs::exists(gone)) << "no file or directory is made";
    fs::remove_all(gone.parent_path());
    t.log.Open(t.Path().c_str());
    t.log.Msg("after");
    EXPECT_TRUE(Bytes_Equal("\r\nafter\0"s, t.Bytes())) << "nothing of the failed log is left";
}

TEST(Text_Helpers, Str_Copy_Nr_Copies_Exactly_The_Count) {
    std::string dest = "old";
    Str_Copy_Nr(U("mov eax"), dest, 3);
    EXPECT_EQ("mov", dest);
    Str_Copy_Nr(U("mov eax"), dest, 0);
    EXPECT_EQ("", dest);
    Str_Copy_Nr(U("a\0b"), dest, 3); // a zero byte does not stop the copy
    EXPECT_EQ("a\0b"s, dest);
}

TEST(Text_Helpers, Zero_Terminated_Copy_Ends_At_The_First_Zero) {
    EXPECT_EQ("mov", Zero_Terminated(U("mov eax"), 3));
    EXPECT_EQ("a", Zero_Terminated(U("a\0b"), 3));
    EXPECT_EQ("", Zero_Terminated(U("\0ab"), 3));
}

TEST(Text_Helpers, Number_Formatting_Of_The_Listings_And_Reports) {
    struct Case {
        std::int32_t value;
        const char *dec;
    };
    for (const Case &c : {Case{0, "0"}, Case{-1, "-1"}, Case{123456, "123456"},
                          Case{-2147483647 - 1, "-2147483648"}}) {
        std::string s = "[";
        Append_Dec(s, c.value);
        EXPECT_EQ("["s + c.dec, s);
    }
    std::string h;
    Append_Hex(h, 0);
    Append_Hex(h, 0xDEADBEEFu);
    EXPECT_EQ("0deadbeef", h);
}

} // namespace
