/*
 * Keeps two separate hash tables, one of structures and one of their members, both run by
 * Table_Ops with their own record fields and texts. Creating a record stores its index in
 * g_table_pass as the current structure or member. Clearing one table leaves the other as it is,
 * so a fresh start takes both clear calls.
 */
#include "structures/structures.h"

#include "labels/hash_table.h"

namespace {
using Stru_Ops =
    Table_Ops<STRU_STRU, &STRU_STRU::stru_name, &STRU_STRU::stru_name_len, &STRU_STRU::stru_next>;
using Smem_Ops =
    Table_Ops<SMEM_STRU, &SMEM_STRU::smem_name, &SMEM_STRU::smem_name_len, &SMEM_STRU::smem_next>;

constexpr Table_Texts kStruTexts = {
    "+++Clear Hash Structures",
    "+++Create Structure",
    true,
    false,
    "Stru:Add on empty hash",
    "Stru:Add collission hash",
    Msg_Id::Too_Many_Structures,
    "+++Check Structure via Hash",
    "ID at hash:",
    "Struc Not found, empty hash",
    "Struc:Hash Hit",
    "ID tested:",
    "Stru Name Length is Equal",
    "Structure Found",
    "Stru:Char not match",
};

// Members are never looked up; only the texts of creating and clearing are used.
constexpr Table_Texts kSmemTexts = {
    "+++Clear Structures Members Hash",
    "+++Create Structure Member",
    true,
    false,
    "Stru member:Add on empty hash",
    "Stru member:Add collission hash",
    Msg_Id::Too_Many_Members,
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
};
} // namespace

void Clear_Hash_Structure() {
    Stru_Ops::Clear(g_tables.strus, kStruTexts);
}
void Clear_Hash_Stru_Members() {
    Smem_Ops::Clear(g_tables.smems, kSmemTexts);
}

// No lookup is made here first, so a caller that wants to report a repeated name asks
// Check_Structure before calling.
std::int32_t Create_Structure(const std::uint8_t *token_start, std::uint32_t token_size,
                              std::uint32_t /*stru_offset: not recorded*/) {
    return Stru_Ops::Create(g_tables.strus, kStruTexts, token_start, token_size,
                            [](std::int32_t i) { g_table_pass.stru_crt = i; });
}

// Hands back the search result unchanged and does not itself move stru_crt, so a lookup can be
// made while another structure is current.
std::int32_t Check_Structure(const std::uint8_t *token_start, std::uint32_t token_size) {
    return Stru_Ops::Find(g_tables.strus, kStruTexts, token_start, token_size);
}

// The callback sets smem_crt alone; the current structure stays current while its members are
// added.
std::int32_t Create_Stru_Member(const std::uint8_t *token_start, std::uint32_t token_size) {
    return Smem_Ops::Create(g_tables.smems, kSmemTexts, token_start, token_size,
                            [](std::int32_t i) { g_table_pass.smem_crt = i; });
}

// The callback supplies the part particular to structures, appending the address to the text of
// the record being printed.
void Print_Structures() {
    Stru_Ops::Print(g_tables.strus, "+++Print Structures",
                    "\r\nPrinting STRUCT's:\r\n-----------------------------",
                    "\r\n-----------------------------\r\n",
                    [](std::string &text, const STRU_STRU &r) {
                        text.append("\tAddr:");
                        Append_Dec(text, static_cast<std::int32_t>(r.stru_offset));
                    });
}
