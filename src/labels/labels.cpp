/*
 * Defines, finds and prints labels and constants in g_tables.labels, and reports uses of names
 * declared extern. A name starting with '.' is first joined to the current owner by
 * Full_Label_Name, so definitions and lookups meet on one spelling; the owner must therefore be
 * set before the local names that follow it. Label_Ops does the work on the table, while the
 * functions here fill in the record or read results from it. Per-pass facts such as owner, section
 * and token position come from g_table_pass, and what depends on them is counted as a use of
 * context.
 */
#include "labels/labels.h"

#include <algorithm>

#include "labels/hash_table.h"

namespace {
using Label_Ops = Table_Ops<LABEL_STRU, &LABEL_STRU::label_name, &LABEL_STRU::label_name_len,
                            &LABEL_STRU::label_next>;

constexpr Table_Texts kLabelTexts = {
    "+++Clear Hash Labels",
    "+++Create Label",
    false,
    false,
    "Add on empty hash",
    "Add collission hash",
    Msg_Id::Too_Many_Labels,
    "+++Check Label Hash",
    "Label:ID at hash:",
    "Label Not found, empty hash",
    "Hash Hit",
    "ID tested:",
    "Label Length is Equal",
    "Label Found",
    "Char not match",
};
} // namespace

// FNV-1a over the bytes, then the upper half folded onto the lower, so the result stays below
// 65536, the value of kTableBuckets. For example, h = 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
// An empty name skips the loop and still gets a fixed hash, 0x1CD9.
std::uint32_t Make_Hash(const std::uint8_t *name, std::uint32_t size) {
    std::uint32_t h = 2166136261u;
    for (std::uint32_t i = 0; i < size; ++i) {
        h ^= name[i];
        h *= 16777619u;
    }
    return (h >> 16) ^ (h & 0xFFFFu);
}

void Clear_Hash_Labels() {
    Label_Ops::Clear(g_tables.labels, kLabelTexts);
}

void Expect_Labels(std::uint64_t text_bytes) {
    Symbol_Table<LABEL_STRU> &t = g_tables.labels;
    // Room already present, from an earlier call or from records made, is left alone.
    if (t.base0.capacity() != 0) return;
    // (a label takes a line of a few bytes at least)
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(kTableRecords, text_bytes / 16 + 16));
    try {
        t.base0.reserve(want);
        t.link0.reserve(want);
    } catch (const std::bad_alloc &) {
        // the table grows as it is filled instead
    }
}

std::int32_t Create_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                          std::uint32_t symbol_type, std::uint32_t symbol_value,
                          std::uint32_t label_size) {
    // On success token_start and token_size now describe the full name; on failure they are
    // unchanged, so the report shows the name as written.
    if (!Full_Label_Name(token_start, token_size)) {
        Report(Msg_Id::Undefined_Symbol, token_start, token_size); // no owner for it
        return -1;
    }
    const std::int32_t id = Label_Ops::Create(g_tables.labels, kLabelTexts, token_start, token_size,
                                              [](std::int32_t) {});
    if (id < 0) return -1;
    // The reference is taken after Create, because adding a record may move the vector's storage.
    LABEL_STRU &r = g_tables.labels.base0[static_cast<std::size_t>(id)];
    r.label_type = symbol_type;
    r.label_size = label_size;
    r.label_offset = symbol_value;
    r.label_seq = g_table_pass.token_seq;
    r.label_segment = g_table_pass.record_section;
    return id;
}

// Callers must test for a negative result, since a label of size 0 is found too. When nothing is
// found, label_offset keeps its old value and label_id is negative.
std::int32_t Check_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &label_offset, std::int32_t &label_id) {
    // Saved before the name is completed and looked up, so that whatever those steps add to the
    // count can be taken back below.
    const std::uint64_t uses = g_location.context_uses;
    // Reads_Alike needs the spelling in the source: `.loop` completed to `strlen.loop` no longer
    // starts with '.' and would pass for an ordinary name.
    const std::uint8_t *const written = token_start;
    const std::uint32_t written_size = token_size;
    Full_Label_Name(token_start, token_size);
    label_id = Label_Ops::Find(g_tables.labels, kLabelTexts, token_start, token_size);
    g_table_pass.found_settled = false;
    if (label_id < 0) return -1;
    const LABEL_STRU &r = g_tables.labels.base0[static_cast<std::size_t>(label_id)];
    label_offset = r.label_offset;
    // (with a trace log it stays a use unless the caller has pass 2 write the walk anew)
    if (Reads_Alike(label_id, written, written_size)) {
        g_table_pass.found_settled = true;
        if (!Tracing()) g_location.context_uses = uses;
    }
    return static_cast<std::int32_t>(r.label_size);
}

// The id must be that of an existing record, as it is used as an index unchecked.
bool Reads_Alike(std::int32_t id, const std::uint8_t *name, std::uint32_t size) {
    const LABEL_STRU &r = g_tables.labels.base0[static_cast<std::size_t>(id)];
    return !Is_Local_Name(name, size) && r.label_type != LABEL_TYPE_CONST &&
           r.label_segment == 0; // (.text)
}

