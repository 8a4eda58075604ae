// The trace log "ods.txt": four record forms, buffered and written in large blocks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Trace_Log {
  public:
    Trace_Log() = default;
    Trace_Log(const Trace_Log &) = delete;
    Trace_Log &operator=(const Trace_Log &) = delete;
    ~Trace_Log() { Close(); }

    void Open(const char *name); // created anew; failure leaves the log silent
    void Open_Discard();         // records are formatted and dropped (in-process runs)
    void Close();
    void Flush();

    // message trace: "\r\n", the text, a zero byte
    void Msg(std::string_view text) {
        Reserve(text.size() + 3);
        Put("\r\n", 2);
        Put(text.data(), text.size());
        Put("\0", 1);
    }
    // inline trace: the text and its zero byte
    void Inline(std::string_view text) {
        Reserve(text.size() + 1);
        Put(text.data(), text.size());
        Put("\0", 1);
    }
    // inline trace of a run-time text given by start and length; ends at its first zero
    void Text(const std::uint8_t *p, std::uint32_t n);
    // value traces: "dec=%li " and "hexa=%lx ", no zero byte
    void Dec(std::int32_t value);
    void Hex(std::uint32_t value);

  private:
    static constexpr std::size_t kBlock = std::size_t{1} << 22;
    void Reserve(std::size_t n) {
        if (used_ + n > buf_.size()) Make_Room(n);
    }
    void Make_Room(std::size_t n);
    void Put(const char *p, std::size_t n) {
        __builtin_memcpy(buf_.data() + used_, p, n);
        used_ += n;
    }
    std::vector<char> buf_;
    std::size_t used_ = 0;
    int fd_ = -1;
    bool open_ = false;
    bool discard_ = false;
};
