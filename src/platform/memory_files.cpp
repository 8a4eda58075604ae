/*
 * Keeps a small file system in memory: a table of names leads to shared nodes holding the content,
 * and a table of descriptors holds a position in a node. Output goes through Create_Beside, Write
 * and Close, then Rename or Copy_Into puts it under its real name. Of long written content only
 * the first kKept bytes, a running hash, the length and the end are stored. Set_Faults arms
 * failures that Read, Write and Close then act out. One mutex, m_, guards the tables and counters;
 * the helpers New_Node, Resolve and Find expect the caller to hold it already.
 */
#include "platform/memory_files.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
constexpr std::uint64_t kDevice = 1; // the device number of every file here
// Counts lookups, the first name included: a chain of 7 links to a file resolves, one of 8 does
// not.
constexpr int kSymlinkHops = 8;
} // namespace

std::shared_ptr<Memory_Files::Node> Memory_Files::New_Node(Kind kind) {
    auto node = std::make_shared<Node>();
    node->kind = kind;
    node->ino = next_ino_++;
    return node;
}

// Always makes a fresh node, so another hard link to the old one keeps the old content.
void Memory_Files::Put(const std::string &name, const std::string &bytes) {
    std::lock_guard<std::mutex> lock(m_);
    auto node = New_Node(Kind::regular);
    node->bytes = bytes;
    node->length = bytes.size();
    entries_[name] = Entry{node, {}};
}

// A hard link: both names share one node. Symbolic links in `existing` are followed first, and a
// name that leads nowhere adds nothing.
void Memory_Files::Link(const std::string &existing, const std::string &name) {
    std::lock_guard<std::mutex> lock(m_);
    auto node = Resolve(existing);
    if (node) entries_[name] = Entry{node, {}};
}

// An entry with a null node marks a symbolic link. The target is not checked here and may be
// missing; Resolve finds that out at each use.
void Memory_Files::Symlink(const std::string &target, const std::string &name) {
    std::lock_guard<std::mutex> lock(m_);
    entries_[name] = Entry{nullptr, target};
}

void Memory_Files::Put_Device(const std::string &name) {
    std::lock_guard<std::mutex> lock(m_);
    entries_[name] = Entry{New_Node(Kind::device), {}};
}

void Memory_Files::Put_Fifo(const std::string &name) {
    std::lock_guard<std::mutex> lock(m_);
    entries_[name] = Entry{New_Node(Kind::fifo), {}};
}

// The result does not depend on how the bytes are split over calls, on a little-endian machine.
// Adding 3 bytes and then 13 leaves 3 in `word`; the next 5 complete it and the last 8 form a
// second word, just as 16 at once would give.
void Memory_Files::Hash::Add(const unsigned char *p, std::size_t n) {
    std::size_t i = 0;
    while (in_word != 0 && i < n) { // complete the word in hand
        word |= std::uint64_t{p[i++]} << (8 * in_word);
        in_word = (in_word + 1) % 8;
        if (in_word == 0) {
            value = (value ^ word) * 0x100000001B3ull;
            value ^= value >> 29;
            word = 0;
        }
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, p + i, 8); // (the hash only has to agree within this machine)
        value = (value ^ w) * 0x100000001B3ull;
        value ^= value >> 29;
    }
    // Fewer than 8 bytes are left and `word` is empty here, so in_word ends at 7 at most.
    for (; i < n; ++i)
        word |= std::uint64_t{p[i]} << (8 * in_word++);
}

// Leaves the state alone, so more bytes can be added afterwards. The unfinished word fills bits 0
// to 55 at most and its byte count goes in bits 61 to 63, so trailing zero bytes still change what
// is mixed in.
std::uint64_t Memory_Files::Hash::Final() const {
    return (value ^ word ^ (std::uint64_t{in_word} << 61)) * 0x100000001B3ull;
}

std::string Memory_Files::Text_Of(const Node &node) {
    std::string bytes = node.bytes;
    if (node.length > node.bytes.size()) {
        const std::string &t = node.tail;
        bytes += "\n[" + std::to_string(node.length) + " bytes, hash " +
                 std::to_string(node.hash.Final()) + "]\n";
        // Write lets the tail grow to twice kTail before trimming it, so the surplus is cut here.
        bytes += t.size() > kTail ? t.substr(t.size() - kTail) : t;
    }
    return bytes;
}