std::int32_t Check_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &label_offset) {
    std::int32_t id = -1;
    return Check_Label(token_start, token_size, label_offset, id);
}

void Print_Labels() {
    Label_Ops::Print(g_tables.labels, "+++Print Lables",
                     "\r\nPrinting Labels:\r\n----------------------------------",
                     "\r\n----------------------------------\r\n",
                     [](std::string &text, const LABEL_STRU &r) {
                         text.append("\tAddr:");
                         Append_Dec(text, static_cast<std::int32_t>(r.label_offset));
                         text.append("\tNext:");
                         Append_Dec(text, r.label_next);
                         if (r.label_type == LABEL_TYPE_CONST) text.append("\tequ");
                     });
}

// Tests the union of the bytes of all names, 64 byte values to a word: '_' is 95, so it is bit 31
// of word 1. No name is read.
bool Label_Names_Hold_Any(const Byte_Set &bytes) {
    const std::uint64_t *held = g_tables.labels.name_bytes;
    return ((held[0] & bytes.bits[0]) | (held[1] & bytes.bits[1]) | (held[2] & bytes.bits[2]) |
            (held[3] & bytes.bits[3])) != 0;
}

// Leaves found_settled as it was, unlike Check_Label, and a local name still counts as a use of
// context here.
std::int32_t Find_Label_Quiet(const std::uint8_t *name, std::uint32_t size) {
    Full_Label_Name(name, size);
    return Label_Ops::Find<false>(g_tables.labels, kLabelTexts, name, size);
}

// The name is walked as given, with no owner put before it, so a local name has to be passed in
// full.
void Trace_Label_Walk(const std::uint8_t *name, std::uint32_t size) {
    (void)Label_Ops::Walk<true>(g_tables.labels, kLabelTexts, name, size);
}

// The size is tested first, so an empty name is never read. A lone '.' counts as local.
bool Is_Local_Name(const std::uint8_t *name, std::uint32_t size) {
    return size != 0 && name[0] == '.';
}

void Label_Owner_At(const std::uint8_t *name, std::uint32_t size) {
    // Noted before the test, so local and empty names count as well although they leave the owner
    // unchanged.
    Note_Context_Use();
    if (size == 0 || Is_Local_Name(name, size)) return;
    Set_Label_Owner(name, size);
}

void Set_Label_Owner(const std::uint8_t *name, std::uint32_t size) {
    Table_Pass_State &t = g_table_pass;
    // The owner's text is copied, but owner_name below keeps the caller's pointer, so those bytes
    // must outlive its use.
    t.label_owner.assign(reinterpret_cast<const char *>(name), size);
    ++t.owner_sets;
    t.owner_name = name;
    t.owner_size = size;
}

// With owner `strlen`, `.loop` of size 5 becomes `strlen.loop` of size 11. The result points into
// label_full and holds until the next local name is completed. Names not starting with '.' come
// back untouched, with no use of context.
bool Full_Label_Name(const std::uint8_t *&name, std::uint32_t &size) {
    if (!Is_Local_Name(name, size)) return true;
    Note_Context_Use(); // the owner is the pass's
    const std::string &owner = g_table_pass.label_owner;
    if (owner.empty()) return false;
    std::string &full = g_table_pass.label_full;
    full.assign(owner);
    full.append(reinterpret_cast<const char *>(name), size);
    name = reinterpret_cast<const std::uint8_t *>(full.data());
    size = static_cast<std::uint32_t>(full.size());
    return true;
}

void Declare_Extern(const std::uint8_t *name, std::uint32_t size) {
    // Noted even when no name is declared, because the answer depends on the declarations met so
    // far.
    Note_Context_Use();
    Full_Label_Name(name, size);
    g_tables.extern_names.emplace(reinterpret_cast<const char *>(name), size);
}

bool Report_Extern_Use(std::string_view word) {
    Note_Context_Use();
    const std::unordered_set<std::string> &names = g_tables.extern_names;
    if (names.empty()) return false;
    // the names among the word's terms: runs of name bytes that start with no digit
    const auto name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == '@' || c == '?';
    };
    // In `foo+4*bar` the runs are foo, 4 and bar; 4 is skipped for its leading digit, and so is
    // all of 0x10. The first declared name ends the search, so one word gives at most one report.
    for (std::size_t i = 0; i < word.size();) {
        if (!name_byte(word[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < word.size() && name_byte(word[end]))
            ++end;
        const std::string_view term = word.substr(i, end - i);
        // Moved on before the digit test, so that its continue cannot meet the same run again.
        i = end;
        if (term[0] >= '0' && term[0] <= '9') continue;
        const auto *name = reinterpret_cast<const std::uint8_t *>(term.data());
        auto size = static_cast<std::uint32_t>(term.size());
        // Kept for the report, since the lookup below uses the full name.
        const auto *written = name;
        const std::uint32_t written_size = size;
        Full_Label_Name(name, size);
        if (names.count(std::string(reinterpret_cast<const char *>(name), size)) != 0) {
            Report(Msg_Id::Undefined_Symbol, written, written_size);
            return true;
        }
    }
    return false;
}
