#include "util/print.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "util/messages.h"
#include "util/text.h"

void Print_Text(std::string_view lp_string) {
    const void *z = std::memchr(lp_string.data(), 0, lp_string.size());
    if (z != nullptr)
        lp_string = lp_string.substr(0, static_cast<const char *>(z) - lp_string.data());
    if (lp_string.empty()) return;
    if (g_report.flag_debug_file == 0) {
        platform::Console_Write(lp_string);
        return;
    }
    if (g_report.file_handle_debug < 0) return; // redirected while "out.txt" is not open
    g_report.debug_buffer.append(lp_string);
    if (g_report.debug_buffer.size() >= (1u << 16)) Flush_Debug_File();
}

void Flush_Debug_File() {
    if (g_report.debug_buffer.empty()) return;
    if (!platform::File_Write(g_report.file_handle_debug, g_report.debug_buffer.data(),
                              g_report.debug_buffer.size()))
        g_report.debug_write_failed = true;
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

void Print_Token(const std::uint8_t *lp_token, std::uint32_t token_size) {
    if (token_size != 0) Print_Text(Zero_Terminated(lp_token, token_size));
}
} // namespace

void Print_Error(const char *lp_sz_msg, const std::uint8_t *lp_token, std::uint32_t token_size) {
    Trace_Msg("+++Print Error");
    ++g_report.error_count;
    if (g_report.flag_option_errors == 1) return;
    Print_Text(sz_err_000);
    Print_Text(lp_sz_msg);
    Print_Token(lp_token, token_size);
    Print_Location();
}

void Print_Error1(const char *lp_sz_msg) {
    Trace_Msg("+++Print Error1");
    ++g_report.error_count;
    if (g_report.flag_option_errors == 1) return;
    Print_Text(sz_err_000);
    Print_Text(lp_sz_msg);
    Print_Location();
}

void Print_Error0(const char *lp_sz_msg, const std::uint8_t *lp_token, std::uint32_t token_size) {
    Trace_Msg("+++Print Error0");
    ++g_report.error_count;
    Print_Text(sz_err_000);
    Print_Text(lp_sz_msg);
    Print_Token(lp_token, token_size);
}

void Print_Fault(const char *lp_sz_msg) {
    Trace_Msg("+++Print Error1");
    ++g_report.error_count;
    Print_Text(sz_err_000);
    Print_Text(lp_sz_msg);
    Print_Location();
}