bool Memory_Files::Get(const std::string &name, std::string &bytes) const {
    std::lock_guard<std::mutex> lock(m_);
    auto node = Resolve(name);
    if (!node || node->kind != Kind::regular) return false;
    bytes = Text_Of(*node);
    return true;
}

// Must build exactly the text that Text_Of gives for a written file of the same bytes, since Is
// compares the two.
std::string Memory_Files::Shown(std::string_view bytes) {
    if (bytes.size() <= kKept) return std::string(bytes);
    Hash hash;
    hash.Add(reinterpret_cast<const unsigned char *>(bytes.data()) + kKept, bytes.size() - kKept);
    const std::size_t rest = bytes.size() - kKept;
    // The tail never reaches back into the kept head: with 5 bytes past kKept it is those 5, if
    // kTail allows.
    const std::size_t tail = rest < kTail ? rest : kTail;
    std::string shown(bytes.substr(0, kKept));
    shown += "\n[" + std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash.Final()) +
             "]\n";
    shown += bytes.substr(bytes.size() - tail);
    return shown;
}

bool Memory_Files::File::Is(std::string_view bytes) const {
    if (!node_ || node_->length != bytes.size()) return false;
    if (bytes.size() <= kKept) return bytes == node_->bytes;
    return Shown(bytes) == Text();
}

std::string Memory_Files::File::Text() const {
    return node_ ? Text_Of(*node_) : std::string();
}

bool Memory_Files::File::operator==(const File &o) const {
    if (node_ == o.node_) return true;
    if (!node_ || !o.node_) return false;
    const Node &a = *node_, &b = *o.node_;
    if (a.length != b.length || a.bytes != b.bytes) return false;
    // The stored bytes are the whole content here; beyond that, equality rests on the hash and the
    // tail.
    if (a.length == a.bytes.size()) return true;
    return a.hash.Final() == b.hash.Final() && Text() == o.Text();
}

// Files appear under each name that leads to them, symbolic links included; devices, fifos and
// dangling links are left out.
std::map<std::string, Memory_Files::File> Memory_Files::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_);
    std::map<std::string, File> files;
    for (const auto &[name, entry] : entries_) {
        auto node = Resolve(name);
        if (node && node->kind == Kind::regular) files.emplace(name, File(node));
    }
    return files;
}

std::vector<std::string> Memory_Files::Names() const {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<std::string> names;
    for (const auto &[name, entry] : entries_)
        names.push_back(name);
    return names;
}

// The counters for descriptors, inodes and temporary names run on, so a descriptor from before is
// not mistaken for a new one.
void Memory_Files::Clear() {
    std::lock_guard<std::mutex> lock(m_);
    entries_.clear();
    open_.clear();
    written_.clear();
    faults_ = {};
    reads_ = 0;
    struck_ = false;
}

void Memory_Files::Set_Faults(const Faults &faults) {
    std::lock_guard<std::mutex> lock(m_);
    faults_ = faults;
    reads_ = 0;
    struck_ = false;
    written_.clear();
}

std::uint64_t Memory_Files::Written_To(const std::string &name) const {
    std::lock_guard<std::mutex> lock(m_);
    const auto it = written_.find(name);
    return it == written_.end() ? 0 : it->second;
}

bool Memory_Files::Fault_Struck() const {
    std::lock_guard<std::mutex> lock(m_);
    return struck_;
}

int Memory_Files::Reads() const {
    std::lock_guard<std::mutex> lock(m_);
    return reads_;
}

int Memory_Files::Open_Descriptors() const {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(open_.size());
}

// Takes no lock, because m_ is not recursive and the callers hold it. A link's target is looked up
// as a whole name, not relative to a folder, and a ring of links ends as null when the hops run
// out.
std::shared_ptr<Memory_Files::Node> Memory_Files::Resolve(const std::string &name) const {
    std::string at = name;
    for (int hop = 0; hop < kSymlinkHops; ++hop) {
        const auto it = entries_.find(at);
        if (it == entries_.end()) return nullptr;
        if (it->second.node) return it->second.node;
        at = it->second.link;
    }
    return nullptr;
}

Memory_Files::Open_File *Memory_Files::Find(int fd) {
    const auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
}

