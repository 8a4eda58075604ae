/*
 * Gathers the rows of the listing while source lines are assembled. Bytes, reservations and errors
 * go to the open row of the current include level, which the first of them creates and
 * Listing_Line_End completes and closes. Each level has its own open row, so an including line
 * keeps its row while the included file's lines are collected.
 */
#include "util/listing.h"

#include "util/report_state.h"

namespace {
std::string Location_Key(const INCLUDE_CTX &ctx) {
    return ctx.include_file_name + '\n' + std::to_string(ctx.include_line_crt);
}

// The row of the line in hand at the current include level, made when first needed.
Listing_Row *Open_Row() {
    Listing_State &l = g_listing;
    const std::int32_t level = g_location.include_level;
    if (level < 0 || static_cast<std::size_t>(level) >= g_location.include_ctx0.size())
        return nullptr;
    const auto at = static_cast<std::size_t>(level);
    if (l.open_row.size() <= at) l.open_row.resize(at + 1, -1);
    if (l.open_row[at] < 0) {
        const INCLUDE_CTX &ctx = g_location.include_ctx0[at];
        Listing_Row row;
        row.depth = level;
        row.line = ctx.include_line_crt;
        // Copied, not moved, so a file included twice shows its pass 1 reports both times; they
        // come before those of pass 2.
        if (!l.pass1_errors.empty()) {
            const auto found = l.pass1_errors.find(Location_Key(ctx));
            if (found != l.pass1_errors.end()) row.errors = found->second;
        }
        // An index is kept because adding rows may move them, which also makes a returned row
        // pointer good only until the next row is added.
        l.open_row[at] = static_cast<std::int32_t>(l.rows.size());
        l.rows.push_back(std::move(row));
    }
    return &l.rows[static_cast<std::size_t>(l.open_row[at])];
}

Listing_Chunk &Chunk_At(Listing_Row &row, std::uint32_t pos, std::uint32_t addr, bool reserve) {
    if (!row.addressed) {
        row.addressed = true;
        row.addr = addr;
    }
    // A chunk grows only by adjoining content of its own kind. After 4 bytes at pos 16, more bytes
    // at 20 join it, while a reservation at 20 starts a new chunk.
    if (!row.chunks.empty()) {
        Listing_Chunk &last = row.chunks.back();
        const std::uint32_t end =
            last.pos + static_cast<std::uint32_t>(last.bytes.size()) + last.reserved;
        if (end == pos && (reserve ? last.bytes.empty() : last.reserved == 0)) return last;
    }
    row.chunks.push_back({pos, addr, {}, 0});
    return row.chunks.back();
}
} // namespace

// Bytes go in lowest first: value 0x1234 with n = 2 adds 34, then 12. n may be at most 4, the
// width of value.
void Listing_Bytes(std::uint32_t pos, std::uint32_t addr, std::uint32_t value, std::uint32_t n) {
    Listing_Row *row = Open_Row();
    if (row == nullptr) return;
    Listing_Chunk &c = Chunk_At(*row, pos, addr, false);
    for (std::uint32_t i = 0; i < n; ++i)
        c.bytes.push_back(static_cast<char>(value >> (8 * i)));
}

void Listing_Reserve(std::uint32_t pos, std::uint32_t addr, std::uint32_t n) {
    Listing_Row *row = Open_Row();
    if (row != nullptr) Chunk_At(*row, pos, addr, true).reserved += n;
}

void Listing_Error(std::string text) {
    Listing_Row *row = Open_Row();
    if (row != nullptr)
        row->errors.push_back(std::move(text));
    else
        g_listing.late_errors.push_back(std::move(text));
}

// Makes no row, only files the text under its location for Open_Row to pick up; outside a source
// line it is dropped.
void Listing_Pass1_Error(std::string text) {
    const std::int32_t level = g_location.include_level;
    if (level < 0 || static_cast<std::size_t>(level) >= g_location.include_ctx0.size()) return;
    const INCLUDE_CTX &ctx = g_location.include_ctx0[static_cast<std::size_t>(level)];
    g_listing.pass1_errors[Location_Key(ctx)].push_back(std::move(text));
}

// The first address given to a row stays, so a later touch changes nothing.
void Listing_Touch(std::uint32_t addr) {
    Listing_Row *row = Open_Row();
    if (row != nullptr && !row->addressed) {
        row->addressed = true;
        row->addr = addr;
    }
}

void Listing_Line_End(std::string_view text, std::uint32_t addr) {
    Listing_Row *row = Open_Row();
    if (row == nullptr) return;
    row->text.assign(text);
    if (!row->addressed) {
        row->addressed = true;
        row->addr = addr;
    }
    // Comes last, since the next hook at this level then starts a new row.
    g_listing.open_row[static_cast<std::size_t>(g_location.include_level)] = -1;
}

void Listing_File(std::string_view name) {
    Listing_State &l = g_listing;
    const std::int32_t level = g_location.include_level;
    if (level < 0) return;
    const auto at = static_cast<std::size_t>(level);
    if (l.open_row.size() <= at) l.open_row.resize(at + 1, -1);
    // Stops the new file's first line from continuing a row left open at this depth.
    l.open_row[at] = -1;
    Listing_Row row;
    row.is_file = true;
    row.depth = level;
    row.text.assign(name);
    l.rows.push_back(std::move(row));
}
