// The message channel (console or "out.txt"), the trace log shortcuts and the three
// error reporters.
#pragma once
#include <cstdint>
#include <string_view>

#include "util/report_state.h"

// Writes a zero-terminated text (it ends at its first zero byte) to the message channel.
void Print_Text(std::string_view lp_string);
void Flush_Debug_File();

// Reporters: with token text and location; with location only; with token text only
// (the last one ignores -no_errors).
void Print_Error(const char *lp_sz_msg, const std::uint8_t *lp_token, std::uint32_t token_size);
void Print_Error1(const char *lp_sz_msg);
void Print_Error0(const char *lp_sz_msg, const std::uint8_t *lp_token, std::uint32_t token_size);
inline void Print_Error0(const char *msg, std::string_view text) {
    Print_Error0(msg, reinterpret_cast<const std::uint8_t *>(text.data()),
                 static_cast<std::uint32_t>(text.size()));
}
// A fault of the run itself, shown with the location but never silenced.
void Print_Fault(const char *lp_sz_msg);

// Trace records.
inline void Trace_Msg(std::string_view text) {
    g_report.ods.Msg(text);
}
inline void Trace_Inline(std::string_view text) {
    g_report.ods.Inline(text);
}
inline void Trace_Text(const std::uint8_t *p, std::uint32_t n) {
    g_report.ods.Text(p, n);
}
inline void Trace_Text(std::string_view s) {
    g_report.ods.Text(reinterpret_cast<const std::uint8_t *>(s.data()),
                      static_cast<std::uint32_t>(s.size()));
}
inline void Trace_Dec(std::uint32_t v) {
    g_report.ods.Dec(static_cast<std::int32_t>(v));
}
inline void Trace_Hex(std::uint32_t v) {
    g_report.ods.Hex(v);
}
