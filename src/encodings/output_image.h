// The output image: 16 MiB, filled by every directive and encoder through the emit
// helpers below, which are the only place that advances out_crt and addr_crt and the
// only bounds check.
#pragma once
#include <cstdint>

inline constexpr std::uint32_t kImageSize = 16777216;

void Emit8(std::uint32_t value);
void Emit16(std::uint32_t value);
void Emit32(std::uint32_t value);
void Reserve(std::uint32_t n); // advances the counters, stores nothing
void Allocate_Output_Image();  // zero-filled; untouched pages cost nothing
void Check_Image_End();        // reports a final position beyond the image
