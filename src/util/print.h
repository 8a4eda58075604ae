// The message channel (console or "out.txt"), the trace log shortcuts and the reporter.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "util/messages.h"
#include "util/report_state.h"

// Writes a zero-terminated text (it ends at its first zero byte) to the message channel.
void Print_Text(std::string_view lp_string);
void Flush_Debug_File();

// Reports a message with the text of the token it is about (a token of length 0 shows
// nothing); its row in kMessages gives the text and how it is reported.
void Report(Msg_Id id, const std::uint8_t *token, std::uint32_t token_size);
inline void Report(Msg_Id id, std::string_view text = {}) {
    Report(id, reinterpret_cast<const std::uint8_t *>(text.data()),
           static_cast<std::uint32_t>(text.size()));
}
// "TEXT TOKEN": the message without its trailing colon, then the token after a blank.
// As Report, at a given source location instead of the statement in hand (a directive
// whose effect shows at a later statement).
void Report_At(Msg_Id id, std::string_view token, const std::string &file, std::uint32_t line);
std::string Report_Text(const Message_Row &m, std::string_view token);
// An include (or the input) that cannot be opened: "\r\nCan not open include file:" and
// the name, or with -gnu_errors a report of the including line.
void Report_Missing_Include(std::string_view name);
// The end of the command line: with -gnu_errors, the lines of the reports it made are
// written now.
void Release_Held_Reports();
// Writes a zero-terminated text to the console, wherever the messages go.
void Print_Console(std::string_view lp_string);

// Trace records.
inline bool Tracing() {
    return g_report.ods.Recording();
}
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
