// Records of the four symbol tables and the table storage they share.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"

inline constexpr std::int32_t kTableRecords = 131072; // records per table
inline constexpr std::uint32_t kTableBuckets = 65536;
inline constexpr std::uint32_t kNameBytes = 128; // name bytes a record holds

inline constexpr std::uint32_t LABEL_TYPE_DATA = 0;
inline constexpr std::uint32_t LABEL_TYPE_CODE = 1;
inline constexpr std::uint32_t LABEL_TYPE_CONST = 2; // a name defined by equ

// A record points at its name's bytes (kept by its table, see Name_Store), so that the
// records of a big program stay small: a few cache lines hold many of them.
struct LABEL_STRU {
    std::uint32_t label_name_len;
    const std::uint8_t *label_name;
    std::int32_t label_next;
    std::uint32_t label_type;
    std::uint32_t label_size;
    std::uint32_t label_segment;
    std::uint32_t label_offset;
    // Position of the definition in the token stream of pass 1: lets pass 2 tell a
    // label defined further down from one defined before its use.
    std::uint64_t label_seq;
    // Constants only: the value is an address (a label's, or one with a label added);
    // pass 1 knew it where the constant stands; the value is there to be read (set
    // where it stands, or once pass 1 has defined every label).
    bool label_const_address;
    bool label_known;
    bool label_settled;
};

struct PROC_STRU {
    std::uint32_t proc_name_len;
    const std::uint8_t *proc_name;
    std::int32_t proc_next;
    std::uint32_t proc_type;
    std::uint32_t proc_conv;
    std::uint32_t proc_size;
    std::uint32_t proc_offset;
    std::uint32_t proc_segment;
    std::uint32_t proc_uses_nr;
    std::uint32_t proc_uses_regs[32];
    std::uint32_t proc_arg_nr;
    std::uint32_t proc_arg_size;
    std::uint32_t proc_local_nr;
    std::uint32_t proc_local_size;
    std::uint64_t proc_seq; // where pass 1 met the definition, as label_seq
    // The procedure of the same name defined before this one, plus 1 (0: none): pass 2
    // reads a name as pass 1 did at that point, where a later one did not exist yet.
    std::int32_t proc_older;
};

struct STRU_STRU {
    std::uint32_t stru_name_len;
    const std::uint8_t *stru_name;
    std::int32_t stru_next;
    std::uint32_t stru_size;
    std::uint32_t stru_offset;
    std::uint32_t stru_segment;
};

struct SMEM_STRU {
    std::uint32_t smem_name_len;
    const std::uint8_t *smem_name;
    std::int32_t smem_next;
    std::uint32_t smem_size;
    std::uint32_t smem_offset;
    std::uint32_t smem_segment;
};

// A name of letters, digits and _ . @ ? $, not starting with a digit. A word that is
// none (a sum, a number) names a record only where one was made of it (odd_names).
inline bool Plain_Name(const std::uint8_t *name, std::uint32_t size) {
    if (size == 0 || (name[0] >= '0' && name[0] <= '9')) return false;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint8_t c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '.' || c == '@' || c == '?' || c == '$'))
            return false;
    }
    return true;
}

// One hashed table: records in creation order (storage grows as they are created, up
// to kTableRecords), the index of the last record, and the hash buckets.
// Beside each record: its chain link, name length, a tag of its name and where its name
// is kept, so that a chain walk or a lookup reads a few bytes per record rather than the
// record itself.
struct Chain_Link {
    std::int32_t next;
    std::uint32_t len;
    std::uint32_t tag;
    const std::uint8_t *name;
};

// A constant whose value pass 1 could not know where it stands (it uses a name defined
// further down): settled from its text once pass 1 has defined every label.
struct Pending_Constant {
    std::int32_t label_id;
    std::string text;        // the value word
    std::uint32_t stmt_addr; // what $ stood for there
    std::uint64_t seq;
    std::string label_owner;   // the owner of local names there (empty: none)
    std::uint32_t section = 0; // the section it stands in ($ and $$ there)
};

// The layout of one structure: each member's offset from the structure's start, and
// its whole size once ends closed it. Recorded in pass 1, beside the structure table.
struct Layout_Member {
    std::uint32_t offset;
    std::uint64_t seq; // where pass 1 met it
};
struct Stru_Layout {
    std::uint32_t base = 0; // addr_crt at the structure's start
    std::uint32_t size = 0;
    bool closed = false;
    std::uint64_t size_seq = 0;
    std::unordered_map<std::string, Layout_Member> members;
};

