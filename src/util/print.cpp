#include "util/print.h"

#include <cstring>
#include <iterator>
#include <string>

#include "platform/platform.h"
#include "util/messages.h"
#include "util/options.h"
#include "util/text.h"

namespace {
std::string_view Up_To_Zero(std::string_view text) {
    const void *z = std::memchr(text.data(), 0, text.size());
    if (z != nullptr) text = text.substr(0, static_cast<const char *>(z) - text.data());
    return text;
}

// The message channel, or the console for a report that must not be lost.
void Print_To(std::string_view text, bool console) {
    if (console)
        Print_Console(text);
    else
        Print_Text(text);
}
} // namespace

void Print_Text(std::string_view lp_string) {
    lp_string = Up_To_Zero(lp_string);
    if (lp_string.empty()) return;
    if (g_report.flag_debug_file == 0) {
        platform::Console_Write(lp_string);
        return;
    }
    if (g_report.file_handle_debug < 0) return; // redirected while "out.txt" is not open
    g_report.debug_buffer.append(lp_string);
    if (g_report.debug_buffer.size() >= (1u << 16)) Flush_Debug_File();
}

void Print_Console(std::string_view lp_string) {
    lp_string = Up_To_Zero(lp_string);
    if (!lp_string.empty()) platform::Console_Write(lp_string);
}

void Flush_Debug_File() {
    if (g_report.debug_buffer.empty()) return;
    if (!platform::File_Write(g_report.file_handle_debug, g_report.debug_buffer.data(),
                              g_report.debug_buffer.size()))
        g_report.status.Fail(Failure::Message_File);
    g_report.debug_buffer.clear();
}

namespace {
void Print_Location() {
    std::string line = "\tIn file:";
    const Report_Pass_State &p = g_location;
    if (p.include_level >= 0 && static_cast<std::size_t>(p.include_level) < p.include_ctx0.size()) {
        const INCLUDE_CTX &ctx = p.include_ctx0[static_cast<std::size_t>(p.include_level)];
        line.append(ctx.include_file_name);
        line.append(",line:[");
        Append_Dec(line, static_cast<std::int32_t>(ctx.include_line_crt));
    } else {
        line.append(",line:[0");
    }
    line.append("] ");
    Print_Text(line);
}

struct Reporter_Way {
    std::string_view trace;
    bool silenced_by_option; // -no_errors
    bool shows_token;
    bool shows_location;
};

constexpr Reporter_Way kWays[] = {
    {"+++Print Error", true, true, true},    // Located
    {"+++Print Error1", true, false, true},  // Statement
    {"+++Print Error0", false, true, false}, // Unlocated
    {"+++Print Error1", false, false, true}, // Fault
    {"+++Print Error0", false, true, false}, // Run_Fault
};
static_assert(std::size(kWays) == static_cast<std::size_t>(Reporter::Run_Fault) + 1);
} // namespace

void Report(Msg_Id id, const std::uint8_t *token, std::uint32_t token_size) {
    const Message_Row &m = Message(id);
    if (m.pass_1_only && g_location.pass_nr == 2) return;
    const Reporter_Way &way = kWays[static_cast<std::size_t>(m.reporter)];
    Trace_Msg(way.trace);
    ++g_report.status.errors;
    if (way.silenced_by_option && g_options.flag_option_errors) return;
    // The run's own faults reach the console when "out.txt" should take them but is not open.
    const bool console = m.reporter == Reporter::Run_Fault && g_report.flag_debug_file == 1 &&
                         g_report.file_handle_debug < 0;
    Print_To(sz_err_000, console);
    Print_To(m.text, console);
    if (way.shows_token && token_size != 0) Print_To(Zero_Terminated(token, token_size), console);
    if (way.shows_location) Print_Location();
}
