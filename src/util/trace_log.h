// The trace log "ods.txt": four record forms, appended to a large buffer and written
// in big blocks. Once a run has filled one whole block, further blocks go to a writer
// thread, so that the copy into the file overlaps the assembly; short runs write
// their few bytes at the end, on the calling thread, and so does a run that has only
// one processor (where the thread could only take turns with the assembly).
#pragma once
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/output_file.h"

namespace trace_detail {
// 0 to 999: the digits and the blank after them ("7 ", "42 ", "999 "), and how many
// bytes that is.
struct Small_Dec {
    char text[1000][4];
    std::uint8_t size[1000];
};
constexpr Small_Dec Make_Small_Dec() {
    Small_Dec t{};
    for (std::uint32_t u = 0; u < 1000; ++u) {
        const std::uint32_t n = u < 10 ? 1 : u < 100 ? 2 : 3;
        for (std::uint32_t i = 0, v = u; i < n; ++i, v /= 10)
            t.text[u][n - 1 - i] = static_cast<char>('0' + v % 10);
        t.text[u][n] = ' ';
        t.size[u] = static_cast<std::uint8_t>(n + 1);
    }
    return t;
}
inline constexpr Small_Dec kSmallDec = Make_Small_Dec();
// 0x00 to 0xff: the two lower-case hexadecimal digits of each byte.
struct Hex_Pairs {
    char text[512];
};
constexpr Hex_Pairs Make_Hex_Pairs() {
    Hex_Pairs t{};
    for (std::size_t u = 0; u < 256; ++u) {
        t.text[2 * u] = "0123456789abcdef"[u >> 4];
        t.text[2 * u + 1] = "0123456789abcdef"[u & 15u];
    }
    return t;
}
inline constexpr Hex_Pairs kHexPairs = Make_Hex_Pairs();
} // namespace trace_detail

class Trace_Log {
  public:
    Trace_Log();
    Trace_Log(const Trace_Log &) = delete;
    Trace_Log &operator=(const Trace_Log &) = delete;
    ~Trace_Log();

    // Written beside the name and put in place by Close (platform::Output_File); a file
    // that cannot be made leaves the log silent. After Hold, the records held so far
    // are kept and go to the file first.
    void Open(const char *name);
    void Open_Discard(); // records are formatted and dropped (in-process runs)
    // Records are kept in memory until Open or Off: a run learns where its log goes (or
    // that there is none) from the command line, whose reading is traced.
    void Hold();
    // No log: every record call returns at once, nothing is formatted, until the next
    // Open, Open_Discard or Hold.
    void Off();
    void Close();
    // Records are being kept (false after Off): what no record will show need not be
    // done the way the records describe it.
    bool Recording() const { return on_; }
    void Flush(); // everything recorded so far is in the file being written when it returns
    // The bytes recorded since the log was opened (or held).
    std::uint64_t Position() const {
        return passed_ + static_cast<std::uint64_t>(cur_ - buf_.data());
    }
    // Whether the bytes recorded so far can be repeated (Repeat): they are held, dropped,
    // or in a file that can be read back (all of them written, and a sight of them kept
    // until Close). False for a device, after a failed write, or with no log.
    bool Keep_For_Repeats();
    // Records again the `size` bytes recorded at `from`, which lie within what
    // Keep_For_Repeats kept.
    void Repeat(std::uint64_t from, std::uint64_t size);
    // The file being written (not open for a held, discarding or silent log).
    const platform::Output_File &File() const { return file_; }
    // The log is not put in place: Close drops what was written, and no more is written.
    void Refuse() { refused_ = discard_ = true; }
    bool Refused() const { return refused_; }