// A name declared by arg or local: its slot beside the frame, in the procedure (by the
// ordinal of its definition in the pass) from the declaration to endp.
struct Frame_Slot {
    std::uint32_t proc_nr;
    std::int32_t disp; // from ebp
    std::uint64_t seq;
};

// The heads of a table's hash chains, -1 for an empty bucket. Kept as id + 1 in memory
// that starts all zero, so a cleared table costs nothing until a bucket is used: a small
// program touches a few pages of its 65,536 buckets instead of writing all of them.
// When a table goes (its run ends), its heads are kept for a next run in this process
// (a few, in kSpare_Heads), which zeroes the buckets that were set when it takes them:
// the tests and the fuzzers make thousands of runs, and new heads each time cost page
// faults. A single run pays nothing for this.
// Heads of kTableBuckets for a next table, and the buckets set in them (never freed:
// they live as long as the process may run an assembly).
struct Spare_Bucket_Heads {
    std::int32_t *heads = nullptr; // NOLINT(cppcoreguidelines-owning-memory)
    std::uint32_t low = UINT32_MAX, high = 0;
};
inline Spare_Bucket_Heads g_spare_heads[4];

class Bucket_Heads {
  public:
    Bucket_Heads() = default;
    Bucket_Heads(const Bucket_Heads &) = delete;
    Bucket_Heads &operator=(const Bucket_Heads &) = delete;
    ~Bucket_Heads() { Give_Back(); }
    bool empty() const { return heads_ == nullptr; }
    void Reset(std::uint32_t buckets) {
        if (heads_ != nullptr && buckets == buckets_) {
            Zero_Used();
            return;
        }
        Give_Back();
        if (buckets == kTableBuckets)
            for (Spare &spare : g_spare_heads)
                if (spare.heads != nullptr) {
                    heads_ = spare.heads;
                    low_ = spare.low;
                    high_ = spare.high;
                    spare = Spare{};
                    Zero_Used();
                    break;
                }
        if (heads_ == nullptr)
            heads_ = static_cast<std::int32_t *>(std::calloc(buckets, sizeof(std::int32_t)));
        if (heads_ == nullptr) throw std::bad_alloc();
        buckets_ = buckets;
    }
    std::int32_t Get(std::uint32_t bucket) const { return heads_ ? heads_[bucket] - 1 : -1; }
    // The bucket is about to be read (a hint to the processor's caches).
    void Prefetch(std::uint32_t bucket) const {
        if (heads_ != nullptr) __builtin_prefetch(heads_ + bucket);
    }
    void Set(std::uint32_t bucket, std::int32_t id) {
        heads_[bucket] = id + 1;
        if (bucket < low_) low_ = bucket;
        if (bucket >= high_) high_ = bucket + 1;
    }

  private:
    using Spare = Spare_Bucket_Heads;
    void Zero_Used() {
        if (low_ < high_) std::memset(heads_ + low_, 0, (high_ - low_) * sizeof(std::int32_t));
        low_ = UINT32_MAX;
        high_ = 0;
    }
    void Give_Back() {
        if (heads_ == nullptr) return;
        if (buckets_ == kTableBuckets)
            for (Spare &spare : g_spare_heads)
                if (spare.heads == nullptr) {
                    spare = Spare{heads_, low_, high_};
                    heads_ = nullptr;
                    return;
                }
        std::free(heads_);
        heads_ = nullptr;
    }
    std::int32_t *heads_ = nullptr; // NOLINT(cppcoreguidelines-owning-memory)
    std::uint32_t buckets_ = 0;
    std::uint32_t low_ = UINT32_MAX, high_ = 0; // the buckets set since the last zeroing
};

// The bytes of a table's names, each kept where it was put as long as the table lives:
// blocks that never move (a record points into them) and are never cleared.
class Name_Store {
  public:
    // A copy of the name's bytes (std::bad_alloc when there is no room for them).
    const std::uint8_t *Put(const std::uint8_t *name, std::uint32_t size) {
        if (size > room_) {
            const std::size_t n = size > kBlock ? size : kBlock;
            blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(n));
            next_ = blocks_.back().get();
            room_ = n;
        }
        std::uint8_t *const kept = next_;
        if (size != 0) std::memcpy(kept, name, size);
        next_ += size;
        room_ -= size;
        return kept;
    }

  private:
    static constexpr std::size_t kBlock = 65536;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::uint8_t *next_ = nullptr;
    std::size_t room_ = 0; // bytes left at next_
};

