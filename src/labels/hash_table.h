// The mechanism the four symbol tables share: records in creation order, hash buckets
// heading chains that run newest first, the capacity check, the chain walk and the
// listing. Each table supplies its record's name fields and its own trace texts.
#pragma once
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "labels/symbol_tables.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"
#include "util/written_files.h"

std::uint32_t Make_Hash(const std::uint8_t *name, std::uint32_t size);

// The name "Out of memory:" gives when a table cannot grow.
template <class Rec> inline constexpr const char *kTable_Name = "symbol table";
template <> inline constexpr const char *kTable_Name<LABEL_STRU> = "label table";
template <> inline constexpr const char *kTable_Name<PROC_STRU> = "procedure table";
template <> inline constexpr const char *kTable_Name<STRU_STRU> = "structure table";
template <> inline constexpr const char *kTable_Name<SMEM_STRU> = "structure member table";

// A second hash of a name, kept beside each record: names whose tags differ differ.
// (eight bytes at a time, each word folded in by a multiply, the sum mixed at the end)
inline std::uint32_t Name_Tag(const std::uint8_t *name, std::uint32_t size) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = kMul ^ size;
    std::uint32_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, name + i, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (i < size) h = (h ^ Load_Short(name + i, size - i)) * kMul;
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h);
}

// Trace texts as views, so that their lengths are known when the tables are built.
struct Table_Texts {
    std::string_view clear;
    std::string_view create;
    bool create_traces_name; // the name follows the create message
    bool create_traces_head; // "id at hash:" and the old head instead of the bucket
    std::string_view add_empty;
    std::string_view add_collision;
    Msg_Id full; // the report of a full table
    std::string_view check;
    std::string_view id_at_hash;
    std::string_view not_found;
    std::string_view hash_hit;
    std::string_view id_tested;
    std::string_view len_equal;
    std::string_view found;
    std::string_view char_not_match;
};

template <class Rec, const std::uint8_t *Rec::*Name, std::uint32_t Rec::*Len,
          std::int32_t Rec::*Next>
struct Table_Ops {
    static void Clear(Symbol_Table<Rec> &t, const Table_Texts &x) {
        Trace_Msg(x.clear);
        t.hash0.Reset(kTableBuckets);
        t.indexed = !Tracing();
        t.index.clear();
        t.index_used = 0;
        t.chained = t.count + 1;
    }

    // Links the records up to `last` not in their bucket's chain yet, in creation order,
    // as Create links each one: a table that finds its names through the index, without
    // a trace, leaves the chains until something reads them (the listing, a traced
    // create).
    static void Chain_Up(Symbol_Table<Rec> &t, std::int32_t last) {
        for (; t.chained <= last; ++t.chained) {
            const auto id = static_cast<std::size_t>(t.chained);
            Rec &r = t.base0[id];
            const std::uint32_t bucket = Make_Hash(r.*Name, r.*Len);
            const std::int32_t head = t.hash0.Get(bucket);
            r.*Next = head;
            t.link0[id].next = head;
            t.hash0.Set(bucket, t.chained);
        }
    }