    // message trace: "\r\n", the text, a zero byte
    void Msg(std::string_view text) {
        if (!on_) [[unlikely]]
            return;
        Reserve(text.size() + 3);
        cur_ = Put_Msg(cur_, text);
    }
    // inline trace: the text and its zero byte
    void Inline(std::string_view text) {
        if (!on_) [[unlikely]]
            return;
        Reserve(text.size() + 1);
        cur_ = Put_Inline(cur_, text);
    }
    // inline trace of a run-time text given by start and length; ends at its first zero
    void Text(const std::uint8_t *p, std::uint32_t n) {
        if (!on_) [[unlikely]]
            return;
        if (n > kShortText) return Text_Long(p, n);
        Reserve(kShortText + 1);
        cur_ = zero_free_ ? Put_Plain_Text(cur_, p, n) : Put_Text(cur_, p, n);
    }
    // Whether the texts recorded from now on are known to hold no zero byte (none of the
    // run's sources holds one): they are then copied without looking for it. Not known
    // until said.
    void Texts_Zero_Free(bool yes) { zero_free_ = yes; }
    // value traces: "dec=%li " and "hexa=%lx ", no zero byte
    void Dec(std::int32_t value) {
        if (!on_) [[unlikely]]
            return;
        Reserve(kValueRoom);
        cur_ = Put_Dec(cur_, value);
    }
    void Hex(std::uint32_t value) {
        if (!on_) [[unlikely]]
            return;
        Reserve(kValueRoom);
        cur_ = Put_Hex(cur_, value);
    }

    // The records of one handler's fixed sequence, written after a single room check:
    // the cursor stays in a register and is stored back when the run ends. A run holds
    // at most kRunRoom bytes: a handful of records with constant texts, short texts
    // (a long one is written on its own) and values.
    static constexpr std::size_t kRunRoom = 256;
    class Run {
      public:
        explicit Run(Trace_Log &log) : log_(log), on_(log.on_) {
            if (on_) Start();
        }
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;
        ~Run() {
            if (on_) Stop();
        }

        void Msg(std::string_view text) {
            if (on_) [[likely]]
                Check(q_ = Put_Msg(q_, text));
        }
        void Inline(std::string_view text) {
            if (on_) [[likely]]
                Check(q_ = Put_Inline(q_, text));
        }
        void Text(const std::uint8_t *p, std::uint32_t n) {
            if (!on_) [[unlikely]]
                return;
            if (n > kShortText) {
                Stop();
                log_.Text_Long(p, n);
                Start(); // the room for the rest of the run
                return;
            }
            Check(q_ = log_.zero_free_ ? Put_Plain_Text(q_, p, n) : Put_Text(q_, p, n));
        }
        void Dec(std::uint32_t value) {
            if (on_) [[likely]]
                Check(q_ = Put_Dec(q_, static_cast<std::int32_t>(value)));
        }
        void Hex(std::uint32_t value) {
            if (on_) [[likely]]
                Check(q_ = Put_Hex(q_, value));
        }

      private:
        // While a run is open, records go through it only (checked in debug builds).
        void Start() {
            log_.Reserve(kRunRoom + kSpill);
            q_ = log_.cur_;
            lim_ = q_ + kRunRoom;
            assert(!log_.run_open_ && "trace runs do not nest");
            log_.run_open_ = true;
        }
        void Stop() {
            log_.cur_ = q_;
            log_.run_open_ = false;
        }
        void Check(const char *q) const {
            assert(q <= lim_ && "a trace run outgrew its room");
            (void)q;
        }
        Trace_Log &log_;
        const bool on_; // the log was on when the run began
        char *q_ = nullptr;
        const char *lim_ = nullptr;
    };

