/*
 * Keeps the procedure table, whose records are created and looked up by name through Table_Ops.
 * Creating a procedure also makes it the current one through g_table_pass.proc_crt, which the
 * prologue and epilogue generators read. A repeated name gets a record of its own, linked to the
 * earlier one by proc_older.
 */
#include "procedures/procedures.h"

#include "labels/hash_table.h"

namespace {
using Proc_Ops =
    Table_Ops<PROC_STRU, &PROC_STRU::proc_name, &PROC_STRU::proc_name_len, &PROC_STRU::proc_next>;

constexpr Table_Texts kProcTexts = {
    "+++Clear Hash Procs",
    "+++Create PROC",
    true,
    true,
    "Proc:Add on empty hash",
    "Proc:Add collission hash",
    Msg_Id::Too_Many_Procedures,
    "+++Proc:Check via Hash",
    "PROC:ID at hash:",
    "PROC Not found, empty hash",
    "PROC:Hash Hit",
    "PROC:ID tested:",
    "PROC:Name Length is Equal",
    "PROC: Found",
    "PROC:Char not match",
};
} // namespace

void Clear_Hash_Procs() {
    Proc_Ops::Clear(g_tables.procs, kProcTexts);
}

std::int32_t Create_Proc(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t proc_offset) {
    // Looked up before the new record goes in, since afterwards the search would find that record
    // itself.
    const std::int32_t older = Find_Proc_Quiet(token_start, token_size);
    const std::int32_t id = Proc_Ops::Create(g_tables.procs, kProcTexts, token_start, token_size,
                                             [](std::int32_t i) { g_table_pass.proc_crt = i; });
    if (id < 0) return -1;
    PROC_STRU &r = g_tables.procs.base0[static_cast<std::size_t>(id)];
    r.proc_offset = proc_offset;
    r.proc_seq = g_table_pass.token_seq;
    r.proc_segment = g_table_pass.record_section;
    // Stored one higher so that 0 means no earlier procedure of this name: -1 gives 0, index 4
    // gives 5.
    r.proc_older = older + 1;
    return id;
}

// The local size does not count, as ENTER holds it in a fixed-width field, and RETN has one length
// for every non-zero size. Argument sizes 8 and 16 compare equal; 0 and 8 differ.
bool Proc_Frames_Differ(std::int32_t a, std::int32_t b) {
    const PROC_STRU &x = g_tables.procs.base0[static_cast<std::size_t>(a)];
    const PROC_STRU &y = g_tables.procs.base0[static_cast<std::size_t>(b)];
    return x.proc_uses_nr != y.proc_uses_nr || (x.proc_arg_size == 0) != (y.proc_arg_size == 0);
}

std::int32_t Check_Proc(const std::uint8_t *token_start, std::uint32_t token_size,
                        std::uint32_t &proc_offset) {
    const std::int32_t id = Proc_Ops::Find(g_tables.procs, kProcTexts, token_start, token_size);
    // When the name is not found, proc_offset keeps the caller's value.
    if (id >= 0) proc_offset = g_tables.procs.base0[static_cast<std::size_t>(id)].proc_offset;
    return id;
}

std::int32_t Find_Proc_Quiet(const std::uint8_t *name, std::uint32_t size) {
    return Proc_Ops::Find<false>(g_tables.procs, kProcTexts, name, size);
}

void Print_Procs() {
    Proc_Ops::Print(
        g_tables.procs, "+++Print Proc", "\r\nPrinting PROCs:\r\n-----------------------------",
        "\r\n-----------------------------\r\n", [](std::string &text, const PROC_STRU &r) {
            text.append("\tAddr:");
            Append_Dec(text, static_cast<std::int32_t>(r.proc_offset));
        });
}
