#include "labels/labels.h"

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

std::int32_t Create_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                          std::uint32_t symbol_type, std::uint32_t symbol_value,
                          std::uint32_t label_size) {
    const std::int32_t id = Label_Ops::Create(g_tables.labels, kLabelTexts, token_start, token_size,
                                              [](std::int32_t) {});
    if (id < 0) return -1;
    LABEL_STRU &r = g_tables.labels.base0[static_cast<std::size_t>(id)];
    r.label_type = symbol_type;
    r.label_size = label_size;
    r.label_offset = symbol_value;
    r.label_seq = g_table_pass.token_seq;
    return id;
}

std::int32_t Check_Label(const std::uint8_t *token_start, std::uint32_t token_size,
                         std::uint32_t &label_offset, std::int32_t &label_id) {
    label_id = Label_Ops::Find(g_tables.labels, kLabelTexts, token_start, token_size);
    if (label_id < 0) return -1;
    const LABEL_STRU &r = g_tables.labels.base0[static_cast<std::size_t>(label_id)];
    label_offset = r.label_offset;
    return static_cast<std::int32_t>(r.label_size);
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

std::int32_t Find_Label_Quiet(const std::uint8_t *name, std::uint32_t size) {
    return Label_Ops::Find<false>(g_tables.labels, kLabelTexts, name, size);
}