  private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    static constexpr std::uint32_t kShortText = 32;
    static constexpr std::size_t kValueRoom = 16;
    // A record writer may store a few bytes past the end it returns (they are written
    // over by the next record): room for them beyond a run's own.
    static constexpr std::size_t kSpill = 8;
    struct Writer;
    // A stretch of the buffer that repeats bytes of the file (Repeat): they are copied in
    // from the sight of the file kept for repeats just before the buffer is written.
    struct Hole {
        std::size_t at;
        std::uint64_t from;
        std::size_t size;
    };
    static void Fill_Holes(char *block, const std::vector<Hole> &holes, platform::File_View *view);
    // "00" "01" ... "99": two decimal digits at a time
    static constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324"
                                          "25262728293031323334353637383940414243444546474849"
                                          "50515253545556575859606162636465666768697071727374"
                                          "75767778798081828384858687888990919293949596979899";

    static constexpr std::uint32_t kPowers10[] = {1,      10,      100,      1000,      10000,
                                                  100000, 1000000, 10000000, 100000000, 1000000000};

    // Copies one word of text unless a byte of it is zero.
    template <typename Word> static bool Copy_Word(char *q, const std::uint8_t *p) {
        constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFFu;
        Word w;
        std::memcpy(&w, p, sizeof w);
        if (((w - kOnes) & ~w & (kOnes << 7)) != 0) return false;
        std::memcpy(q, &w, sizeof w);
        return true;
    }

