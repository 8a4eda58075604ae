// Stand-in for the operating-system services the assembler relies on:
// console text, one console line, files, a millisecond tick count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// 1 in a build with AddressSanitizer (GCC says so with __SANITIZE_ADDRESS__, clang
// through __has_feature), else 0.
#if defined(__SANITIZE_ADDRESS__)
#define KEX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEX_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KEX_ADDRESS_SANITIZER
#define KEX_ADDRESS_SANITIZER 0
#endif

namespace platform {

// Console output goes to standard output (a terminal, a file or a pipe alike).
// It is buffered; Console_Flush pushes it out (done before reading input and at exit).
void Console_Write(std::string_view text);
// Text for standard error, buffered the same way (pushed out by Console_Flush too);
// while a capture string is set, it goes there.
void Console_Error_Write(std::string_view text);
void Console_Flush();
// When a capture string is set, console text is appended to it instead of written
// (used by in-process runs such as the fuzzer). Pass nullptr to restore. Returns the
// capture string that was set before.
std::string *Console_Capture(std::string *sink);

// Reads one line of at most max_chars characters from standard input; returns at the
// end of the line or of the input. The text is returned but callers may ignore it.
std::string Console_Read_Line(std::size_t max_chars);

// A file created anew gets mode 0666 (plain) or 0777 (executable), less the umask.
enum class File_Mode { plain, executable };

// Which file a name or descriptor leads to: two names of one file (hard links, symbolic
// links, "./a" and "a") have the same identity.
struct File_Id {
    std::uint64_t dev = 0, ino = 0;
    bool known = false;
    bool operator==(const File_Id &o) const {
        return known && o.known && dev == o.dev && ino == o.ino;
    }
};

// What stands under a name the run is about to write.
enum class Target_Kind {
    absent, // nothing: a new file is made
    plain,  // a regular file with no further hard link, or a symbolic link (replaced)
    linked, // a regular file with further hard links: its content is replaced in place
    device, // a character device such as /dev/null (directly or through links)
    other,  // a FIFO, socket, directory, block device: not written
};

// A read-only sight of the first bytes of a file being written: they stay as they are
// while it lives (later writes go past them).
class File_View {
  public:
    virtual ~File_View() = default;
    const std::uint8_t *Data() const { return data_; }
    std::uint64_t Size() const { return size_; }
    // The bytes before `offset` will not be read again, or seldom: the memory that shows
    // them may be given back (they stay readable).
    virtual void Done_Below(std::uint64_t /*offset*/) {}

  protected:
    File_View() = default;
    File_View(const File_View &) = delete;
    File_View &operator=(const File_View &) = delete;
    const std::uint8_t *data_ = nullptr;
    std::uint64_t size_ = 0;
};

// A view of its own copy of `size` bytes.
std::unique_ptr<File_View> Copied_View(const void *data, std::size_t size);

// The file layer: every file access of a run goes through it. The real one works on
// the machine's files; tests and the fuzzer swap in one of their own (Use_Files).
// Descriptors are small numbers; -1 means failure.
class File_System {
  public:
    virtual ~File_System() = default;
    // Existing regular files only, opened without waiting (a FIFO is refused).
    virtual int Open_Read(const std::string &name) = 0;
    virtual bool Size(int fd, std::uint64_t &size) = 0;
    // Reads up to size bytes; returns the number read (short on failure).
    virtual std::size_t Read(int fd, void *dest, std::size_t size) = 0;
    // Writes all bytes; false when any could not be written.
    virtual bool Write(int fd, const void *src, std::size_t size) = 0;
    virtual bool Close(int fd) = 0;
    virtual File_Id Identity(int fd) = 0;
    // The kind of what stands under `name`, the identity of the file it leads to (links
    // followed) and that file's permission bits.
    virtual Target_Kind Look(const std::string &name, File_Id &id, unsigned &mode) = 0;
    // A new file beside `name` (same folder), for writing, with the permission bits
    // `mode`; its name goes to temp_name.
    virtual int Create_Beside(const std::string &name, std::string &temp_name, unsigned mode) = 0;
    // A character device, opened for writing without waiting; anything else is refused.
    virtual int Open_Device(const std::string &name) = 0;
    virtual bool Rename(const std::string &from, const std::string &to) = 0;
    // The content of the regular file `to` is replaced in place by that of `from`.
    virtual bool Copy_Into(const std::string &from, const std::string &to) = 0;
    virtual void Remove(const std::string &name) = 0;
    // Disk room for the `size` bytes after `offset` of a file being written, its length
    // unchanged, so that later writes there allocate nothing; a hint that may fail.
    virtual void Reserve(int /*fd*/, std::uint64_t /*offset*/, std::uint64_t /*size*/) {}
    // Gives back the room reserved beyond the file's end (its length unchanged, however
    // its bytes were written).
    virtual void Trim(int /*fd*/) {}
    // A sight of the first `size` bytes written to a file made beside a name, or null when
    // the layer cannot give one (they are read back in place of writing them again).
    virtual std::unique_ptr<File_View> View(int /*fd*/, std::uint64_t /*size*/) { return nullptr; }
};

// The file layer in use; Use_Files(nullptr) goes back to the machine's files.
File_System &Files();
void Use_Files(File_System *files);

// Shorthands for the layer in use (with the test hooks below applied).
int File_Open_Read(const std::string &name);
bool File_Size(int fd, std::uint64_t &size);
std::size_t File_Read(int fd, void *dest, std::size_t size);
bool File_Write(int fd, const void *src, std::size_t size);
bool File_Close(int fd);

// Room for a large buffer of `bytes` (null when there is none). From 1 MiB on it
// comes from the system's pages directly, asked to be backed by huge pages where the
// system offers them: a big program's text and tables then cost a page fault per 2 MiB
// rather than per 4 KiB. Smaller sizes come from malloc. Big_Free takes the same size.
void *Big_Alloc(std::size_t bytes);
void Big_Free(void *p, std::size_t bytes);

// Gives back `room` bytes that Big_Alloc gave (for a unique_ptr).
struct Big_Deleter {
    std::size_t room = 0;
    void operator()(std::uint8_t *p) const { Big_Free(p, room); }
};

// An allocator for vectors that may grow large, through Big_Alloc.
template <class T> struct Big_Allocator {
    using value_type = T;
    Big_Allocator() = default;
    template <class U> explicit Big_Allocator(const Big_Allocator<U> & /*other*/) {}
    T *allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        void *p = Big_Alloc(n * sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t n) { Big_Free(p, n * sizeof(T)); }
    bool operator==(const Big_Allocator & /*other*/) const { return true; }
};

// The number of processors the run may use (its affinity mask), at least 1.
unsigned Cpus_Available();

// Milliseconds since an arbitrary start, wrapping at 32 bits. The environment
// variable KEX_ASM_TICK, when set to a number, fixes the value (for tests).
std::uint32_t Tick_Count();

// Test hook: when set to n > 0, the n-th File_Write from now on fails (0 disables).
void Inject_Write_Failure(int nth);
// Test hook: when set to n > 0, the n-th File_Read from now on reads nothing (0 disables).
void Inject_Read_Failure(int nth);

} // namespace platform
