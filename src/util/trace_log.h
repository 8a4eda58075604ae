// The trace log "ods.txt": four record forms, appended to a large buffer and written
// in big blocks. Once a run has filled one whole block, further blocks go to a writer
// thread, so that the copy into the file overlaps the assembly; short runs write
// their few bytes at the end, on the calling thread.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

class Trace_Log {
  public:
    Trace_Log();
    Trace_Log(const Trace_Log &) = delete;
    Trace_Log &operator=(const Trace_Log &) = delete;
    ~Trace_Log();

    void Open(const char *name); // created anew; failure leaves the log silent
    void Open_Discard();         // records are formatted and dropped (in-process runs)
    void Close();
    void Flush(); // everything recorded so far is in the file when it returns

    // message trace: "\r\n", the text, a zero byte
    void Msg(std::string_view text) {
        const std::size_t n = text.size();
        Reserve(n + 3);
        char *q = cur_;
        std::memcpy(q, "\r\n", 2);
        std::memcpy(q + 2, text.data(), n);
        q[n + 2] = 0;
        cur_ = q + n + 3;
    }
    // inline trace: the text and its zero byte
    void Inline(std::string_view text) {
        const std::size_t n = text.size();
        Reserve(n + 1);
        char *q = cur_;
        std::memcpy(q, text.data(), n);
        q[n] = 0;
        cur_ = q + n + 1;
    }
    // inline trace of a run-time text given by start and length; ends at its first zero.
    // A short text is copied in two overlapping words (or a few bytes); one with a zero
    // byte in it takes the byte-by-byte way.
    void Text(const std::uint8_t *p, std::uint32_t n) {
        if (n > kShortText) return Text_Long(p, n);
        Reserve(kShortText + 1);
        char *q = cur_;
        if (n >= 8) {
            std::uint32_t i = 0;
            for (; i + 8 < n; i += 8)
                if (!Copy_Word<std::uint64_t>(q + i, p + i)) return Text_Zero(p, n);
            if (!Copy_Word<std::uint64_t>(q + n - 8, p + n - 8)) return Text_Zero(p, n);
        } else if (n >= 4) {
            if (!Copy_Word<std::uint32_t>(q, p) || !Copy_Word<std::uint32_t>(q + n - 4, p + n - 4))
                return Text_Zero(p, n);
        } else {
            for (std::uint32_t i = 0; i < n; ++i) {
                if (p[i] == 0) return Text_Zero(p, n);
                q[i] = static_cast<char>(p[i]);
            }
        }
        q[n] = 0;
        cur_ = q + n + 1;
    }
    // value traces: "dec=%li " and "hexa=%lx ", no zero byte; the digits are written
    // from the right, with the digit count known first
    void Dec(std::int32_t value) {
        Reserve(16);
        char *q = cur_;
        std::memcpy(q, "dec=", 4);
        q += 4;
        std::uint32_t u = static_cast<std::uint32_t>(value);
        if (value < 0) {
            *q++ = '-';
            u = 0u - u;
        }
        if (u < 10) {
            q[0] = static_cast<char>('0' + u);
            q[1] = ' ';
            cur_ = q + 2;
            return;
        }
        const std::uint32_t n = 2u + (u >= 100u) + (u >= 1000u) + (u >= 10000u) + (u >= 100000u) +
                                (u >= 1000000u) + (u >= 10000000u) + (u >= 100000000u) +
                                (u >= 1000000000u);
        q[n] = ' ';
        char *d = q + n;
        for (; u >= 100; u /= 100) {
            d -= 2;
            std::memcpy(d, kDigitPairs + 2 * (u % 100), 2);
        }
        if (u >= 10)
            std::memcpy(d - 2, kDigitPairs + 2 * u, 2);
        else
            d[-1] = static_cast<char>('0' + u);
        cur_ = q + n + 1;
    }
    void Hex(std::uint32_t value) {
        Reserve(16);
        char *q = cur_;
        std::memcpy(q, "hexa=", 5);
        q += 5;
        const std::uint32_t n =
            value == 0 ? 1u : (35u - static_cast<std::uint32_t>(__builtin_clz(value))) / 4u;
        q[n] = ' ';
        for (char *d = q + n; d != q; value >>= 4)
            *--d = "0123456789abcdef"[value & 15u];
        cur_ = q + n + 1;
    }

  private:
    static constexpr std::size_t kBlock = std::size_t{1} << 20;
    static constexpr std::uint32_t kShortText = 32;
    struct Writer;
    // "00" "01" ... "99": two decimal digits at a time
    static constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324"
                                          "25262728293031323334353637383940414243444546474849"
                                          "50515253545556575859606162636465666768697071727374"
                                          "75767778798081828384858687888990919293949596979899";

    // Copies one word of text unless a byte of it is zero.
    template <typename Word> static bool Copy_Word(char *q, const std::uint8_t *p) {
        constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFFu;
        Word w;
        std::memcpy(&w, p, sizeof w);
        if (((w - kOnes) & ~w & (kOnes << 7)) != 0) return false;
        std::memcpy(q, &w, sizeof w);
        return true;
    }

    void Reserve(std::size_t n) {
        if (static_cast<std::size_t>(lim_ - cur_) < n) Make_Room(n);
    }
    void Make_Room(std::size_t n);
    void Text_Long(const std::uint8_t *p, std::uint32_t n);
    void Text_Zero(const std::uint8_t *p, std::uint32_t n);
    void Write_Out(); // the buffered bytes go to the file (or the writer); the buffer empties
    void Set_Buffer(std::vector<char> b);

    // The records go to buf_ at cur_; lim_ is its end. Kept as pointers so that a
    // record is one room check, its stores and one cursor update.
    std::vector<char> buf_;
    char *cur_ = nullptr;
    char *lim_ = nullptr;
    int fd_ = -1;
    bool open_ = false;
    bool discard_ = false;
    std::unique_ptr<Writer> writer_;
};
