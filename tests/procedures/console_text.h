// The console text of a whole run built from its parts, for the procedure and
// structure tests: banner, file name, the reports of each pass, the listings printed
// after each pass, and the timing report of a run with KEX_ASM_TICK=0.
#pragma once
#include <string>

namespace proc_expect {

inline const std::string kBanner = "\r\nKEX Assembler v0.03\r\n===================";
inline const std::string kTiming = "---------------------\r\ntime_start:0\r\ntime_end  :0\r\n"
                                   "duration  :0ms\r\n---------------------\r\n";

// One statement error: message, token text, location.
inline std::string Error(const std::string &msg, const std::string &token, const std::string &file,
                         int line) {
    return "\r\nError:" + msg + token + "\tIn file:" + file + ",line:[" + std::to_string(line) +
           "] ";
}

inline std::string Run(const std::string &file, const std::string &pass1, const std::string &pass2,
                       const std::string &after_pass1 = "", const std::string &after_pass2 = "") {
    return kBanner + "\r\n" + file + "\r\n\r\nAssemble Pass:1" + pass1 +
           "\r\n[Parse Finished]\r\n" + after_pass1 + "\r\n\r\nAssemble Pass:2" + pass2 +
           "\r\n[Parse Finished]\r\n" + after_pass2 + kTiming;
}

inline std::string Run_Same(const std::string &file, const std::string &reports) {
    return Run(file, reports, reports);
}

inline std::string Proc_Listing(const std::string &lines) {
    return "\r\nPrinting PROCs:\r\n-----------------------------" + lines +
           "\r\n-----------------------------\r\n";
}
inline std::string Stru_Listing(const std::string &lines) {
    return "\r\nPrinting STRUCT's:\r\n-----------------------------" + lines +
           "\r\n-----------------------------\r\n";
}

} // namespace proc_expect