template <class Rec> struct Symbol_Table {
    // (a big program's tables are tens of MiB: their room comes from Big_Alloc)
    std::vector<Rec, platform::Big_Allocator<Rec>> base0;
    std::vector<Chain_Link, platform::Big_Allocator<Chain_Link>> link0; // one per record
    Name_Store names;                                                   // the records' names
    std::int32_t count = -1;
    Bucket_Heads hash0; // empty until cleared
    // The first record not linked into its bucket's chain yet (Table_Ops::Chain_Up).
    std::int32_t chained = 0;
    // Without a trace log no chain walk is shown, so names are found through a side
    // index instead (open addressing on the name tag, the newest record of each name):
    // names that share one bucket then cost no more than any others.
    bool indexed = false;
    // A slot holds a record's id + 1 (0: free) and its name's tag's high bits, in 4 bytes
    // (so that more of the index stays in cache), so that a lookup reads a record only
    // where those bits agree.
    struct Index_Entry {
        std::uint32_t bits; // 0: free; else the tag's high bits, and the record's id + 1
        static constexpr std::uint32_t kIdBits = 18, kIdMask = (1u << kIdBits) - 1;
        std::int32_t Id() const { return static_cast<std::int32_t>(bits & kIdMask) - 1; }
        bool Free() const { return bits == 0; }
        bool Tagged(std::uint32_t tag) const { return ((bits ^ tag) & ~kIdMask) == 0; }
        static Index_Entry Of(std::int32_t id, std::uint32_t tag) {
            return {(tag & ~kIdMask) | static_cast<std::uint32_t>(id + 1)};
        }
    };
    static_assert(kTableRecords <= static_cast<std::int32_t>(Index_Entry::kIdMask)); // (id + 1)
    std::vector<Index_Entry, platform::Big_Allocator<Index_Entry>> index;
    std::uint32_t index_used = 0;
    // Every byte that some record's name holds, one bit each: a name with a byte none
    // holds is no record's.
    std::uint64_t name_bytes[4] = {};
};

// The four tables, as long as the run lives.
struct Table_Run_State {
    Symbol_Table<LABEL_STRU> labels;
    Symbol_Table<PROC_STRU> procs;
    Symbol_Table<STRU_STRU> strus;
    Symbol_Table<SMEM_STRU> smems;
    // Names declared by extern (full names): nothing supplies them, so every use of one
    // reports it as undefined.
    std::unordered_set<std::string> extern_names;
    // A record whose name is no plain name (Plain_Name) was made: a lookup of any word
    // may find one.
    bool odd_names = false;
};

// Per pass: the records being defined (-1: none) and the count of tokens handed to the
// statement layer, which dates each label definition.
struct Table_Pass_State {
    std::int32_t proc_crt = -1, stru_crt = -1, smem_crt = -1;
    std::uint64_t token_seq = 0;
    // The last label defined whose name does not start with '.': the owner of the local
    // names after it (empty: none yet). Both passes set it at the same statements.
    std::string label_owner;
    std::string label_full; // a local name's full name, as last made
    // The owner's changes so far, and the bytes of the last one's name where the source
    // holds them: pass 2, stepping over lines that set the owner, sets it as they did.
    std::uint64_t owner_sets = 0;
    const std::uint8_t *owner_name = nullptr;
    std::uint32_t owner_size = 0;
    // Set by Check_Label: the label it found reads alike in both passes wherever it is
    // looked up from (not a local name, not a constant, an address in .text, which pass 1
    // knows where it is defined), so that finding it is no use of context.
    bool found_settled = false;
    // Where in the trace log the last traced lookup's walk along its hash chain began.
    std::uint64_t walk_at = 0;
    // The section that labels and procedures defined now belong to (label_segment,
    // proc_segment): 0 .text, 1 .data, 2 .bss.
    std::uint32_t record_section = 0;
};

// The assembler state holds these parts; the table rooms reach them through these.
extern Table_Run_State &g_tables;
extern Table_Pass_State &g_table_pass;
