// The label table.
#pragma once
#include <cstdint>
#include <string_view>

std::uint32_t Make_Hash(const std::uint8_t *name, std::uint32_t size);
void Clear_Hash_Labels();
// The input's text is `text_bytes` long: room for as many labels as it may define is
// reserved at once (address space only, until used), so that the records are not copied
// as the table grows.
void Expect_Labels(std::uint64_t text_bytes);
std::int32_t Create_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                          std::uint32_t symbol_type, std::uint32_t symbol_value,
                          std::uint32_t label_size);
// -1, or the label's size with its address in label_offset (and its record index). A
// label found that reads alike in both passes (Reads_Alike: g_table_pass.found_settled)
// is no use of context without a trace log; with one, only where the caller has pass 2
// write the lookup's walk anew (Defer_Walk).
std::int32_t Check_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &label_offset);
std::int32_t Check_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &label_offset, std::int32_t &label_id);
void Print_Labels();
// A set of bytes, one bit each.
struct Byte_Set {
    std::uint64_t bits[4] = {};
};
constexpr Byte_Set Byte_Set_Of(std::string_view bytes) {
    Byte_Set set;
    for (const char b : bytes) {
        const auto c = static_cast<std::uint8_t>(b);
        set.bits[c >> 6] |= std::uint64_t{1} << (c & 63u);
    }
    return set;
}
// Whether the name of some label or constant holds one of the bytes.
bool Label_Names_Hold_Any(const Byte_Set &bytes);
// The record of a label or constant, or -1, without trace records.
std::int32_t Find_Label_Quiet(const std::uint8_t *name, std::uint32_t size);
// The records of the walk along the hash chain of a label name (as a lookup of it writes
// them after the name's own), for the table as it stands.
void Trace_Label_Walk(const std::uint8_t *name, std::uint32_t size);

// Local labels: a name that starts with '.' belongs to the last label before it whose
// name does not (`.loop` after `strlen:` is `strlen.loop`). Every lookup and definition
// above takes a local name by its full name.
bool Is_Local_Name(const std::uint8_t *name, std::uint32_t size);
// A label, data label or procedure defined here: a name not starting with '.' becomes
// the owner of the local names after it.
void Label_Owner_At(const std::uint8_t *name, std::uint32_t size);
// Whether pass 2 reads the label of record id, named so in the source, as pass 1 did
// wherever it is looked up from after its definition: not a local name (its owner is the
// pass's), not a constant (its value may be settled later), an address in .text (the one
// section pass 1 knows where it starts). Pass 2 finds the same record (a label is made
// once), so finding or defining it is no use of context, but with a trace log the
// lookup's walk along its hash chain shows the table as it stands.
bool Reads_Alike(std::int32_t id, const std::uint8_t *name, std::uint32_t size);
// The owner of the local names after it becomes this name (not a local one), as a label
// defined here makes it; Label_Owner_At is that and a use of context.
void Set_Label_Owner(const std::uint8_t *name, std::uint32_t size);
// The full name of a name as written (a local one with its owner's name before it, in
// storage that the next call reuses); false for a local name before any owner, which is
// then left as written.
bool Full_Label_Name(const std::uint8_t *&name, std::uint32_t &size);

// extern NAME: the name is recorded (by its full name).
void Declare_Extern(const std::uint8_t *name, std::uint32_t size);
// A word that names something defined nowhere, about to be reported: when one of its
// names was declared extern, "Undefined symbol:" with that name instead, and true.
bool Report_Extern_Use(std::string_view word);
