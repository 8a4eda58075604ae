/*
 * Builds the text of each report and routes it to the console, the "out.txt" buffer, the listing
 * or, with -gnu_errors, the error console. Report and Report_At differ only in the location they
 * hand to Report_Where, which counts the report, applies -no_errors and picks the form from kWays.
 * The buffer, held lines and counts live in g_report. Flush_Debug_File must run before the
 * descriptor is closed, or the text still buffered is not written.
 */
#include "util/print.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "util/listing.h"
#include "util/messages.h"
#include "util/options.h"
#include "util/text.h"

namespace {
// The result is a view into the caller's bytes, not a copy, and must not outlive them.
std::string_view Up_To_Zero(std::string_view text) {
    const void *z = std::memchr(text.data(), 0, text.size());
    if (z != nullptr) text = text.substr(0, static_cast<const char *>(z) - text.data());
    return text;
}

// Print_Text of a text that holds no zero byte.
void Print_Whole(std::string_view lp_string) {
    if (lp_string.empty()) return;
    if (g_report.flag_debug_file == 0) {
        platform::Console_Write(lp_string);
        return;
    }
    if (g_report.file_handle_debug < 0) return; // redirected while "out.txt" is not open
    g_report.debug_buffer.append(lp_string);
    // Checked after the append, so one long text can carry the buffer past 65536 bytes.
    if (g_report.debug_buffer.size() >= (1u << 16)) Flush_Debug_File();
}

// The message channel, or the console for a report that must not be lost; the text
// holds no zero byte.
void Print_Whole_To(std::string_view text, bool console) {
    if (!console)
        Print_Whole(text);
    else if (!text.empty())
        platform::Console_Write(text);
}
} // namespace

void Print_Text(std::string_view lp_string) {
    Print_Whole(Up_To_Zero(lp_string));
}

void Print_Console(std::string_view lp_string) {
    Print_Whole_To(Up_To_Zero(lp_string), true);
}

void Flush_Debug_File() {
    if (g_report.debug_buffer.empty()) return;
    // A failed write is only marked in the status; the buffer is cleared either way, so its text
    // is not tried again.
    if (!platform::File_Write(g_report.file_handle_debug, g_report.debug_buffer.data(),
                              g_report.debug_buffer.size()))
        g_report.status.Fail(Failure::Message_File);
    g_report.debug_buffer.clear();
}

namespace {
// Where a report stands: a file and a line (no file: the statement in hand is in none).
struct Where {
    const std::string *file = nullptr;
    std::uint32_t line = 0;
};

Where Here() {
    const Report_Pass_State &p = g_location;
    // The level is -1 while no file is entered; it is tested before the cast, which would make it
    // a huge index.
    if (p.include_level < 0 || static_cast<std::size_t>(p.include_level) >= p.include_ctx0.size())
        return {};
    const INCLUDE_CTX &ctx = p.include_ctx0[static_cast<std::size_t>(p.include_level)];
    // Points to the name inside include_ctx0, so the result holds only until that vector changes.
    return {&ctx.include_file_name, ctx.include_line_crt};
}

// A report's text, each part cut at its first zero byte as the part would be printed
// alone, built in the run's report_line.
std::string &Report_Line() {
    std::string &line = g_report.report_line;
    line.clear();
    return line;
}

void Append_Location(std::string &line, Where at) {
    line.append("\tIn file:");
    if (at.file != nullptr) line.append(Up_To_Zero(*at.file));
    line.append(",line:[");
    Append_Dec(line, static_cast<std::int32_t>(at.line));
    line.append("] ");
}

struct Reporter_Way {
    std::string_view trace;
    bool silenced_by_option; // -no_errors
    bool shows_token;
    bool shows_location;
};

// Indexed by the value of Reporter, so the rows must follow its enumerators; the static_assert
// below checks their number, not their order.
constexpr Reporter_Way kWays[] = {
    {"+++Print Error", true, true, true},    // Located
    {"+++Print Error1", true, false, true},  // Statement
    {"+++Print Error0", false, true, false}, // Unlocated
    {"+++Print Error1", false, false, true}, // Fault
    {"+++Print Error0", false, true, false}, // Run_Fault
    {"+++Print Error0", false, true, false}, // Console_Fault
};
static_assert(std::size(kWays) == static_cast<std::size_t>(Reporter::Console_Fault) + 1);
} // namespace

std::string Report_Text(const Message_Row &m, std::string_view token) {
    std::string_view text = m.text;
    // "Can not open include file:" with the token "a.inc" becomes "Can not open include file
    // a.inc".
    if (!text.empty() && text.back() == ':') text.remove_suffix(1);
    std::string line(text);
    if (!token.empty()) line.append(" ").append(token);
    return line;
}