    // Adds a record with the name and returns its index, or -1 (table full, name too
    // long). The caller fills the other fields; on_index runs before the record is filled.
    template <class On_Index>
    static std::int32_t Create(Symbol_Table<Rec> &t, const Table_Texts &x, const std::uint8_t *name,
                               std::uint32_t size, On_Index on_index) {
        Note_Context_Use();
        if (!Plain_Name(name, size)) g_tables.odd_names = true;
        Trace_Msg(x.create);
        if (x.create_traces_name) Trace_Text(name, size);
        if (size > kNameBytes || size == 0) {
            Report(Msg_Id::Name_Too_Long, name, size);
            return -1;
        }
        if (t.count + 1 >= kTableRecords) {
            Report(x.full, name, size);
            return -1;
        }
        const std::uint8_t *kept = nullptr;
        try {
            if (t.hash0.empty()) t.hash0.Reset(kTableBuckets);
            // grown here, as the vectors would, so that a failure names the table
            if (t.base0.size() == t.base0.capacity()) t.base0.reserve(t.base0.size() * 2 + 16);
            if (t.link0.size() == t.link0.capacity()) t.link0.reserve(t.link0.size() * 2 + 16);
            kept = t.names.Put(name, size);
        } catch (const std::bad_alloc &) {
            throw Out_Of_Memory(kTable_Name<Rec>);
        }
        const std::int32_t id = ++t.count;
        on_index(id);
        Rec &r = t.base0.emplace_back();
        r.*Name = kept;
        r.*Len = size;
        for (std::uint32_t i = 0; i < size; ++i)
            t.name_bytes[name[i] >> 6] |= std::uint64_t{1} << (name[i] & 63u);
        if (t.indexed && !Tracing()) { // linked into its chain later (Chain_Up)
            r.*Next = -1;
            t.link0.push_back({-1, size, Name_Tag(name, size), kept});
            Index_Add(t, id);
            return id;
        }
        Chain_Up(t, id - 1);
        const std::uint32_t bucket = Make_Hash(name, size);
        const std::int32_t head = t.hash0.Get(bucket);
        if (x.create_traces_head) {
            Trace_Msg("id at hash:");
            Trace_Hex(static_cast<std::uint32_t>(head));
        } else {
            Trace_Hex(bucket);
        }
        Trace_Msg(head == -1 ? x.add_empty : x.add_collision);
        r.*Next = head;
        t.link0.push_back({head, size, Name_Tag(name, size), kept});
        t.hash0.Set(bucket, id);
        t.chained = id + 1;
        if (t.indexed) Index_Add(t, id);
        return id;
    }

    // Index of the newest record with the name, or -1; Traced false writes no records
    // (for lookups that only the language's extensions make).
    template <bool Traced = true>
    static std::int32_t Find(const Symbol_Table<Rec> &t, const Table_Texts &x,
                             const std::uint8_t *name, std::uint32_t size) {
        Note_Context_Use();
        return Look_Up<Traced>(t, x, name, size);
    }

    template <bool Traced>
    static std::int32_t Look_Up(const Symbol_Table<Rec> &t, const Table_Texts &x,
                                const std::uint8_t *name, std::uint32_t size) {
        if constexpr (Traced) {
            // (where a chain is walked, its bucket's head is fetched while the name's
            // records are written)
            const bool chain = t.count != -1 && size != 0 && !t.indexed;
            const std::uint32_t bucket = chain ? Make_Hash(name, size) : 0;
            if (chain) t.hash0.Prefetch(bucket);
            Trace_Msg(x.check);
            Trace_Text(name, size);
            Trace_Dec(size);
            if (Tracing()) g_table_pass.walk_at = g_report.ods.Position();
            if (chain) return Walk_Chain<Traced>(t, x, name, size, bucket);
        }
        return Walk<Traced>(t, x, name, size);
    }

    // The rest of a lookup: the table's answer and (Traced) the records of the walk along
    // the name's hash chain, which show the table as it stands (the records before them
    // show only the name).
    template <bool Traced>
    static std::int32_t Walk(const Symbol_Table<Rec> &t, const Table_Texts &x,
                             const std::uint8_t *name, std::uint32_t size) {
        if (t.count == -1 || size == 0) return -1;
        if (t.indexed) return Index_Find(t, name, size, Name_Tag(name, size));
        return Walk_Chain<Traced>(t, x, name, size, Make_Hash(name, size));
    }

    template <bool Traced>
    [[gnu::always_inline]] static std::int32_t
    Walk_Chain(const Symbol_Table<Rec> &t, const Table_Texts &x, const std::uint8_t *name,
               std::uint32_t size, std::uint32_t bucket) {
        const std::int32_t head = t.hash0.Get(bucket);
        if (head != -1) __builtin_prefetch(&t.link0[static_cast<std::size_t>(head)]);
        if constexpr (Traced) {
            Trace_Hex(bucket);
            Trace_Msg(x.id_at_hash);
            Trace_Dec(static_cast<std::uint32_t>(head));
        }
        if (head == -1) {
            if constexpr (Traced) Trace_Msg(x.not_found);
            return -1;
        }
        if constexpr (Traced) Trace_Msg(x.hash_hit);
        std::uint32_t tag = 0;
        bool tagged = false;
        for (std::int32_t id = head; id != -1;) {
            const Chain_Link &link = t.link0[static_cast<std::size_t>(id)];
            if constexpr (Traced) {
                if (link.next != -1)
                    __builtin_prefetch(&t.link0[static_cast<std::size_t>(link.next)]);
                Trace_Msg(x.id_tested);
                Trace_Dec(static_cast<std::uint32_t>(id));
            }
            if (link.len == size) {
                if constexpr (Traced) Trace_Msg(x.len_equal);
                if (!tagged) {
                    tag = Name_Tag(name, size);
                    tagged = true;
                }
                if (link.tag == tag && Same_Bytes(link.name, name, size)) {
                    if constexpr (Traced) Trace_Msg(x.found);
                    return id;
                }
                if constexpr (Traced) Trace_Msg(x.char_not_match);
            }
            id = link.next;
        }
        return -1;
    }

