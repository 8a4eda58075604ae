#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {
std::string g_console_buffer;
std::string g_error_buffer;
std::string *g_console_sink = nullptr;
// The trace log may write from its writer thread, so the test hook is atomic.
std::atomic<int> g_write_failure_countdown{0};
int g_read_failure_countdown = 0;

bool Write_All(int fd, const char *p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}
} // namespace

void Console_Write(std::string_view text) {
    if (g_console_sink != nullptr) {
        g_console_sink->append(text);
        return;
    }
    g_console_buffer.append(text);
    if (g_console_buffer.size() >= (1u << 16)) Console_Flush();
}

void Console_Error_Write(std::string_view text) {
    if (g_console_sink != nullptr) {
        g_console_sink->append(text);
        return;
    }
    g_error_buffer.append(text);
    if (g_error_buffer.size() >= (1u << 16)) Console_Flush();
}

void Console_Flush() {
    if (!g_error_buffer.empty()) {
        Write_All(2, g_error_buffer.data(), g_error_buffer.size());
        g_error_buffer.clear();
    }
    if (g_console_buffer.empty()) return;
    Write_All(1, g_console_buffer.data(), g_console_buffer.size());
    g_console_buffer.clear();
}

std::string *Console_Capture(std::string *sink) {
    Console_Flush();
    return std::exchange(g_console_sink, sink);
}

std::string Console_Read_Line(std::size_t max_chars) {
    Console_Flush();
    std::string line;
    if (g_console_sink != nullptr) return line; // in-process runs never wait
    char c = 0;
    while (line.size() < max_chars) {
        ssize_t r = ::read(0, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

int File_Create(const std::string &name, File_Mode mode) {
    if (name.empty()) return -1;
    return ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  mode == File_Mode::executable ? 0777 : 0644);
}

int File_Open_Read(const std::string &name) {
    if (name.empty()) return -1;
    // Opened without waiting (a FIFO would wait for a writer), then refused unless it
    // is a regular file: every pass reads the file again from its start.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool File_Size(int fd, std::uint64_t &size) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

std::size_t File_Read(int fd, void *dest, std::size_t size) {
    if (g_read_failure_countdown > 0 && --g_read_failure_countdown == 0) {
        errno = EIO;
        return 0;
    }
    auto *p = static_cast<char *>(dest);
    std::size_t done = 0;
    while (done < size) {
        ssize_t r = ::read(fd, p + done, size - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

bool File_Write(int fd, const void *src, std::size_t size) {
    if (fd < 0) return false;
    if (g_write_failure_countdown.load() > 0 && --g_write_failure_countdown == 0) {
        errno = ENOSPC;
        return false;
    }
    return Write_All(fd, static_cast<const char *>(src), size);
}

bool File_Close(int fd) {
    return fd >= 0 && ::close(fd) == 0;
}

int File_Create_Temp_Beside(const std::string &name, std::string &temp_name, File_Mode mode) {
    if (name.empty()) return -1;
    std::string pattern = name + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // The new file gets the permissions of the file it replaces, or those of a file
    // created anew.
    struct stat st {};
    if (mode == File_Mode::plain && ::stat(name.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, (mode == File_Mode::executable ? 0777 : 0666) & ~mask);
    }
    temp_name = pattern;
    return fd;
}

bool File_Replaceable(const std::string &name) {
    if (name.empty()) return false;
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool File_Rename(const std::string &from, const std::string &to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void File_Remove(const std::string &name) {
    ::unlink(name.c_str());
}

std::uint32_t Tick_Count() {
    if (const char *fixed = std::getenv("KEX_ASM_TICK")) {
        return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
    }
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
              static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void Inject_Write_Failure(int nth) {
    g_write_failure_countdown = nth;
}

void Inject_Read_Failure(int nth) {
    g_read_failure_countdown = nth;
}

} // namespace platform
