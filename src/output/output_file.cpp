#include "output/output_file.h"

#include <algorithm>
#include <string_view>

#include "encodings/output_image.h"
#include "labels/labels.h"
#include "output/elf_file.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"

namespace {
// The address of the label `start`, else of `_start`, else the first byte after the
// headers. A label the segment does not hold is reported.
bool Entry_Point(std::uint32_t memory_size, std::uint32_t &entry) {
    entry = kElf_Base + kElf_Headers_Size;
    for (const std::string_view name : {std::string_view("start"), std::string_view("_start")}) {
        std::uint32_t address = 0;
        if (Check_Label(Bytes(name), static_cast<std::uint32_t>(name.size()), address) < 0)
            continue;
        if (address < kElf_Base + kElf_Headers_Size || address - kElf_Base > memory_size) {
            Report(Msg_Id::Entry_Outside_Segment, name);
            return false;
        }
        entry = address;
        return true;
    }
    return true;
}
} // namespace

void Start_Pass_Counters(Output_Format format) {
    Image_Pass_State &p = g_image_pass;
    p.store_end = 0;
    p.map_moved = false;
    p.map_reported = false;
    p.map_reach = 0;
    p.map_placed = 0;
    if (format == Output_Format::elf) {
        p.out_crt = kElf_Headers_Size;
        p.addr_crt = kElf_Base + kElf_Headers_Size;
        p.map_fixed = true;
        p.map_base = kElf_Base;
        p.map_low = kElf_Headers_Size;
    } else {
        p.out_crt = 0;
        p.addr_crt = 0;
        p.map_fixed = false;
    }
}

Output_Bytes Finish_Output(Output_Format format) {
    const Image_Pass_State &p = g_image_pass;
    std::uint8_t *image = g_image.lp_out_buff.get();
    Output_Bytes out;
    out.bytes = image;
    if (format == Output_Format::bin) {
        out.size = p.out_crt;
        out.ok = true;
        return out;
    }
    // Reservations after the last stored byte stay out of the file: the segment's
    // memory size covers them and the loader zero-fills them.
    Elf_Layout layout{};
    const Section_Layout &l = g_image.layout;
    if (l.sectioned) { // .text (and its reservations) whole, .data stored up to its last byte
        layout.sectioned = true;
        layout.headers_at = l.headers_at;
        layout.data_segment = l.data_segment;
        layout.text_size =
            l.headers_at + (l.data_segment ? kElf_Sectioned_Headers : kElf_Text_Only_Headers);
        layout.data_offset = l.start[kData].out;
        layout.data_file_size = l.data_file_end - l.start[kData].out;
        layout.data_memory_size =
            l.image_end.out > l.start[kData].out ? l.image_end.out - l.start[kData].out : 0;
        layout.file_size = layout.data_file_size != 0 ? l.data_file_end : layout.text_size;
        layout.memory_size = std::max(l.end[kText].out, kElf_Headers_Size);
    } else {
        layout.memory_size = std::max(p.out_crt, kElf_Headers_Size);
        layout.file_size = std::max(std::min(p.out_crt, p.store_end), kElf_Headers_Size);
    }
    if (!Entry_Point(layout.memory_size, layout.entry)) return out;
    Place_Elf_Headers(image, layout);
    // (with sections the program headers end .text)
    const std::uint32_t headers_end = l.sectioned ? layout.text_size : kElf_Headers_Size;
    if (headers_end > g_image.image_store_end) g_image.image_store_end = headers_end;
    out.size = layout.file_size;
    out.executable = true;
    out.ok = true;
    return out;
}