    static std::uint32_t Index_Slot(const Symbol_Table<Rec> &t, std::uint32_t tag) {
        // (the tag's low bits: those the slot does not keep)
        return (tag * 0x9E3779B1u) & static_cast<std::uint32_t>(t.index.size() - 1);
    }
    // Whether the record of a slot whose tag is the name's has the name.
    static bool Same_Name(const Symbol_Table<Rec> &t, std::int32_t id, const std::uint8_t *name,
                          std::uint32_t size) {
        const Chain_Link &link = t.link0[static_cast<std::size_t>(id)];
        return link.len == size && Same_Bytes(link.name, name, size);
    }
    // Names are short: compared here a word at a time rather than by a call.
    static bool Same_Bytes(const std::uint8_t *a, const std::uint8_t *b, std::uint32_t size) {
        std::uint32_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, b + i, 8);
            if (x != y) return false;
        }
        for (; i < size; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    static std::int32_t Index_Find(const Symbol_Table<Rec> &t, const std::uint8_t *name,
                                   std::uint32_t size, std::uint32_t tag) {
        if (t.index.empty()) return -1;
        const auto mask = static_cast<std::uint32_t>(t.index.size() - 1);
        for (std::uint32_t slot = Index_Slot(t, tag);; slot = (slot + 1) & mask) {
            const auto &here = t.index[slot];
            if (here.Free()) return -1;
            if (here.Tagged(tag) && Same_Name(t, here.Id(), name, size)) return here.Id();
        }
    }
    // The record becomes the one its name finds (it is the newest of that name).
    static void Index_Add(Symbol_Table<Rec> &t, std::int32_t id) {
        if ((t.index_used + 1) * 2 > t.index.size()) {
            auto old = std::move(t.index);
            try {
                t.index.assign(old.empty() ? 1024 : old.size() * 2, {0});
            } catch (const std::bad_alloc &) {
                t.index = std::move(old);
                throw Out_Of_Memory(kTable_Name<Rec>);
            }
            t.index_used = 0;
            for (const auto &o : old)
                if (!o.Free()) Index_Put(t, o.Id());
        }
        Index_Put(t, id);
    }
    static void Index_Put(Symbol_Table<Rec> &t, std::int32_t id) {
        const Chain_Link &link = t.link0[static_cast<std::size_t>(id)];
        const std::uint8_t *name = link.name;
        const auto mask = static_cast<std::uint32_t>(t.index.size() - 1);
        for (std::uint32_t slot = Index_Slot(t, link.tag);; slot = (slot + 1) & mask) {
            auto &here = t.index[slot];
            if (here.Free()) {
                here = Symbol_Table<Rec>::Index_Entry::Of(id, link.tag);
                ++t.index_used;
                return;
            }
            if (here.Tagged(link.tag) && Same_Name(t, here.Id(), name, link.len)) {
                here = Symbol_Table<Rec>::Index_Entry::Of(id, link.tag);
                return;
            }
        }
    }

    // Heading, one line per record in creation order, closing line; nothing while empty.
    template <class Line>
    static void Print(Symbol_Table<Rec> &t, const char *trace, const char *heading,
                      const char *closing, Line line) {
        Trace_Msg(trace);
        Chain_Up(t, t.count); // (each line shows the record's chain link)
        if (t.count == -1) return;
        Print_Text(heading);
        std::string text;
        for (std::int32_t id = 0; id <= t.count; ++id) {
            const Rec &r = t.base0[static_cast<std::size_t>(id)];
            text.assign("\r\n[");
            Append_Dec(text, id);
            text.push_back(']');
            text.append(Zero_Terminated(r.*Name, r.*Len));
            line(text, r);
            Print_Text(text);
        }
        Print_Text(closing);
    }
};