int Memory_Files::Open_Read(const std::string &name) {
    std::lock_guard<std::mutex> lock(m_);
    auto node = Resolve(name);
    if (!node || node->kind != Kind::regular) return -1;
    const int fd = next_fd_++;
    // The descriptor shares the node, so the content stays readable after the name is removed or
    // replaced.
    open_[fd] = Open_File{node, name, {}, 0, 0, true};
    return fd;
}

bool Memory_Files::Size(int fd, std::uint64_t &size) {
    std::lock_guard<std::mutex> lock(m_);
    Open_File *f = Find(fd);
    if (f == nullptr) return false;
    size = f->node->length;
    return true;
}

std::size_t Memory_Files::Read(int fd, void *dest, std::size_t size) {
    std::lock_guard<std::mutex> lock(m_);
    Open_File *f = Find(fd);
    if (f == nullptr || !f->reading) return 0;
    const std::string &bytes = f->node->bytes;
    std::size_t n = f->pos >= bytes.size() ? 0 : std::min<std::size_t>(size, bytes.size() - f->pos);
    // Counts reads at the end of the file too, but the fault strikes only if there are bytes to
    // give. With 5 available, 2 are returned and the position moves by 2, so the next read can
    // fetch the other 3.
    if (++reads_ == faults_.short_read && n != 0) {
        n /= 2;
        struck_ = true;
    }
    if (n != 0) std::memcpy(dest, bytes.data() + f->pos, n);
    f->pos += n;
    return n;
}

bool Memory_Files::Write(int fd, const void *src, std::size_t size) {
    std::lock_guard<std::mutex> lock(m_);
    Open_File *f = Find(fd);
    if (f == nullptr || f->reading) return false;
    std::size_t n = size;
    bool ok = true;
    // Faults go by the final name, not the temporary one. A write that ends exactly at write_at
    // still succeeds.
    if (faults_.write != Write_Fault::none && f->becomes == faults_.write_name &&
        f->written + size > faults_.write_at) {
        // A full disk takes what fits: with write_at 10, 8 written and 5 more coming, 2 land and
        // the call fails. The min keeps the unsigned subtraction from wrapping when more than
        // write_at was already written. Other faults let nothing land.
        n = faults_.write == Write_Fault::disk_full
                ? static_cast<std::size_t>(faults_.write_at -
                                           std::min(f->written, faults_.write_at))
                : 0;
        ok = false;
        struck_ = true;
    }
    // Bytes sent to a device are dropped, yet still move the position and the counts below.
    if (f->node->kind == Kind::regular) {
        Node &node = *f->node;
        const auto *p = static_cast<const unsigned char *>(src);
        std::size_t kept = 0; // bytes that land within the first kKept
        // With the position 10 bytes short of kKept and 25 to write, 10 are stored and 15 go to
        // the hash and tail.
        if (f->pos < kKept)
            kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, kKept - f->pos));
        if (kept != 0) {
            if (node.bytes.size() < f->pos + kept) node.bytes.resize(f->pos + kept);
            std::memcpy(node.bytes.data() + f->pos, p, kept);
        }
        if (kept < n) {
            // Relies on bytes arriving once and in order: the position only moves forward, and
            // Create_Beside gives each file a new node.
            node.hash.Add(p + kept, n - kept);
            node.tail.append(reinterpret_cast<const char *>(p) + kept, n - kept);
            if (node.tail.size() > 2 * kTail) node.tail.erase(0, node.tail.size() - kTail);
        }
        node.length = std::max<std::uint64_t>(node.length, f->pos + n);
    }
    f->pos += n;
    f->written += n;
    written_[f->becomes.empty() ? f->name : f->becomes] += n;
    return ok;
}

std::unique_ptr<File_View> Memory_Files::View(int fd, std::uint64_t size) {
    std::lock_guard<std::mutex> lock(m_);
    Open_File *f = Find(fd);
    // Past kKept the stored bytes are not the whole file, so no view can be given.
    if (f == nullptr || f->reading || f->node->kind != Kind::regular || f->node->length > kKept ||
        size > f->node->length)
        return nullptr;
    return Copied_View(f->node->bytes.data(), static_cast<std::size_t>(size));
}

