// The output image: 16 MiB, filled by every directive and encoder through the emit
// helpers below, which are the only place that advances out_crt and addr_crt and the
// only bounds check.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "util/listing.h"

inline constexpr std::uint32_t kImageSize = 16777216;

struct Free_Deleter {
    void operator()(std::uint8_t *p) const { std::free(p); }
};

// The sections a source may put its statements in: all of .text, then .data, then .bss.
inline constexpr std::uint32_t kText = 0, kData = 1, kBss = 2, kSections = 3;

struct Section_Counters {
    std::uint32_t out = 0, addr = 0; // position in the image, and the address it stands for
};

// Where the sections lie, decided at the end of pass 1 from what it placed in each.
struct Section_Layout {
    bool sectioned = false; // pass 1 met a section line
    Section_Counters start[kSections], end[kSections];
    Section_Counters image_end; // the end of the last section that holds anything
    // What pass 1 took for the start of each section (.data and .bss: a stand-in), and
    // the largest align met in each.
    Section_Counters pass1_start[kSections];
    std::uint32_t align[kSections] = {1, 1, 1};
    // -format=elf: where the program headers go (after .text), and the file bytes of
    // .data (its stored bytes; reservations at its end and .bss are not stored).
    std::uint32_t headers_at = 0, data_file_end = 0;
    // .data or .bss holds anything: the executable has a read-write segment for them.
    bool data_segment = false;
};

// The image and what the emit helpers record, as long as the run lives. When the run
// ends its image is kept for a next run in this process, which zeroes it up to
// image_store_end when it takes it (Allocate_Output_Image): the tests and the fuzzers
// make thousands of runs, and a new 16 MiB image each time costs page faults (and
// under the sanitizers, poisoning its shadow). A single run pays nothing for this.
struct Image_Run_State {
    Image_Run_State() = default;
    Image_Run_State(const Image_Run_State &) = delete;
    Image_Run_State &operator=(const Image_Run_State &) = delete;
    ~Image_Run_State();

    std::unique_ptr<std::uint8_t, Free_Deleter> lp_out_buff;
    // One past the highest image index stored to (the emit helpers, the ELF headers):
    // an observable for tests and the fuzzer, and how much of the image a next run
    // must clear.
    std::uint64_t image_store_end = 0;
    Section_Layout layout;
    // An org or disp moved out_crt back: bytes stored before may be stored over.
    bool out_moved_back = false;
};

// Per pass: the output position, the address it stands for, and whether a byte
// outside the image was reported.
struct Image_Pass_State {
    std::uint32_t out_crt = 0;
    std::uint32_t addr_crt = 0;
    bool image_full_reported = false;
    // A relative jump or call was aimed (in either pass) where pass 1 placed a stand-in,
    // the next instruction: copies of its bytes in pass 1 say nothing of pass 2's (times).
    bool stand_in_target = false;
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
    // The furthest position that bytes placed in .text reached before an org or disp
    // moved it (placed: the count of bytes placed at the last move): a pass that ends
    // below it, or inside the headers, would leave what stands there out of the file (or
    // lay the program headers over it), and is reported at that directive too.
    std::uint32_t map_reach = 0;
    std::uint64_t map_placed = 0;
    std::uint64_t placed = 0; // bytes emitted or reserved in this pass
    std::uint64_t stored = 0; // of those, the bytes emitted (not reserved)

    // The section statements go to, and the counters of the others while it is current
    // (kept in out_crt and addr_crt meanwhile); where each started in this pass.
    // In pass 1 only .text knows where it starts: .data and .bss run on stand-in
    // counters from 0 and store nothing (`section_stand_in`). In .bss nothing is stored:
    // a statement that would store bytes is refused ("Can not use here:" with the
    // statement's keyword, once) and places nothing.
    std::uint32_t section = kText;
    bool section_stand_in = false;
    Section_Counters section_at[kSections], section_begin[kSections];
    // The statement in hand: its keyword as written (set where it opens).
    const std::uint8_t *stmt_keyword = nullptr;
    std::uint32_t stmt_keyword_size = 0;
    bool stmt_refused = false; // its bytes in .bss were refused (said once)
};

