#include "encodings/output_image.h"

#include <cstdlib>

#include "util/messages.h"
#include "util/print.h"

namespace {
void Report_Full() {
    g_report.status.Fail(Failure::Image);
    if (g_image_pass.image_full_reported) return;
    g_image_pass.image_full_reported = true;
    Report(Msg_Id::Image_Full_Here);
}

// Stores n bytes of value at out_crt, least significant first; bytes that would fall
// outside the image are dropped (and reported), the counters run on.
void Emit_Bytes(std::uint32_t value, std::uint32_t n) {
    Image_Pass_State &p = g_image_pass;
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
    p.out_crt += n;
    p.addr_crt += n;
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
    g_image_pass.out_crt += n;
    g_image_pass.addr_crt += n;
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
