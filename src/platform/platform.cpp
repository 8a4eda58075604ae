/*
 * Gives the program its console, files, large memory blocks, CPU count and clock on top of POSIX
 * and Linux calls. Console text collects in two buffers, or goes to a capture string while one is
 * set. File calls go through Files() to the layer installed by Use_Files, by default the machine's
 * own files; File_Read and File_Write first consult a countdown that lets tests make one call
 * fail. The console buffers and the layer pointer have no lock, so their users must not change
 * them from several threads at once.
 */
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {
std::string g_console_buffer;
std::string g_error_buffer;
std::string *g_console_sink = nullptr;
// The trace log may write from its writer thread, so the test hook is atomic.
std::atomic<int> g_write_failure_countdown{0};
int g_read_failure_countdown = 0;

// One write may take only part of the bytes, so it goes on from where the last one stopped, and
// repeats a call that a signal interrupted.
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
    // At 64 KiB the buffer is written out; shorter text waits for Console_Flush, which
    // Console_Read_Line and Console_Capture also call.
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

// Error text goes out before normal text, whatever order they were written in. Both buffers are
// emptied whether or not the write succeeded.
void Console_Flush() {
    if (!g_error_buffer.empty()) {
        Write_All(2, g_error_buffer.data(), g_error_buffer.size());
        g_error_buffer.clear();
    }
    if (g_console_buffer.empty()) return;
    Write_All(1, g_console_buffer.data(), g_console_buffer.size());
    g_console_buffer.clear();
}

// Flushes first, so that text from before the capture still reaches the real streams. It returns
// the sink in use until now, which the caller can hand back to end a nested capture; null returns
// to the streams. The sink is not owned and must live as long as it is set.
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
        // One byte at a time, so that nothing past the line is taken from standard input. With
        // max_chars 3, the input "abcd" and a newline gives "abc" and then "d" with its newline.
        // An empty result means end of input, an error, a limit of 0 or a capture.
        ssize_t r = ::read(0, &c, 1);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        line.push_back(c);
        if (c == '\n') break;
    }
    return line;
}

// The view owns its copy, so the caller may release or change `data` as soon as this returns.
std::unique_ptr<File_View> Copied_View(const void *data, std::size_t size) {
    class Copy final : public File_View {
      public:
        Copy(const void *p, std::size_t n)
            : bytes_(static_cast<const std::uint8_t *>(p),
                     static_cast<const std::uint8_t *>(p) + n) {
            data_ = bytes_.data();
            size_ = bytes_.size();
        }

      private:
        std::vector<std::uint8_t> bytes_;
    };
    return std::make_unique<Copy>(data, size);
}

namespace {
// The bytes of a file mapped into memory, read only.
class Mapped_View final : public File_View {
  public:
    static std::unique_ptr<File_View> Of(int fd, std::uint64_t size) {
        // mmap refuses a length of 0, so an empty file gets a view without a mapping, which the
        // destructor knows by its null pointer.
        if (size == 0) return std::unique_ptr<File_View>(new Mapped_View(nullptr, 0));
        if (size != static_cast<std::size_t>(size)) return nullptr;
        // The mapping stays valid after fd is closed. `size` must not go beyond the file's end,
        // since touching a page wholly past it raises SIGBUS.
        void *p = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) return nullptr;
        (void)::madvise(p, static_cast<std::size_t>(size), MADV_SEQUENTIAL);
        return std::unique_ptr<File_View>(
            new Mapped_View(static_cast<const std::uint8_t *>(p), size));
    }
    // The pages before it leave the process's memory (the page cache keeps them, and
    // they are mapped again if read).
    void Done_Below(std::uint64_t offset) override {
        static const auto kPage = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        // Rounded down to whole pages, so the page holding `offset` stays: with 4096-byte pages,
        // offset 10000 releases up to 8192. Offsets past the end are cut to the size, and a
        // smaller offset than before does nothing.
        const std::uint64_t to = std::min(offset, size_) / kPage * kPage;
        if (to <= released_) return;
        (void)::madvise(const_cast<std::uint8_t *>(data_) + released_,
                        static_cast<std::size_t>(to - released_), MADV_DONTNEED);
        released_ = to;
    }
    ~Mapped_View() override {
        if (data_ != nullptr)
            ::munmap(const_cast<std::uint8_t *>(data_), static_cast<std::size_t>(size_));
    }

  private:
    Mapped_View(const std::uint8_t *data, std::uint64_t size) {
        data_ = data;
        size_ = size;
    }
    std::uint64_t released_ = 0; // the pages before it were given back
};

