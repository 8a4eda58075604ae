// The output image: 16 MiB, filled by every directive and encoder through the emit
// helpers below, which are the only place that advances out_crt and addr_crt and the
// only bounds check.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

inline constexpr std::uint32_t kImageSize = 16777216;

struct Free_Deleter {
    void operator()(std::uint8_t *p) const { std::free(p); }
};

// The image and what the emit helpers record, as long as the run lives.
struct Image_Run_State {
    std::unique_ptr<std::uint8_t, Free_Deleter> lp_out_buff;
    // One past the highest image index stored to: an observable for tests and the fuzzer.
    std::uint64_t image_store_end = 0;
};

// Per pass: the output position, the address it stands for, and whether a byte
// outside the image was reported.
struct Image_Pass_State {
    std::uint32_t out_crt = 0;
    std::uint32_t addr_crt = 0;
    bool image_full_reported = false;
    // One past the highest image position this pass stored a byte to.
    std::uint32_t store_end = 0;

    // The output file's fixed mapping (-format=elf): position P is loaded at address
    // map_base + P, and the positions below map_low hold the file's headers. When
    // map_fixed is set, a byte placed where addr_crt - out_crt differs from map_base,
    // or below map_low, is reported once at the org or disp that last moved the
    // counters (its operand and location are kept here).
    bool map_fixed = false;
    std::uint32_t map_base = 0, map_low = 0;
    bool map_moved = false, map_reported = false;
    std::string map_token, map_file;
    std::uint32_t map_line = 0;
    std::uint64_t placed = 0; // bytes emitted or reserved in this pass
};

// The assembler state holds these parts; this room reaches them through these.
extern Image_Run_State &g_image;
extern Image_Pass_State &g_image_pass;

void Emit8(std::uint32_t value);
void Emit16(std::uint32_t value);
void Emit32(std::uint32_t value);
void Reserve(std::uint32_t n); // advances the counters, stores nothing
// org or disp moved the counters (its operand): where the file's mapping is fixed, a
// later byte placed off that mapping is reported at this directive.
void Note_Counters_Moved(const std::uint8_t *operand, std::uint32_t operand_size);
void Allocate_Output_Image(); // zero-filled; untouched pages cost nothing
void Check_Image_End();       // reports a final position beyond the image
