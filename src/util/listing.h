// What -listing=FILE collects in pass 2: one row per source line (with the bytes it
// placed and the reports made on it) and one per file entered. The lexer, the emit
// helpers and the reporter add to it while `on`; the driver formats it at the end.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Listing_Chunk {
    std::uint32_t pos = 0, addr = 0;
    std::string bytes;          // placed bytes, in order
    std::uint32_t reserved = 0; // or: a reservation of this many bytes
};

struct Listing_Row {
    bool is_file = false;   // a row naming a file entered (text: the name as found)
    std::int32_t depth = 0; // include depth of the file
    std::uint32_t line = 0; // line number within the file
    bool addressed = false; // addr is known (the line placed, reserved or included)
    std::uint32_t addr = 0; // address of its first byte, else where the line did something
    std::string text;       // the line as written (no line end)
    std::vector<Listing_Chunk> chunks;
    std::vector<std::string> errors; // "TEXT TOKEN" of each report made on the line
};

struct Listing_State {
    bool on = false; // collecting (pass 2 of a run with -listing)
    std::vector<Listing_Row> rows;
    std::vector<std::int32_t> open_row;   // per include level: the row of the line in hand, or -1
    std::vector<std::string> late_errors; // reports made outside any source line
    // Reports only pass 1 makes, by "file\nline", listed under that line in pass 2.
    std::unordered_map<std::string, std::vector<std::string>> pass1_errors;
};

extern Listing_State &g_listing;

// The hooks (each is called only while g_listing.on, except Listing_Pass1_Error).
void Listing_Bytes(std::uint32_t pos, std::uint32_t addr, std::uint32_t value, std::uint32_t n);
void Listing_Reserve(std::uint32_t pos, std::uint32_t addr, std::uint32_t n);
void Listing_Error(std::string text);
void Listing_Pass1_Error(std::string text); // a report pass 2 will not make again
void Listing_Touch(std::uint32_t addr);     // the line in hand did something at addr
void Listing_Line_End(std::string_view text, std::uint32_t addr);
void Listing_File(std::string_view name); // the file just entered, at the current depth
