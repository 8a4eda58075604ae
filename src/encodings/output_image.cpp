#include "encodings/output_image.h"

#include <cstdlib>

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

// A byte placed where the file cannot load it at its address (see map_fixed).
void Check_Mapping() {
    Image_Pass_State &p = g_image_pass;
    if (p.addr_crt - p.out_crt == p.map_base && p.out_crt >= p.map_low) return;
    if (!p.map_moved || p.map_reported) return;
    p.map_reported = true;
    Report_At(Msg_Id::Invalid_Operand, p.map_token, p.map_file, p.map_line);
}

// Stores n bytes of value at out_crt, least significant first; bytes that would fall
// outside the image are dropped (and reported), the counters run on.
void Emit_Bytes(std::uint32_t value, std::uint32_t n) {
    Image_Pass_State &p = g_image_pass;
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
}
} // namespace

void Emit8(std::uint32_t value) {
    Emit_Bytes(value, 1);
}
void Emit16(std::uint32_t value) {
    Emit_Bytes(value, 2);
}
void Emit32(std::uint32_t value) {
    Emit_Bytes(value, 4);
}

void Reserve(std::uint32_t n) {
    if (g_image_pass.map_fixed) Check_Mapping();
    if (g_listing.on) [[unlikely]]
        Listing_Reserve(g_image_pass.out_crt, g_image_pass.addr_crt, n);
    // Nothing is stored, but a reservation outside the image (or across its end) is as
    // wrong as an emit there: the position wrapped, or went past the end.
    if (std::uint64_t{g_image_pass.out_crt} + n > kImageSize) Report_Full();
    g_image_pass.out_crt += n;
    g_image_pass.addr_crt += n;
    g_image_pass.placed += n;
}

void Note_Counters_Moved(const std::uint8_t *operand, std::uint32_t operand_size) {
    Image_Pass_State &p = g_image_pass;
    if (!p.map_fixed) return;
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

void Allocate_Output_Image() {
    if (!g_image.lp_out_buff)
        g_image.lp_out_buff.reset(static_cast<std::uint8_t *>(std::calloc(kImageSize, 1)));
}

void Check_Image_End() {
    if (g_image_pass.out_crt <= kImageSize) return;
    g_report.status.Fail(Failure::Image);
    if (g_image_pass.image_full_reported) return;
    g_image_pass.image_full_reported = true;
    Report(Msg_Id::Image_Full);
}