// The machine's files.
class Real_Files final : public File_System {
  public:
    int Open_Read(const std::string &name) override {
        if (name.empty()) return -1;
        // Opened without waiting (a FIFO would wait for a writer), then refused unless
        // it is a regular file.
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
    bool Size(int fd, std::uint64_t &size) override {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return false;
        size = static_cast<std::uint64_t>(st.st_size);
        return true;
    }
    // Goes on until `size` bytes are there, so a short count means the end of the file or an
    // error; bytes read before an error are still counted.
    std::size_t Read(int fd, void *dest, std::size_t size) override {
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
    bool Write(int fd, const void *src, std::size_t size) override {
        return fd >= 0 && Write_All(fd, static_cast<const char *>(src), size);
    }
    bool Close(int fd) override { return fd >= 0 && ::close(fd) == 0; }
    // Sets room aside without changing the file's length, which Trim and the size seen by readers
    // depend on. A failure is ignored, since later writes allocate their room anyway.
    void Reserve(int fd, std::uint64_t offset, std::uint64_t size) override {
        (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                          static_cast<off_t>(size));
    }
    // Cuts the file to the length it already has: the content stays, and what Reserve set aside
    // past the end can be given back.
    void Trim(int fd) override {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) (void)::ftruncate(fd, st.st_size);
    }
    std::unique_ptr<File_View> View(int fd, std::uint64_t size) override {
        return Mapped_View::Of(fd, size);
    }
    File_Id Identity(int fd) override {
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) return {};
        return Id_Of(st);
    }
    Target_Kind Look(const std::string &name, File_Id &id, unsigned &mode) override {
        id = {};
        mode = 0;
        struct stat st {};
        // lstat sees a link itself, where stat would follow it. Any failure here counts as absent,
        // and a later attempt to create the file then shows whether the folder can be used.
        if (::lstat(name.c_str(), &st) != 0) return Target_Kind::absent;
        const bool link = S_ISLNK(st.st_mode);
        if (link) {
            struct stat to {};
            if (::stat(name.c_str(), &to) != 0) return Target_Kind::plain; // dangling
            st = to;
        }
        id = Id_Of(st);
        mode = static_cast<unsigned>(st.st_mode & 07777);
        if (S_ISCHR(st.st_mode)) return Target_Kind::device;
        // A link is plain whatever number of hard links its target has, because the rename in
        // Commit replaces the link and not the target. Only a link to a character device is
        // handled by its target's kind.
        if (link) return Target_Kind::plain;
        if (S_ISREG(st.st_mode)) return st.st_nlink > 1 ? Target_Kind::linked : Target_Kind::plain;
        return Target_Kind::other;
    }
    int Create_Beside(const std::string &name, std::string &temp_name, unsigned mode) override {
        if (name.empty()) return -1;
        std::string pattern = name + ".XXXXXX";
        // Made in the folder of `name`, so that the later rename stays within one file system.
        // mkostemp fills in the X's in place and creates the file with mode 0600; fchmod then sets
        // `mode` as given, without applying the umask, so callers must have taken it off.
        int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        ::fchmod(fd, static_cast<mode_t>(mode));
        temp_name = pattern;
        return fd;
    }
    int Open_Device(const std::string &name) override {
        // The kind is checked again on the open descriptor, as the name may have changed since
        // Look. O_NOCTTY keeps a terminal from becoming the process's controlling terminal.
        int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) return -1;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
            ::close(fd);
            return -1;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        return fd;
    }
    bool Rename(const std::string &from, const std::string &to) override {
        return ::rename(from.c_str(), to.c_str()) == 0;
    }
    bool Copy_Into(const std::string &from, const std::string &to) override {
        // Opened before the target is touched, so a source that cannot be opened leaves the
        // target's content alone.
        const int in = Open_Read(from);
        if (in < 0) return false;
        // No O_CREAT: the target must exist, since writing into that same file is what keeps its
        // other hard links in step. It is truncated only once it is known to be a regular file.
        const int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        struct stat st {};
        bool ok =
            out >= 0 && ::fstat(out, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(out, 0) == 0;
        static constexpr std::size_t kChunk = std::size_t{1} << 20;
        std::string chunk(ok ? kChunk : 0, '\0');
        while (ok) {
            const std::size_t n = Read(in, chunk.data(), chunk.size());
            if (n == 0) break;
            ok = Write_All(out, chunk.data(), n);
        }
        ::close(in);
        // close stands first so that it runs after a failure too, and its own error counts.
        if (out >= 0) ok = ::close(out) == 0 && ok;
        return ok;
    }
    void Remove(const std::string &name) override { ::unlink(name.c_str()); }

  private:
    static File_Id Id_Of(const struct stat &st) {
        return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
    }
};

