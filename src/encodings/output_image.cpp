#include "encodings/output_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "util/listing.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
void Report_Full() {
    g_report.status.Fail(Failure::Image);
    if (g_image_pass.image_full_reported) return;
    g_image_pass.image_full_reported = true;
    Report(Msg_Id::Image_Full_Here);
}

// What the file cannot hold as the counters stand is reported once, at the org or disp
// that last moved them (see map_fixed).
void Report_At_Last_Move() {
    Image_Pass_State &p = g_image_pass;
    if (!p.map_moved || p.map_reported) return;
    p.map_reported = true;
    Report_At(Msg_Id::Invalid_Operand, p.map_token, p.map_file, p.map_line);
}

// A byte placed where the file cannot load it at its address.
void Check_Mapping() {
    const Image_Pass_State &p = g_image_pass;
    if (p.addr_crt - p.out_crt == p.map_base && p.out_crt >= p.map_low) return;
    Report_At_Last_Move();
}

// Bytes that are not stored where they stand: in .bss (refused: nothing is placed), or
// on the stand-in counters of pass 1 (counted only). True when that was the case.
bool Not_Stored(std::uint32_t n) {
    Image_Pass_State &p = g_image_pass;
    if (p.section == kBss) {
        if (!p.stmt_refused) {
            p.stmt_refused = true;
            Report(Msg_Id::Cannot_Use_Here, p.stmt_keyword, p.stmt_keyword_size);
        }
        return true;
    }
    if (!p.section_stand_in) return false;
    if (std::uint64_t{p.out_crt} + n > kImageSize) Report_Full();
    p.out_crt += n;
    p.addr_crt += n;
    p.placed += n;
    p.stored += n; // (bytes that will be stored in pass 2)
    return true;
}

} // namespace

