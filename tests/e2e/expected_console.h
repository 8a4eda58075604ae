// Builds the console text of a whole run from its parts, so that a test can state only
// the reports and listings it is about (runs with KEX_ASM_TICK=0).
#pragma once
#include <string>
#include <vector>

namespace expect {

inline const std::string kBanner = "\r\nKEX Assembler v0.03\r\n===================";
inline const std::string kTiming = "---------------------\r\ntime_start:0\r\ntime_end  :0\r\n"
                                   "duration  :0ms\r\n---------------------\r\n";
// Both passes over a source that reports nothing.
inline const std::string kTwoPasses =
    "\r\n\r\nAssemble Pass:1\r\n[Parse Finished]\r\n\r\n\r\nAssemble Pass:2\r\n[Parse "
    "Finished]\r\n";

// One statement error: message, token text, location.
inline std::string Error(const std::string &msg, const std::string &token, const std::string &file,
                         int line) {
    return "\r\nError:" + msg + token + "\tIn file:" + file + ",line:[" + std::to_string(line) +
           "] ";
}

// A run over `file`: the reports of each pass and what follows "[Parse Finished]"
// (the listings), then the timing report.
inline std::string Console(const std::string &file, const std::string &pass1,
                           const std::string &pass2, const std::string &after_pass1 = "",
                           const std::string &after_pass2 = "", const std::string &tail = "") {
    return kBanner + "\r\n" + file + "\r\n\r\nAssemble Pass:1" + pass1 +
           "\r\n[Parse Finished]\r\n" + after_pass1 + "\r\n\r\nAssemble Pass:2" + pass2 +
           "\r\n[Parse Finished]\r\n" + after_pass2 + tail + kTiming;
}

// The same reports in both passes.
inline std::string Run_Same(const std::string &file, const std::string &reports) {
    return Console(file, reports, reports);
}

// The label listing for records given as "[i]name\tAddr:a\tNext:n" lines.
inline std::string Label_Listing(const std::vector<std::string> &lines) {
    std::string text = "\r\nPrinting Labels:\r\n----------------------------------";
    for (const auto &l : lines)
        text += "\r\n" + l;
    return text + "\r\n----------------------------------\r\n";
}

inline std::string Proc_Listing(const std::string &lines) {
    return "\r\nPrinting PROCs:\r\n-----------------------------" + lines +
           "\r\n-----------------------------\r\n";
}

inline std::string Stru_Listing(const std::string &lines) {
    return "\r\nPrinting STRUCT's:\r\n-----------------------------" + lines +
           "\r\n-----------------------------\r\n";
}

} // namespace expect