    // The record writers: each stores one record at q, with room checked by the caller,
    // and returns the end of what it stored.
    [[gnu::always_inline]] static char *Put_Msg(char *q, std::string_view text) {
        const std::size_t n = text.size();
        std::memcpy(q, "\r\n", 2);
        Copy_Bytes(q + 2, text.data(), n);
        q[n + 2] = 0;
        return q + n + 3;
    }
    [[gnu::always_inline]] static char *Put_Inline(char *q, std::string_view text) {
        const std::size_t n = text.size();
        Copy_Bytes(q, text.data(), n);
        q[n] = 0;
        return q + n + 1;
    }
    // n bytes from p to q. Up to 32 of them are copied as two overlapping pieces of the
    // largest width that fits, which stores and loads nothing outside the n bytes: a
    // text whose length is only known at run time (a table's record text) costs a few
    // moves instead of a call, one whose length is constant folds to its stores.
    [[gnu::always_inline]] static void Copy_Bytes(char *q, const void *src, std::size_t n) {
        const char *p = static_cast<const char *>(src);
        if (n > 32) {
            std::memcpy(q, p, n);
        } else if (n >= 16) {
            std::memcpy(q, p, 16);
            std::memcpy(q + n - 16, p + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(q, p, 8);
            std::memcpy(q + n - 8, p + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(q, p, 4);
            std::memcpy(q + n - 4, p + n - 4, 4);
        } else if (n != 0) {
            q[0] = p[0];
            q[n / 2] = p[n / 2];
            q[n - 1] = p[n - 1];
        }
    }
    // A text of at most kShortText bytes is copied in two overlapping words (or a few
    // bytes); one with a zero byte in it takes the byte-by-byte way.
    [[gnu::always_inline]] static char *Put_Text(char *q, const std::uint8_t *p, std::uint32_t n) {
        if (n >= 8) {
            std::uint32_t i = 0;
            for (; i + 8 < n; i += 8)
                if (!Copy_Word<std::uint64_t>(q + i, p + i)) return Put_Text_Zero(q, p, n);
            if (!Copy_Word<std::uint64_t>(q + n - 8, p + n - 8)) return Put_Text_Zero(q, p, n);
        } else if (n >= 4) {
            if (!Copy_Word<std::uint32_t>(q, p) || !Copy_Word<std::uint32_t>(q + n - 4, p + n - 4))
                return Put_Text_Zero(q, p, n);
        } else if (n != 0) { // one to three bytes: the first, the middle and the last
            const std::uint8_t a = p[0], b = p[n / 2], c = p[n - 1];
            if (a == 0 || b == 0 || c == 0) return Put_Text_Zero(q, p, n);
            q[0] = static_cast<char>(a);
            q[n / 2] = static_cast<char>(b);
            q[n - 1] = static_cast<char>(c);
        }
        q[n] = 0;
        return q + n + 1;
    }
    // The same for a text known to hold no zero byte.
    [[gnu::always_inline]] static char *Put_Plain_Text(char *q, const std::uint8_t *p,
                                                       std::uint32_t n) {
        Copy_Bytes(q, p, n); // at most kShortText bytes
        q[n] = 0;
        return q + n + 1;
    }
    static char *Put_Text_Zero(char *q, const std::uint8_t *p, std::uint32_t n);
    // Values below 1000 (lengths, modes, register numbers, most ids) copy their digits
    // and the blank after them from a table; larger ones are written from the right,
    // with the digit count known first.
    [[gnu::always_inline]] static char *Put_Dec(char *q, std::int32_t value) {
        std::memcpy(q, "dec=", 4);
        q += 4;
        std::uint32_t u = static_cast<std::uint32_t>(value);
        if (value < 0) {
            *q++ = '-';
            u = 0u - u;
        }
        if (u < 1000) {
            std::memcpy(q, trace_detail::kSmallDec.text[u], 4);
            return q + trace_detail::kSmallDec.size[u];
        }
        // digits: log10 estimated from the bit length (1233 / 4096 ~ log10(2)), then
        // corrected by one comparison
        const auto t = ((32u - static_cast<std::uint32_t>(__builtin_clz(u))) * 1233u) >> 12;
        const std::uint32_t n = t + (u >= kPowers10[t]);
        q[n] = ' ';
        char *d = q + n;
        for (; u >= 100; u /= 100) {
            d -= 2;
            std::memcpy(d, kDigitPairs + 2 * std::size_t{u % 100}, 2);
        }
        if (u >= 10)
            std::memcpy(d - 2, kDigitPairs + 2 * std::size_t{u}, 2);
        else
            d[-1] = static_cast<char>('0' + u);
        return q + n + 1;
    }
    [[gnu::always_inline]] static char *Put_Hex(char *q, std::uint32_t value) {
        std::memcpy(q, "hexa=", 5);
        q += 5;
        const std::uint32_t n =
            value == 0 ? 1u : (35u - static_cast<std::uint32_t>(__builtin_clz(value))) / 4u;
        q[n] = ' ';
        char *d = q + n;
        for (std::uint32_t k = n; k >= 2; k -= 2, value >>= 8) { // two digits a byte
            d -= 2;
            std::memcpy(d, trace_detail::kHexPairs.text + 2 * std::size_t{value & 0xFFu}, 2);
        }
        if (d != q) *--d = "0123456789abcdef"[value & 15u];
        return q + n + 1;
    }

    void Reserve(std::size_t n) {
        assert(!run_open_ && "a trace record beside an open run");
        if (static_cast<std::size_t>(lim_ - cur_) < n) Make_Room(n);
    }
    void Make_Room(std::size_t n);
    void Text_Long(const std::uint8_t *p, std::uint32_t n);
    void Write_Out(); // the buffered bytes go to the file (or the writer); the buffer empties
    void Set_Buffer(std::vector<char> b);

    // The records go to buf_ at cur_; lim_ is its end. Kept as pointers so that a
    // record is one room check, its stores and one cursor update.
    std::vector<char> buf_;
    char *cur_ = nullptr;
    char *lim_ = nullptr;
    std::uint64_t passed_ = 0; // bytes no longer in the buffer (written, queued or dropped)
    platform::Output_File file_;
    int fd_ = -1;
    bool open_ = false;
    bool refused_ = false;
    bool discard_ = false;
    bool held_ = false; // records stay in the buffer: no file yet
    bool on_ = true;    // false after Off
    bool run_open_ = false;
    bool zero_free_ = false;
    std::unique_ptr<Writer> writer_;
    std::unique_ptr<platform::File_View> kept_; // the bytes Repeat copies from (a file)
    std::vector<Hole> holes_;                   // in the buffer, in order
};
