// Writing a file the run makes: the one way every writer (output image, out.txt, the
// trace log, listing, dependency file) puts a file on disk.
//
// A new name, a regular file or a symbolic link is written to a new file beside the name
// and renamed into place by Commit, so that no link is followed, an existing file
// survives a failed run and a half-written file never stands under the real name. A
// regular file with further hard links is written beside it too, and its content is
// replaced in place at Commit (so every link sees the new bytes). A character device such
// as /dev/null is written in place. A FIFO or any other kind of file is refused without
// waiting. The new file beside the name is removed on every way out: Abandon, the
// destructor, a failed Commit, and SIGINT, SIGTERM or SIGHUP once
// Remove_Temp_Files_On_Signals has been called.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace platform {

class Output_File {
  public:
    Output_File() = default;
    Output_File(const Output_File &) = delete;
    Output_File &operator=(const Output_File &) = delete;
    ~Output_File() { Abandon(); }

    // Makes the file to write; false when nothing can be written under the name (an
    // empty name, a missing or closed folder, a FIFO). A plain file made anew gets 0666
    // less the umask, one that replaces a file keeps that file's permissions; an
    // executable always gets 0777 less the umask, as a linker's output does.
    bool Open(const std::string &name, File_Mode mode = File_Mode::plain);
    bool Is_Open() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string &Name() const { return name_; }
    // Writes all bytes; a failure is remembered and fails Commit.
    bool Write(const void *src, std::size_t size);
    void Note_Write_Failure() { failed_ = true; }
    // A sight of the first `size` bytes written (all written without a failure so far),
    // or null: a device keeps none, and a layer may give none.
    std::unique_ptr<File_View> View(std::uint64_t size) const;
    bool Failed() const { return failed_; }
    // True when `id` is the file that stands under the name, or the one being written.
    bool Is(const File_Id &id) const;
    // The identity of what stands under the name now (links followed).
    File_Id Target_Now() const;
    // Puts the written bytes under the name; false (and nothing left beside it) when a
    // write failed or the file could not be put in place.
    bool Commit();
    // Drops what was written; the name keeps what it had.
    void Abandon();

  private:
    void Forget_Temp();
    // A file that grows large (the trace log) gets its disk room reserved kReserveStep
    // bytes ahead of what is written, which spares the kernel an allocation at every
    // write; Commit gives back what was not used.
    static constexpr std::uint64_t kReserveFrom = std::uint64_t{8} << 20;
    static constexpr std::uint64_t kReserveStep = std::uint64_t{64} << 20;
    std::string name_, temp_;
    int fd_ = -1;
    std::uint64_t size_ = 0;     // bytes written
    std::uint64_t reserved_ = 0; // the end of the room reserved (0: none)
    Target_Kind kind_ = Target_Kind::absent;
    File_Id target_, written_;
    bool failed_ = false;
};

// Installs handlers that remove the files being written beside their names when the
// process gets SIGINT, SIGTERM or SIGHUP, and then end it as the signal would.
void Remove_Temp_Files_On_Signals();

// Runs `f` with SIGINT, SIGTERM and SIGHUP blocked in the calling thread; a thread
// started inside inherits the mask, so the handlers only run in the thread that keeps
// the list of files being written.
template <class F> void With_Signals_Blocked(F f);

namespace detail {
struct Signal_Block {
    Signal_Block();
    ~Signal_Block();
    Signal_Block(const Signal_Block &) = delete;
    Signal_Block &operator=(const Signal_Block &) = delete;

  private:
    sigset_t old_{};
};
} // namespace detail

template <class F> void With_Signals_Blocked(F f) {
    detail::Signal_Block block;
    f();
}

} // namespace platform
