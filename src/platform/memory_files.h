// A file layer held in memory, for tests and the fuzzer: swapped in with
// platform::Use_Files(&files), it stands for the machine's files with the same kinds
// (regular files with hard links, symbolic links, devices, FIFOs) and can be told to
// fail: a short read, a write that fails or fills the disk at a chosen byte of a chosen
// file, a file that vanishes once it has been read. A written file keeps its first
// kKept bytes and its last kTail; of the rest it keeps the length and a hash, so that
// long trace logs still compare (Get shows them as Shown does).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace platform {

class Memory_Files final : public File_System {
  public:
    static constexpr std::uint64_t kKept = std::uint64_t{4} << 20;
    static constexpr std::size_t kTail = std::size_t{1} << 20;
    // What Get shows of a file of these bytes.
    static std::string Shown(std::string_view bytes);

  private:
    // A hash of the bytes past kKept, taken eight at a time whatever the sizes of the
    // writes that brought them.
    struct Hash {
        std::uint64_t value = 0;
        std::uint64_t word = 0; // the bytes of a word not yet complete
        unsigned in_word = 0;
        void Add(const unsigned char *p, std::size_t n);
        std::uint64_t Final() const;
    };
    enum class Kind { regular, device, fifo };
    struct Node {
        Kind kind = Kind::regular;
        std::uint64_t ino = 0;
        std::string bytes;
        std::uint64_t length = 0; // of all bytes written, those past kKept included
        Hash hash;                // of the bytes past kKept
        std::string tail;         // the last bytes past kKept (at most 2 * kTail)
    };

  public:
    // A regular file as a run left it, without a copy of its bytes: it shares them with
    // the layer, and stays as it is once the layer has been cleared (Clear). Files
    // compare by their bytes as Get shows them.
    class File {
      public:
        File() = default;
        bool Is(std::string_view bytes) const; // holds exactly these bytes
        std::string Text() const;              // as Get shows it
        bool operator==(const File &o) const;

      private:
        friend class Memory_Files;
        explicit File(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
        std::shared_ptr<const Node> node_;
    };
    // Every regular file under every name now (links followed).
    std::map<std::string, File> Snapshot() const;
    enum class Write_Fault {
        none,
        fails,     // the write that reaches the byte stores nothing and fails
        disk_full, // the bytes before it are stored, then the write fails
    };
    struct Faults {
        int short_read = 0; // the n-th read (from 1) gets half of what it asked for
        // Writes into the file that becomes `write_name` fail at its byte `write_at`.
        Write_Fault write = Write_Fault::none;
        std::string write_name;
        std::uint64_t write_at = 0;
        // This file is removed when it is closed after its first read.
        std::string vanish;
    };

    // Regular files, hard links (another name of the same file), symbolic links,
    // character devices (take and drop any bytes) and FIFOs.
    void Put(const std::string &name, const std::string &bytes);
    void Link(const std::string &existing, const std::string &name);
    void Symlink(const std::string &target, const std::string &name);
    void Put_Device(const std::string &name);
    void Put_Fifo(const std::string &name);
    // The bytes of a regular file (links followed); false when there is none.
    bool Get(const std::string &name, std::string &bytes) const;
    std::vector<std::string> Names() const;
    void Clear();
    void Set_Faults(const Faults &faults);
    // Bytes written so far into files that became `name` (or were meant to).
    std::uint64_t Written_To(const std::string &name) const;
    int Open_Descriptors() const;
    // True once a short read or a write fault has struck, or the file has vanished.
    bool Fault_Struck() const;
    // Reads made so far (with Set_Faults, counted from there).
    int Reads() const;

    int Open_Read(const std::string &name) override;
    bool Size(int fd, std::uint64_t &size) override;
    std::size_t Read(int fd, void *dest, std::size_t size) override;
    bool Write(int fd, const void *src, std::size_t size) override;
    bool Close(int fd) override;
    File_Id Identity(int fd) override;
    Target_Kind Look(const std::string &name, File_Id &id, unsigned &mode) override;
    int Create_Beside(const std::string &name, std::string &temp_name, unsigned mode) override;
    int Open_Device(const std::string &name) override;
    bool Rename(const std::string &from, const std::string &to) override;
    bool Copy_Into(const std::string &from, const std::string &to) override;
    void Remove(const std::string &name) override;
    // A copy of the bytes (as long as all of them are kept).
    std::unique_ptr<File_View> View(int fd, std::uint64_t size) override;

  private:
    static std::string Text_Of(const Node &node);
    struct Entry {
        std::shared_ptr<Node> node; // null for a symbolic link
        std::string link;           // the target of a symbolic link
    };
    struct Open_File {
        std::shared_ptr<Node> node;
        std::string name;    // the name it was opened under
        std::string becomes; // for a file made beside a name: that name
        std::uint64_t pos = 0;
        std::uint64_t written = 0;
        bool reading = false;
    };
    std::shared_ptr<Node> Resolve(const std::string &name) const; // links followed
    std::shared_ptr<Node> New_Node(Kind kind);
    Open_File *Find(int fd);

    mutable std::mutex m_; // the trace log writes from a thread of its own
    std::map<std::string, Entry> entries_;
    std::map<int, Open_File> open_;
    std::map<std::string, std::uint64_t> written_;
    Faults faults_;
    int reads_ = 0;
    bool struck_ = false;
    int next_fd_ = 3;
    std::uint64_t next_ino_ = 1;
    std::uint64_t next_temp_ = 0;
};

} // namespace platform