Real_Files g_real_files;
File_System *g_files = &g_real_files;
} // namespace

File_System &Files() {
    return *g_files;
}

// The layer is not owned and must outlive its use; null brings back the machine's files.
// Descriptors belong to the layer that gave them, so change layers only while no file is open.
void Use_Files(File_System *files) {
    g_files = files != nullptr ? files : &g_real_files;
}

int File_Open_Read(const std::string &name) {
    return Files().Open_Read(name);
}

bool File_Size(int fd, std::uint64_t &size) {
    return Files().Size(fd, size);
}

std::size_t File_Read(int fd, void *dest, std::size_t size) {
    // With a countdown of 3, two reads pass, the third returns 0 with EIO, and the countdown rests
    // at 0, so later reads pass again.
    if (g_read_failure_countdown > 0 && --g_read_failure_countdown == 0) {
        errno = EIO;
        return 0;
    }
    return Files().Read(fd, dest, size);
}

bool File_Write(int fd, const void *src, std::size_t size) {
    if (fd < 0) return false;
    // A negative descriptor is refused above and not counted. Only writes through this function
    // count, so those made inside Copy_Into never trigger the failure.
    if (g_write_failure_countdown.load() > 0 && --g_write_failure_countdown == 0) {
        errno = ENOSPC;
        return false;
    }
    return Files().Write(fd, src, size);
}

bool File_Close(int fd) {
    return Files().Close(fd);
}

namespace {
// From this size on, Big_Alloc maps pages of its own (aligned to a huge page).
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMapFrom = kHugePage / 2;
// (sanitizer builds keep every buffer under their watch)
constexpr bool kMapPages = KEX_ADDRESS_SANITIZER == 0;

// Rounds up to whole huge pages: 3 MiB becomes 4 MiB, while 2 MiB stays. The mask needs kHugePage
// to be a power of two, and Big_Alloc keeps out sizes that would overflow the sum.
std::size_t Mapped_Size(std::size_t bytes) {
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}
} // namespace

// Returns null on failure. Mapped blocks start zeroed but those from malloc do not, so callers
// must not count on zeros.
void *Big_Alloc(std::size_t bytes) {
    if (!kMapPages || bytes < kMapFrom || bytes > SIZE_MAX / 2) return std::malloc(bytes);
    const std::size_t size = Mapped_Size(bytes);
    // mapped a huge page longer, so that an aligned start can be cut out of it
    void *m = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
    if (m == MAP_FAILED) return nullptr;
    auto *base = static_cast<char *>(m);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(base);
    // For 3 MiB, 6 MiB are mapped. If they start at address 5 MiB, lead is 1 MiB: the block runs
    // from 6 to 10 MiB, and the 1 MiB on either side is unmapped.
    const std::size_t lead = ((at + kHugePage - 1) & ~(kHugePage - 1)) - at;
    if (lead != 0) ::munmap(base, lead);
    if (kHugePage - lead != 0) ::munmap(base + lead + size, kHugePage - lead);
#ifdef MADV_HUGEPAGE
    ::madvise(base + lead, size, MADV_HUGEPAGE); // a hint: without it, pages of 4 KiB
#endif
    return base + lead;
}

// `bytes` must be the size given to Big_Alloc, as it alone tells malloc from mmap and gives the
// length to unmap.
void Big_Free(void *p, std::size_t bytes) {
    if (p == nullptr) return;
    if (!kMapPages || bytes < kMapFrom || bytes > SIZE_MAX / 2) {
        std::free(p);
        return;
    }
    ::munmap(p, Mapped_Size(bytes));
}

// Counts the CPUs the calling thread may run on, not those of the machine, so a limit set with
// taskset is respected; 1 when the count cannot be had.
unsigned Cpus_Available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 1u;
}

std::uint32_t Tick_Count() {
    // A set variable fixes the tick, which makes runs repeatable; text that is not a number gives
    // 0.
    if (const char *fixed = std::getenv("KEX_ASM_TICK")) {
        return static_cast<std::uint32_t>(std::strtoul(fixed, nullptr, 10));
    }
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
              static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned differences stay
    // right across one wrap. 5 s and 250000000 ns give 5250.
    return static_cast<std::uint32_t>(ms);
}

// Counts from this call: 1 fails the next File_Write, 0 turns the failure off.
void Inject_Write_Failure(int nth) {
    g_write_failure_countdown = nth;
}

void Inject_Read_Failure(int nth) {
    g_read_failure_countdown = nth;
}

} // namespace platform
