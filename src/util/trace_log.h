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
    // inline trace of a run-time text given by start and length; ends at its first zero
    void Text(const std::uint8_t *p, std::uint32_t n) {
        if (n > kShortText) return Text_Long(p, n);
        Reserve(kShortText + 1);
        char *q = cur_;
        std::uint32_t i = 0;
        for (; i < n; ++i) {
            const char c = static_cast<char>(p[i]);
            if (c == 0) break;
            q[i] = c;
        }
        q[i] = 0;
        cur_ = q + i + 1;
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
        std::uint32_t n = 2;
        for (std::uint32_t t = u / 100; t != 0; t /= 10)
            ++n;
        q[n] = ' ';
        for (char *d = q + n; d != q; u /= 10)
            *--d = static_cast<char>('0' + u % 10);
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

    void Reserve(std::size_t n) {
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
    int fd_ = -1;
    bool open_ = false;
    bool discard_ = false;
    std::unique_ptr<Writer> writer_;
};
