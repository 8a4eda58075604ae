/*
 * Writes an output under a temporary name and puts it in place at the end. Open asks the file
 * layer what stands under the name and picks the way to write from that, Write appends and
 * remembers a failure, and Commit closes and then renames, or copies for a hard-linked target.
 * Temporary names also stand in a process-wide table that the signal handler walks, so making,
 * renaming or removing such a file and changing the table happen with the signals blocked.
 */
#include "platform/output_file.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// The names of the files being written beside their final names, for the signal
// handlers. Changed only with the signals blocked, read by the handler.
constexpr std::size_t kSlots = 64;
// Plain C strings behind atomic pointers, since a signal handler must neither lock nor allocate;
// null marks a free slot.
std::atomic<char *> g_temp_names[kSlots];

// With no free slot or no memory the name stays unlisted: the file is still written, but a signal
// does not remove it.
void Add_Temp_Name(const std::string &name) {
    detail::Signal_Block block;
    for (auto &slot : g_temp_names) {
        if (slot.load() != nullptr) continue;
        char *copy = static_cast<char *>(std::malloc(name.size() + 1));
        if (copy == nullptr) return;
        std::memcpy(copy, name.c_str(), name.size() + 1);
        slot.store(copy);
        return;
    }
}

void Drop_Temp_Name(const std::string &name) {
    detail::Signal_Block block;
    for (auto &slot : g_temp_names) {
        char *p = slot.load();
        if (p == nullptr || name != p) continue;
        // Unlisted before it is freed, so that the handler cannot come upon freed memory.
        slot.store(nullptr);
        std::free(p);
        return;
    }
}

extern "C" void On_Ending_Signal(int sig) {
    for (auto &slot : g_temp_names) {
        const char *p = slot.load();
        if (p != nullptr) ::unlink(p);
    }
    (void)::signal(sig, SIG_DFL);
    (void)::raise(sig); // delivered when the handler returns: the signal's usual end
}

unsigned Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<unsigned>(mask);
}
} // namespace

namespace detail {
Signal_Block::Signal_Block() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}
// Puts back the mask it found, so a block inside another one (Drop_Temp_Name within Commit) leaves
// the signals blocked until the outer one ends.
Signal_Block::~Signal_Block() {
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}
} // namespace detail

void Remove_Temp_Files_On_Signals() {
    struct sigaction sa {};
    sa.sa_handler = On_Ending_Signal;
    sigemptyset(&sa.sa_mask);
    sigaddset(&sa.sa_mask, SIGINT);
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal the shell told us to ignore (nohup, a background job) stays ignored.
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        ::sigaction(sig, &sa, nullptr);
    }
}

bool Output_File::Open(const std::string &name, File_Mode file_mode) {
    Abandon();
    name_ = name;
    failed_ = false;
    if (name.empty()) return false;
    File_System &files = Files();
    unsigned mode = 0;
    kind_ = files.Look(name, target_, mode);
    switch (kind_) {
    case Target_Kind::device: fd_ = files.Open_Device(name); break;
    case Target_Kind::other: return false;
    default: {
        // Otherwise the mode from Look stays. With umask 022 an executable gets 0755 and a new
        // plain file 0644; a dangling link has no known target and counts as new.
        if (file_mode == File_Mode::executable)
            mode = 0777u & ~Umask();
        else if (kind_ == Target_Kind::absent || !target_.known)
            mode = 0666u & ~Umask();
        std::string temp;
        // Made and listed with the signals blocked, so that no signal finds it unlisted.
        detail::Signal_Block block;
        fd_ = files.Create_Beside(name, temp, mode);
        if (fd_ >= 0) {
            temp_ = temp;
            Add_Temp_Name(temp_);
        }
        break;
    }
    }
    if (fd_ < 0) return false;
    written_ = files.Identity(fd_);
    size_ = reserved_ = 0;
    return true;
}

bool Output_File::Write(const void *src, std::size_t size) {
    if (fd_ < 0) {
        failed_ = true;
        return false;
    }
    const std::uint64_t end = size_ + size;
    // With writes of 1 MiB, the eighth ends at 8 MiB and reserves from 7 to 72 MiB; the next
    // reservation comes when a write ends at 73 MiB, and goes from 72 to 137 MiB.
    if (end > reserved_ && end >= kReserveFrom && kind_ != Target_Kind::device) {
        const std::uint64_t from = std::max(reserved_, size_);
        reserved_ = end + kReserveStep;
        Files().Reserve(fd_, from, reserved_ - from);
    }
    if (!File_Write(fd_, src, size)) {
        failed_ = true;
        return false;
    }
    size_ = end;
    return true;
}

std::unique_ptr<File_View> Output_File::View(std::uint64_t size) const {
    if (fd_ < 0 || failed_ || kind_ == Target_Kind::device || size > size_) return nullptr;
    return Files().View(fd_, size);
}

bool Output_File::Is(const File_Id &id) const {
    return fd_ >= 0 && (id == target_ || id == written_);
}

File_Id Output_File::Target_Now() const {
    File_Id id;
    unsigned mode = 0;
    Files().Look(name_, id, mode);
    return id;
}

bool Output_File::Commit() {
    if (fd_ < 0) return false;
    File_System &files = Files();
    if (reserved_ > size_) files.Trim(fd_);
    // Close comes first in the test, so the descriptor is given up even after a failed write, and
    // an error on closing fails Commit too.
    bool ok = files.Close(fd_) && !failed_;
    fd_ = -1;
    if (temp_.empty()) return ok; // a device
    if (ok) {
        detail::Signal_Block block;
        ok = kind_ == Target_Kind::linked ? files.Copy_Into(temp_, name_)
                                          : files.Rename(temp_, name_);
        // A rename used up the temporary name, so it is only unlisted; after a copy the file is
        // still there and Forget_Temp removes it.
        if (ok && kind_ != Target_Kind::linked) {
            Drop_Temp_Name(temp_);
            temp_.clear();
        }
    }
    Forget_Temp();
    return ok;
}

void Output_File::Abandon() {
    if (fd_ >= 0) Files().Close(fd_);
    fd_ = -1;
    Forget_Temp();
}

void Output_File::Forget_Temp() {
    if (temp_.empty()) return;
    detail::Signal_Block block;
    Files().Remove(temp_);
    Drop_Temp_Name(temp_);
    temp_.clear();
}

} // namespace platform
