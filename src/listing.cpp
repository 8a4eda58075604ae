/*
 * Builds the listing as one string from the rows and symbol tables of the finished run state,
 * which it only reads. Each source row becomes one or more lines of address, position and bytes,
 * with its errors beneath; a file row becomes a heading. Errors kept apart from the rows come
 * next, then labels and procedures sorted by address. The helpers all append to the same string,
 * so the order of calls is the order of the columns.
 */
#include "listing.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "assembler_state.h"

namespace {
constexpr std::size_t kBytesPerRow = 8;
// Two digits for each byte and a blank between neighbours: 3 * 8 - 1 = 23 columns.
constexpr std::size_t kBytesWidth = 3 * kBytesPerRow - 1;

// Writes the highest digit first and drops what lies above `digits`: 0x1AB with 2 digits gives AB.
void Append_Hex(std::string &out, std::uint32_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i)
        out.push_back("0123456789ABCDEF"[(v >> (4 * i)) & 15u]);
}
void Append_Hex8(std::string &out, std::uint32_t v) {
    Append_Hex(out, v, 8);
}

// A number right-aligned in `width` columns.
void Append_Right(std::string &out, std::int64_t v, std::size_t width) {
    const std::string digits = std::to_string(v);
    // A number wider than the column is written whole and pushes the rest to the right; the test
    // also keeps the subtraction from wrapping.
    if (digits.size() < width) out.append(width - digits.size(), ' ');
    out.append(digits);
}

// "  line dd " with the line number (or blanks) and the include depth.
void Append_Lead(std::string &out, const Listing_Row &row, bool with_line) {
    if (with_line)
        Append_Right(out, row.line, 6);
    else
        out.append(6, ' ');
    out.push_back(' ');
    Append_Right(out, row.depth, 2);
    out.push_back(' ');
}

// One row: lead, address, position, the bytes column, then the text (if any).
void Append_Row(std::string &out, const Listing_Row &row, bool first, std::uint32_t addr,
                const std::uint32_t *pos, std::string_view bytes, std::string_view text) {
    Append_Lead(out, row, first);
    Append_Hex8(out, addr);
    out.push_back(' ');
    if (pos != nullptr)
        Append_Hex8(out, *pos);
    else
        out.append(8, ' ');
    out.push_back(' ');
    out.append(bytes);
    if (!text.empty()) {
        // The bytes `90 C3` take 5 columns, so 18 blanks follow. The min keeps the unsigned
        // difference at 0 when the column's text is longer than 23.
        out.append(kBytesWidth - std::min(kBytesWidth, bytes.size()), ' ');
        out.append("  ").append(text);
    }
    // Also drops blanks at the end of the source text. The address digits stop the loop at the
    // latest, so earlier lines are not touched.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    out.push_back('\n');
}

// The line number and source text go on the first line written for the row alone. 20 bytes at
// 0x100 give lines at 0x100, 0x108 and 0x110 with 8, 8 and 4 bytes, address and position advancing
// together.
void Append_Line(std::string &out, const Listing_Row &row) {
    bool first = true;
    for (const Listing_Chunk &c : row.chunks) {
        // Reserved space takes a single line with its size, however large it is.
        if (c.reserved != 0) {
            const std::string size = "reserved " + std::to_string(c.reserved);
            Append_Row(out, row, first, c.addr, &c.pos, size, first ? row.text : "");
            first = false;
            continue;
        }
        for (std::size_t i = 0; i < c.bytes.size(); i += kBytesPerRow) {
            std::string hex;
            for (std::size_t j = i; j < c.bytes.size() && j < i + kBytesPerRow; ++j) {
                if (j != i) hex.push_back(' ');
                Append_Hex(hex, static_cast<unsigned char>(c.bytes[j]), 2);
            }
            const auto step = static_cast<std::uint32_t>(i);
            const std::uint32_t pos = c.pos + step;
            Append_Row(out, row, first, c.addr + step, &pos, hex, first ? row.text : "");
            first = false;
        }
    }
    // Still true when no chunk gave a line, so a row without bytes shows its text once, with its
    // own address and a blank position.
    if (first) Append_Row(out, row, true, row.addr, nullptr, "", row.text);
    for (const std::string &e : row.errors)
        out.append(";; error: ").append(e).push_back('\n');
}

// The name is a view of the bytes its table keeps, so a Symbol must not outlive the tables.
struct Symbol {
    std::uint32_t addr;
    std::string_view kind;
    std::string_view name;
};

std::vector<Symbol> Symbols_By_Address() {
    std::vector<Symbol> list;
    const Run_State &r = g.run;
    // count is the index of the last record, -1 for an empty table, hence the <=.
    for (std::int32_t i = 0; i <= r.labels.count; ++i) {
        const LABEL_STRU &l = r.labels.base0[static_cast<std::size_t>(i)];
        const std::string_view kind = l.label_type == LABEL_TYPE_CODE   ? "code"
                                      : l.label_type == LABEL_TYPE_DATA ? "data"
                                                                        : "const";
        // For a constant this is its value, so it is sorted among the addresses.
        list.push_back({l.label_offset,
                        kind,
                        {reinterpret_cast<const char *>(l.label_name), l.label_name_len}});
    }
    for (std::int32_t i = 0; i <= r.procs.count; ++i) {
        const PROC_STRU &p = r.procs.base0[static_cast<std::size_t>(i)];
        list.push_back({p.proc_offset,
                        "proc",
                        {reinterpret_cast<const char *>(p.proc_name), p.proc_name_len}});
    }
    // Stable, so at equal addresses labels stay before procedures, and each group keeps its order
    // of creation.
    std::stable_sort(list.begin(), list.end(),
                     [](const Symbol &a, const Symbol &b) { return a.addr < b.addr; });
    return list;
}
} // namespace

std::string Format_Listing() {
    const Listing_State &l = g.run;
    std::string out = ";;  line  d address  position bytes                    source\n";
    for (const Listing_Row &row : l.rows) {
        if (!row.is_file) {
            Append_Line(out, row);
            continue;
        }
        // A file's heading has no line number, but shows its include depth.
        Append_Lead(out, row, false);
        out.append("======== ").append(row.text).push_back('\n');
    }
    for (const std::string &e : l.late_errors)
        out.append(";; error: ").append(e).push_back('\n');
    out.append("\n;; symbols by address\n");
    for (const Symbol &s : Symbols_By_Address()) {
        Append_Hex8(out, s.addr);
        out.push_back(' ');
        // The kinds have 4 or 5 letters, so at least one blank follows; one longer than 6 would
        // make the unsigned count wrap.
        out.append(s.kind).append(6 - s.kind.size(), ' ').append(s.name).push_back('\n');
    }
    return out;
}
