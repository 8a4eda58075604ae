#include "util/trace_log.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/platform.h"

// Full blocks queue up for the writer thread, which hands each back for reuse once it
// is written. At most kBlocks exist, so the assembly waits when the disk falls behind.
// Eight: with a long log the assembly itself ran faster (less user time) with six or
// eight than with four, and no faster with sixteen.
struct Trace_Log::Writer {
    static constexpr std::size_t kBlocks = 8;
    explicit Writer(platform::Output_File &file) : file(file), thread([this] { Run(); }) {}
    ~Writer() {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
        thread.join();
    }
    // Queues `used` bytes of the block (its holes filled from `view` first) and returns an
    // empty block of at least `size`; `holes` comes back empty.
    std::vector<char> Submit(std::vector<char> block, std::size_t used, std::vector<Hole> &holes,
                             platform::File_View *view, std::size_t size) {
        std::vector<char> next;
        {
            std::unique_lock<std::mutex> lock(m);
            full.push_back({std::move(block), used, {}, view});
            full.back().holes.swap(holes);
            if (!spare_holes.empty()) { // (one that has room already)
                holes.swap(spare_holes.back());
                spare_holes.pop_back();
            }
            cv.notify_all();
            if (spare.empty() && blocks < kBlocks) {
                ++blocks; // a new one, made below
            } else {
                cv.wait(lock, [this] { return !spare.empty(); });
                next = std::move(spare.back());
                spare.pop_back();
            }
        }
        if (next.size() < size) next.resize(size);
        return next;
    }
    void Drain() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return full.empty() && !busy; });
    }

  private:
    struct Job {
        std::vector<char> block;
        std::size_t used;
        std::vector<Hole> holes;
        platform::File_View *view;
    };
    void Run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [this] { return stop || !full.empty(); });
            if (full.empty()) return; // stopped with nothing left
            Job job = std::move(full.front());
            full.pop_front();
            busy = true;
            lock.unlock();
            Fill_Holes(job.block.data(), job.holes, job.view);
            file.Write(job.block.data(), job.used); // a failure keeps the old file at Close
            job.holes.clear();
            lock.lock();
            busy = false;
            spare.push_back(std::move(job.block));
            spare_holes.push_back(std::move(job.holes));
            cv.notify_all();
        }
    }

    platform::Output_File &file;
    std::mutex m;
    std::condition_variable cv;
    std::deque<Job> full;
    std::vector<std::vector<char>> spare;
    std::vector<std::vector<Hole>> spare_holes;
    std::size_t blocks = 1; // blocks in existence, the one being filled included
    bool busy = false;
    bool stop = false;
    std::thread thread; // last: starts once the members above are ready
};

void Trace_Log::Fill_Holes(char *block, const std::vector<Hole> &holes, platform::File_View *view) {
    for (const Hole &h : holes) {
        assert(view != nullptr && h.from + h.size <= view->Size());
        std::memcpy(block + h.at, view->Data() + h.from, h.size);
    }
    // (pass 2 repeats pass 1's records in their order)
    if (!holes.empty()) view->Done_Below(holes.back().from + holes.back().size);
}

Trace_Log::Trace_Log() = default;

Trace_Log::~Trace_Log() {
    Close();
}

void Trace_Log::Open(const char *name) {
    const bool keep = held_ && !run_open_;
    if (!keep) Close();
    fd_ = file_.Open(name) ? file_.Fd() : -1;
    open_ = true;
    discard_ = false;
    refused_ = false;
    held_ = false;
    on_ = true;
    if (!keep) {
        passed_ = 0;
        Set_Buffer({});
    }
}

void Trace_Log::Open_Discard() {
    Close();
    open_ = true;
    discard_ = true;
    refused_ = false;
    on_ = true;
    passed_ = 0;
    Set_Buffer({});
}

void Trace_Log::Hold() {
    Close();
    open_ = true;
    held_ = true;
    on_ = true;
    passed_ = 0;
    Set_Buffer({});
}

void Trace_Log::Off() {
    Close();
    on_ = false;
}