namespace {
// "FILE:LINE: error: TEXT TOKEN" for a report at a statement, "kex_asm: error: TEXT
// TOKEN" for one about the run.
std::string Gnu_Line(const Message_Row &m, std::string_view token, bool located, Where at) {
    std::string line;
    if (located && at.file != nullptr) {
        line.append(*at.file).append(":");
        Append_Dec(line, static_cast<std::int32_t>(at.line));
        line.append(": error: ");
    } else {
        line.append("kex_asm: error: ");
    }
    return line.append(Report_Text(m, token)).append("\n");
}

void Write_Gnu_Line(std::string line) {
    // The set takes the line over, so the stored copy is what gets written. A line already there
    // is not fresh: the same error met in both passes shows once.
    const auto [at, fresh] = g_report.gnu_lines_seen.insert(std::move(line));
    if (fresh) platform::Console_Error_Write(*at);
}
} // namespace

void Release_Held_Reports() {
    Report_Run_State &r = g_report;
    r.holding_reports = false;
    // Without the option the held lines are dropped: Report_Where has already sent those reports
    // the classic way.
    if (g_options.gnu_errors)
        for (std::string &line : r.held_gnu_lines)
            Write_Gnu_Line(std::move(line));
    r.held_gnu_lines.clear();
}

void Report_Missing_Include(std::string_view name) {
    Note_Context_Use();
    if (g_listing.on) Listing_Error("Can not open include file " + std::string(Up_To_Zero(name)));
    if (!g_options.gnu_errors) {
        Print_Text(sz_err_002);
        Print_Text(name);
        return;
    }
    // Gnu_Line reads only the text of this row. Msg_Id::Count is one past the end of by_id, so the
    // row must not be counted as a message.
    static constexpr Message_Row kMissing{Msg_Id::Count,
                                          "Can not open include file:", Reporter::Located, false};
    Write_Gnu_Line(Gnu_Line(kMissing, Up_To_Zero(name), true, Here()));
}

namespace {
void Report_Where(Msg_Id id, const std::uint8_t *token, std::uint32_t token_size, Where at) {
    Note_Context_Use();
    const Message_Row &m = Message(id);
    // Stands before the counting, so pass 2 neither traces nor counts such a message again.
    if (m.pass_1_only && g_location.pass_nr == 2) return;
    const Reporter_Way &way = kWays[static_cast<std::size_t>(m.reporter)];
    Trace_Msg(way.trace);
    // Counted before -no_errors is looked at: a silenced report still makes Exit_Code return 2
    // when nothing failed.
    ++g_report.status.errors;
    ++g_report.status.by_id[static_cast<std::size_t>(id)];
    if (way.silenced_by_option && g_options.flag_option_errors) return;
    const std::string_view token_text =
        way.shows_token && token_size != 0 ? Zero_Terminated(token, token_size) : "";
    // Pass 2 returns above for a pass-1-only message, so pass 1 must hand it to the listing
    // separately.
    if (g_listing.on)
        Listing_Error(Report_Text(m, token_text));
    else if (m.pass_1_only && g_location.pass_nr == 1 && !g_options.listing_file.empty())
        Listing_Pass1_Error(Report_Text(m, token_text));
    // A held report goes on to the classic output below; otherwise -gnu_errors replaces that
    // output and returns.
    if (g_report.holding_reports) {
        g_report.held_gnu_lines.push_back(Gnu_Line(m, token_text, way.shows_location, at));
    } else if (g_options.gnu_errors) {
        Write_Gnu_Line(Gnu_Line(m, token_text, way.shows_location, at));
        return;
    }
    // The run's own faults reach the console when "out.txt" should take them but is not open.
    const bool console = m.reporter == Reporter::Console_Fault ||
                         (m.reporter == Reporter::Run_Fault && g_report.flag_debug_file == 1 &&
                          g_report.file_handle_debug < 0);
    std::string &line = Report_Line();
    line.append(sz_err_000).append(m.text);
    if (way.shows_token && token_size != 0) line.append(token_text);
    if (way.shows_location) Append_Location(line, at);
    Print_Whole_To(line, console);
}
} // namespace

void Report(Msg_Id id, const std::uint8_t *token, std::uint32_t token_size) {
    Report_Where(id, token, token_size, Here());
}

void Report_At(Msg_Id id, std::string_view token, const std::string &file, std::uint32_t line) {
    // Only the address of `file` is passed on, and it is used within this call.
    Report_Where(id, reinterpret_cast<const std::uint8_t *>(token.data()),
                 static_cast<std::uint32_t>(token.size()), Where{&file, line});
}