// Stores n bytes of value at out_crt, least significant first; bytes that would fall
// outside the image are dropped (and reported), the counters run on.
void Emit_Bytes(std::uint32_t value, std::uint32_t n) {
    Image_Pass_State &p = g_image_pass;
    if (p.section != kText && Not_Stored(n)) [[unlikely]]
        return;
    if (p.map_fixed) Check_Mapping();
    if (g_listing.on) [[unlikely]]
        Listing_Bytes(p.out_crt, p.addr_crt, value, n);
    std::uint8_t *buf = g_image.lp_out_buff.get();
    const std::uint64_t at = p.out_crt;
    std::uint64_t end = 0;
    if (at + n <= kImageSize && buf != nullptr) {
        for (std::uint32_t i = 0; i < n; ++i)
            buf[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        end = at + n;
    } else {
        Report_Full();
        for (std::uint32_t i = 0; i < n; ++i)
            if (at + i < kImageSize && buf != nullptr) {
                buf[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
                end = at + i + 1;
            }
    }
    if (end > g_image.image_store_end) g_image.image_store_end = end;
    if (end > p.store_end) p.store_end = static_cast<std::uint32_t>(end);
    p.out_crt += n;
    p.addr_crt += n;
    p.placed += n;
    p.stored += n;
}

void Reserve(std::uint64_t n) {
    Image_Pass_State &p = g_image_pass;
    if (p.map_fixed && !p.section_stand_in) Check_Mapping();
    if (g_listing.on) [[unlikely]]
        Listing_Reserve(p.out_crt, p.addr_crt,
                        static_cast<std::uint32_t>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n));
    // Nothing is stored, but a reservation outside the image (or across its end) is as
    // wrong as an emit there: the position wrapped, or went past the end. A count of
    // any size costs one step: the counters run on (modulo 2^32).
    if (std::uint64_t{p.out_crt} + n > kImageSize) Report_Full();
    p.out_crt += static_cast<std::uint32_t>(n);
    p.addr_crt += static_cast<std::uint32_t>(n);
    p.placed += n;
}

void Note_Counters_Moved(const std::uint8_t *operand, std::uint32_t operand_size,
                         std::uint32_t out_before) {
    Note_Context_Use();
    Image_Pass_State &p = g_image_pass;
    if (p.out_crt < out_before) g_image.out_moved_back = true;
    if (!p.map_fixed) return;
    // (a position an org only passed through on the way to a disp was never reached)
    if (p.placed != p.map_placed) p.map_reach = std::max(p.map_reach, out_before);
    p.map_placed = p.placed;
    p.map_moved = true;
    p.map_reported = false;
    p.map_token.assign(reinterpret_cast<const char *>(operand), operand_size);
    p.map_file.clear();
    p.map_line = 0;
    const Report_Pass_State &at = g_location;
    if (at.include_level >= 0 &&
        static_cast<std::size_t>(at.include_level) < at.include_ctx0.size()) {
        const INCLUDE_CTX &ctx = at.include_ctx0[static_cast<std::size_t>(at.include_level)];
        p.map_file = ctx.include_file_name;
        p.map_line = ctx.include_line_crt;
    }
}

namespace {
// The image of the last run that ended, and how much of it that run stored to (never
// freed: it lives as long as the process may run an assembly).
std::uint8_t *g_spare_image = nullptr; // NOLINT(cppcoreguidelines-owning-memory)
std::uint64_t g_spare_image_used = 0;
} // namespace

Image_Run_State::~Image_Run_State() {
    if (!lp_out_buff || g_spare_image != nullptr) return;
    g_spare_image = lp_out_buff.release();
    g_spare_image_used = image_store_end < kImageSize ? image_store_end : kImageSize;
}

void Allocate_Output_Image() {
    if (g_image.lp_out_buff) return;
    if (g_spare_image != nullptr) { // as calloc would hand it out
        std::memset(g_spare_image, 0, static_cast<std::size_t>(g_spare_image_used));
        g_image.lp_out_buff.reset(g_spare_image);
        g_spare_image = nullptr;
        return;
    }
    g_image.lp_out_buff.reset(static_cast<std::uint8_t *>(std::calloc(kImageSize, 1)));
}

void Check_Image_End() {
    if (g_image_pass.out_crt <= kImageSize) return;
    g_report.status.Fail(Failure::Image);
    if (g_image_pass.image_full_reported) return;
    g_image_pass.image_full_reported = true;
    Report(Msg_Id::Image_Full);
}

namespace {
Section_Counters Counters() {
    return {g_image_pass.out_crt, g_image_pass.addr_crt};
}

void Set_Counters(Section_Counters c) {
    g_image_pass.out_crt = c.out;
    g_image_pass.addr_crt = c.addr;
}

// The counters moved on to the next address that is a multiple of a (a power of two).
Section_Counters Align_Counters(Section_Counters c, std::uint32_t a) {
    const std::uint32_t pad = (0u - c.addr) & (a - 1);
    return {c.out + pad, c.addr + pad};
}
} // namespace

void Start_Pass_Sections() {
    Image_Pass_State &p = g_image_pass;
    Section_Layout &l = g_image.layout;
    const bool pass1 = g_location.pass_nr == 1;
    if (pass1) l = Section_Layout{};
    p.section = kText;
    p.section_stand_in = false;
    p.stmt_refused = false;
    p.section_begin[kText] = Counters();
    for (const std::uint32_t s : {kData, kBss})
        p.section_begin[s] = pass1 ? Section_Counters{} : l.start[s];
    for (std::uint32_t s = 0; s < kSections; ++s)
        p.section_at[s] = p.section_begin[s];
    if (pass1)
        for (std::uint32_t s = 0; s < kSections; ++s)
            l.pass1_start[s] = p.section_begin[s];
}

void Switch_Section(std::uint32_t s) {
    Note_Context_Use();
    Image_Pass_State &p = g_image_pass;
    p.section_at[p.section] = Counters();
    p.section = s;
    Set_Counters(p.section_at[s]);
    p.section_stand_in = g_location.pass_nr == 1 && !Section_Known(s);
    if (g_location.pass_nr == 1) g_image.layout.sectioned = true;
}

void Note_Section_Align(std::uint32_t n) {
    Note_Context_Use();
    Section_Layout &l = g_image.layout;
    if (g_location.pass_nr == 1 && n > l.align[g_image_pass.section])
        l.align[g_image_pass.section] = n;
}

void End_Pass_Sections(bool elf) {
    Image_Pass_State &p = g_image_pass;
    Section_Layout &l = g_image.layout;
    const std::uint32_t text_end = p.section == kText ? p.out_crt : p.section_at[kText].out;
    if (p.map_fixed && text_end < std::max(p.map_reach, p.map_low)) Report_At_Last_Move();
    if (!l.sectioned) return;
    p.section_at[p.section] = Counters();
    p.section = kText;
    p.section_stand_in = false;
    if (g_location.pass_nr == 1) {
        l.start[kText] = p.section_begin[kText];
        l.end[kText] = p.section_at[kText];
        // Past the image already (reported there): no layout to make.
        if (l.end[kText].out > kImageSize ||
            p.section_at[kData].out - l.pass1_start[kData].out > kImageSize ||
            p.section_at[kBss].out - l.pass1_start[kBss].out > kImageSize) {
            Report_Full();
            return;
        }
        std::uint32_t size[kSections] = {};
        for (const std::uint32_t s : {kData, kBss})
            size[s] = p.section_at[s].out - l.pass1_start[s].out;
        // An executable gets a read-write segment only for bytes of .data or .bss.
        l.data_segment = size[kData] != 0 || size[kBss] != 0;
        Section_Counters at = l.end[kText];
        std::uint32_t data_align = 4;
        if (elf) { // the program headers, then .data on a page of its own
            at = Align_Counters(at, 4);
            l.headers_at = at.out;
            const std::uint32_t headers = l.data_segment ? 96 : 64;
            at.out += headers;
            at.addr += headers;
            if (l.data_segment) data_align = 4096;
        }
        // The image ends with the last section that holds anything.
        l.image_end = l.end[kText];
        for (const std::uint32_t s : {kData, kBss}) {
            at = Align_Counters(at, std::max({4u, l.align[s], s == kData ? data_align : 4u}));
            l.start[s] = at;
            at.out += size[s];
            at.addr += size[s];
            l.end[s] = at;
            if (size[s] != 0) l.image_end = at;
        }
        if (l.end[kBss].out > kImageSize || l.start[kData].out < l.end[kText].out) Report_Full();
        Set_Counters(l.image_end);
        return;
    }
    // Pass 2 ends where the layout's image ends, unless a section ended elsewhere than
    // pass 1 found.
    Section_Counters last = l.image_end;
    for (std::uint32_t s = 0; s < kSections; ++s)
        if (p.section_at[s].out != l.end[s].out) {
            last = p.section_at[s];
            break;
        }
    Set_Counters(last);
    const std::uint32_t stored = std::max(p.store_end, l.start[kData].out);
    l.data_file_end = std::min(stored, l.end[kData].out);
}

std::uint32_t Section_Moved(std::uint32_t s, std::uint32_t pass1_address) {
    const Section_Layout &l = g_image.layout;
    if (!l.sectioned || s >= kSections) return pass1_address;
    return pass1_address - l.pass1_start[s].addr + l.start[s].addr;
}
