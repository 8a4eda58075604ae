#include "util/trace_log.h"

#include <cstring>

#include "platform/platform.h"
#include "util/text.h"

void Trace_Log::Open(const char *name) {
    Close();
    fd_ = platform::File_Create(name);
    open_ = true;
    discard_ = false;
    used_ = 0;
}

void Trace_Log::Open_Discard() {
    Close();
    open_ = true;
    discard_ = true;
    used_ = 0;
}

void Trace_Log::Close() {
    if (!open_) return;
    Flush();
    if (fd_ >= 0) platform::File_Close(fd_);
    fd_ = -1;
    open_ = false;
    buf_.clear();
    buf_.shrink_to_fit();
}

void Trace_Log::Flush() {
    if (used_ != 0 && fd_ >= 0 && !discard_) platform::File_Write(fd_, buf_.data(), used_);
    used_ = 0;
}

void Trace_Log::Make_Room(std::size_t n) {
    Flush();
    // The buffer starts small so that short runs touch little memory; it grows to one
    // block, and a single record larger than that gets a buffer of its own size.
    std::size_t want = buf_.empty() ? std::size_t{1} << 16 : buf_.size() * 4;
    if (want > kBlock) want = kBlock;
    if (want < n) want = n;
    if (want > buf_.size()) buf_.resize(want);
}

void Trace_Log::Text(const std::uint8_t *p, std::uint32_t n) {
    const void *z = std::memchr(p, 0, n);
    std::size_t len = z ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(z) - p) : n;
    Reserve(len + 1);
    Put(reinterpret_cast<const char *>(p), len);
    Put("\0", 1);
}

void Trace_Log::Dec(std::int32_t value) {
    char tmp[12];
    char *end = tmp + sizeof tmp;
    char *q = Format_Dec(end, value);
    Reserve(16);
    Put("dec=", 4);
    Put(q, static_cast<std::size_t>(end - q));
    Put(" ", 1);
}

void Trace_Log::Hex(std::uint32_t value) {
    char tmp[8];
    char *end = tmp + sizeof tmp;
    char *q = Format_Hex(end, value);
    Reserve(16);
    Put("hexa=", 5);
    Put(q, static_cast<std::size_t>(end - q));
    Put(" ", 1);
}