// The assembler state holds these parts; this room reaches them through these.
extern Image_Run_State &g_image;
extern Image_Pass_State &g_image_pass;

// Stores n (1..4) bytes of value at out_crt, least significant first, and advances the
// counters; bytes that would fall outside the image are dropped (and reported), the
// counters run on.
void Emit_Bytes(std::uint32_t value, std::uint32_t n);
// Whether the next n bytes emitted all take Emit_Value's common case: in .text, no
// fixed mapping, no listing, inside the image (nothing an emit does changes the
// section, the mapping or the listing).
inline bool Emit_Common_Case(std::uint32_t n) {
    const Image_Pass_State &p = g_image_pass;
    return p.section == kText && !p.map_fixed && !g_listing.on && g_image.lp_out_buff != nullptr &&
           p.out_crt <= kImageSize - n;
}
// Emit_Value where Emit_Common_Case said its bytes take the common case: the same
// bytes and counters, without the checks.
inline void Emit_Value_Unchecked(std::uint32_t value, std::uint32_t n) {
    Image_Pass_State &p = g_image_pass;
    std::uint8_t *const buf = g_image.lp_out_buff.get();
    const std::uint32_t at = p.out_crt;
    const std::uint32_t end = at + n;
    if (end > g_image.image_store_end) g_image.image_store_end = end;
    if (end > p.store_end) p.store_end = end;
    p.out_crt = end;
    p.addr_crt += n;
    p.placed += n;
    p.stored += n;
    for (std::uint32_t i = 0; i < n; ++i)
        buf[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
// Emit_Bytes, with its common case here, where the encoders can inline it.
inline void Emit_Value(std::uint32_t value, std::uint32_t n) {
    if (!Emit_Common_Case(n)) [[unlikely]] {
        Emit_Bytes(value, n);
        return;
    }
    Emit_Value_Unchecked(value, n);
}
inline void Emit8(std::uint32_t value) {
    Emit_Value(value, 1);
}
inline void Emit16(std::uint32_t value) {
    Emit_Value(value, 2);
}
inline void Emit32(std::uint32_t value) {
    Emit_Value(value, 4);
}
// A reservation: advances the counters by n and stores nothing (the bytes the image
// holds there stay as they are; the flat output has zeros there unless something was
// stored before). Every reserved byte (db ?, resb N, N dup (?)) is placed here and
// every stored byte through the emits above, so the two can be told apart.
void Reserve(std::uint64_t n);
// org or disp moved the counters (its operand) from position out_before: where the
// file's mapping is fixed, a later byte placed off that mapping is reported at this
// directive, and so is a pass that ends below a position reached before it.
void Note_Counters_Moved(const std::uint8_t *operand, std::uint32_t operand_size,
                         std::uint32_t out_before);
void Allocate_Output_Image(); // zero-filled; untouched pages cost nothing

// Sections. At a pass's start (after the counters are set): each section starts where
// the layout puts it (pass 2) or on its stand-in (pass 1); .text is current.
void Start_Pass_Sections();
// A section line: the following statements go to section s.
void Switch_Section(std::uint32_t s);
// align n in the current section: the section's start keeps it (pass 1 records it).
void Note_Section_Align(std::uint32_t n);
// At a pass's end: pass 1 lays the sections out (.data after .text aligned to 4, .bss
// after .data aligned to 4, each also to its largest align; with -format=elf .data starts
// a page after the program headers, which follow .text). In a source with sections the
// counters then stand at the image's end. With a fixed mapping, .text ending below a
// position it reached before an org or disp is reported first.
void End_Pass_Sections(bool elf);
// Whether pass 1 knows the addresses of section s where they are defined: only .text's.
// A value that uses another's takes the full-size forms in both passes.
inline bool Section_Known(std::uint32_t s) {
    return s == kText;
}
// What pass 1 took for an address in section s, moved to where the layout puts it.
std::uint32_t Section_Moved(std::uint32_t s, std::uint32_t pass1_address);
void Check_Image_End(); // reports a final position beyond the image