bool Memory_Files::Close(int fd) {
    std::lock_guard<std::mutex> lock(m_);
    const auto it = open_.find(fd);
    if (it == open_.end()) return false;
    // Copied because the erase destroys the entry.
    const Open_File f = it->second;
    open_.erase(it);
    // The name disappears once its reader closes it, and only once, as the fault is then disarmed.
    // Opened through a symbolic link, it is the link that goes.
    if (f.reading && !faults_.vanish.empty() && f.name == faults_.vanish) {
        entries_.erase(f.name);
        faults_.vanish.clear();
        struck_ = true;
    }
    return true;
}

File_Id Memory_Files::Identity(int fd) {
    std::lock_guard<std::mutex> lock(m_);
    Open_File *f = Find(fd);
    if (f == nullptr) return {};
    return {kDevice, f->node->ino, true};
}

// Examines the name itself as well as what it leads to. A link to a device counts as a device, so
// that test comes before the one for links; a dangling link is plain with an empty id.
Target_Kind Memory_Files::Look(const std::string &name, File_Id &id, unsigned &mode) {
    std::lock_guard<std::mutex> lock(m_);
    id = {};
    mode = 0644;
    const auto it = entries_.find(name);
    if (it == entries_.end()) return Target_Kind::absent;
    auto node = Resolve(name);
    if (node) id = {kDevice, node->ino, true};
    if (node && node->kind == Kind::device) return Target_Kind::device;
    if (!it->second.node) return Target_Kind::plain; // a symbolic link is replaced
    if (node->kind != Kind::regular) return Target_Kind::other;
    // Symbolic links have a null node and do not count; the name itself counts once, hence more
    // than 1.
    const auto links = std::count_if(entries_.begin(), entries_.end(),
                                     [&](const auto &e) { return e.second.node == node; });
    return links > 1 ? Target_Kind::linked : Target_Kind::plain;
}

int Memory_Files::Create_Beside(const std::string &name, std::string &temp_name, unsigned) {
    std::lock_guard<std::mutex> lock(m_);
    if (name.empty()) return -1;
    // "folder/" names a folder: nothing can be made beside it.
    if (name.back() == '/') return -1;
    // With the counter at 3, "out" gives "out.3", or "out.4" if that is taken.
    do {
        temp_name = name + "." + std::to_string(next_temp_++);
    } while (entries_.count(temp_name) != 0);
    auto node = New_Node(Kind::regular);
    entries_[temp_name] = Entry{node, {}};
    const int fd = next_fd_++;
    // The final name is stored beside the temporary one, so Write can match faults and count bytes
    // by it.
    open_[fd] = Open_File{node, temp_name, name, 0, 0, false};
    return fd;
}

int Memory_Files::Open_Device(const std::string &name) {
    std::lock_guard<std::mutex> lock(m_);
    auto node = Resolve(name);
    if (!node || node->kind != Kind::device) return -1;
    const int fd = next_fd_++;
    open_[fd] = Open_File{node, name, name, 0, 0, false};
    return fd;
}

bool Memory_Files::Rename(const std::string &from, const std::string &to) {
    std::lock_guard<std::mutex> lock(m_);
    const auto it = entries_.find(from);
    if (it == entries_.end()) return false;
    Entry e = it->second;
    // Erasing before storing lets a rename onto the same name keep the file. A symbolic link is
    // moved itself, not its target.
    entries_.erase(it);
    entries_[to] = e;
    return true;
}

// Overwrites the content inside the existing node, so its identity stays and its other hard links
// see the change, whereas Rename puts a different node under the name. A symbolic link as `to` is
// refused.
bool Memory_Files::Copy_Into(const std::string &from, const std::string &to) {
    std::lock_guard<std::mutex> lock(m_);
    auto src = Resolve(from);
    const auto it = entries_.find(to);
    if (!src || it == entries_.end() || !it->second.node || it->second.node->kind != Kind::regular)
        return false;
    it->second.node->bytes = src->bytes;
    it->second.node->length = src->length;
    it->second.node->hash = src->hash;
    it->second.node->tail = src->tail;
    return true;
}

// Only the name goes; the node lives on while another name or an open descriptor holds it.
void Memory_Files::Remove(const std::string &name) {
    std::lock_guard<std::mutex> lock(m_);
    entries_.erase(name);
}

} // namespace platform