void Trace_Log::Close() {
    if (!open_) return;
    Write_Out();
    writer_.reset(); // writes what is queued, then ends the thread
    if (refused_)
        file_.Abandon();
    else
        file_.Commit(); // a failure leaves the log's old file as it was
    kept_.reset();
    fd_ = -1;
    open_ = false;
    held_ = false;
    passed_ = 0;
    Set_Buffer({});
}

void Trace_Log::Set_Buffer(std::vector<char> b) {
    buf_ = std::move(b);
    cur_ = buf_.data();
    lim_ = buf_.data() + buf_.size();
}

void Trace_Log::Flush() {
    Write_Out();
    if (writer_) writer_->Drain();
}

bool Trace_Log::Keep_For_Repeats() {
    if (!on_ || !open_) return false;
    if (held_ || discard_) return true;
    if (fd_ < 0) return false;
    // A short log (nothing written yet, at most a block) is copied, so that it is still
    // written all at once at the end.
    if (passed_ == 0) {
        kept_ = platform::Copied_View(buf_.data(), static_cast<std::size_t>(cur_ - buf_.data()));
        return true;
    }
    Flush();
    kept_ = file_.View(passed_);
    return kept_ != nullptr;
}

void Trace_Log::Repeat(std::uint64_t from, std::uint64_t size) {
    if (discard_) {
        passed_ += size;
        return;
    }
    // From a file the bytes are copied in where the block is written (on the writer
    // thread when there is one); held ones are copied at once.
    while (size != 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size, kBlock));
        Reserve(n);
        if (held_)
            std::memcpy(cur_, buf_.data() + from, n);
        else
            holes_.push_back({static_cast<std::size_t>(cur_ - buf_.data()), from, n});
        cur_ += n;
        from += n;
        size -= n;
    }
}

void Trace_Log::Write_Out() {
    if (held_) return; // no file yet: the records stay
    const std::size_t used = static_cast<std::size_t>(cur_ - buf_.data());
    if (used != 0 && fd_ >= 0 && !discard_) {
        if (writer_) {
            Set_Buffer(writer_->Submit(std::move(buf_), used, holes_, kept_.get(), kBlock));
            passed_ += used;
            return;
        }
        Fill_Holes(buf_.data(), holes_, kept_.get());
        file_.Write(buf_.data(), used);
    }
    holes_.clear();
    passed_ += used;
    cur_ = buf_.data();
}

void Trace_Log::Make_Room(std::size_t n) {
    if (held_) { // everything stays: the buffer grows
        const std::size_t used = static_cast<std::size_t>(cur_ - buf_.data());
        buf_.resize(std::max({used + n, buf_.size() * 2, std::size_t{1} << 16}));
        Set_Buffer(std::move(buf_));
        cur_ = buf_.data() + used;
        return;
    }
    // A run that has filled a whole block is a long one: from now on the blocks go to
    // the writer thread, if there is a second processor for it.
    if (!writer_ && fd_ >= 0 && !discard_ && buf_.size() >= kBlock && cur_ != buf_.data() &&
        platform::Cpus_Available() > 1)
        // started with the ending signals blocked: they are handled in this thread
        platform::With_Signals_Blocked([this] { writer_ = std::make_unique<Writer>(file_); });
    Write_Out();
    // The buffer starts small so that short runs touch little memory; it grows to one
    // block, and a single record larger than that gets a buffer of its own size.
    std::size_t want = buf_.empty() ? std::size_t{1} << 16 : buf_.size() * 4;
    if (want > kBlock) want = kBlock;
    if (want < n) want = n;
    if (want > buf_.size()) {
        buf_.resize(want);
        Set_Buffer(std::move(buf_));
    }
}

void Trace_Log::Text_Long(const std::uint8_t *p, std::uint32_t n) {
    const void *z = std::memchr(p, 0, n);
    std::size_t len = z ? static_cast<std::size_t>(static_cast<const std::uint8_t *>(z) - p) : n;
    Reserve(len + 1);
    std::memcpy(cur_, p, len);
    cur_[len] = 0;
    cur_ += len + 1;
}

char *Trace_Log::Put_Text_Zero(char *q, const std::uint8_t *p, std::uint32_t n) {
    std::uint32_t i = 0;
    for (; i < n && p[i] != 0; ++i)
        q[i] = static_cast<char>(p[i]);
    q[i] = 0;
    return q + i + 1;
}
