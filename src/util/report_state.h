// What the message channel and the reporters need of the assembler state: the channel
// ("out.txt" or the console), the trace log, the count of reports and the location of
// the statement in hand. The assembler state holds these parts; this room reaches them
// through g_report and g_location.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "util/trace_log.h"

struct INCLUDE_CTX {
    std::string include_file_name;
    std::uint32_t include_line_crt = 0;
};

// Lives as long as the run.
struct Report_Run_State {
    std::uint32_t flag_debug_file = 0;    // -out_text: messages go to "out.txt"
    std::uint32_t flag_option_errors = 0; // -no_errors: located reports are silenced
    Trace_Log ods;                        // "ods.txt"
    int file_handle_debug = -1;           // "out.txt"
    std::string debug_buffer;             // buffered text for "out.txt"
    bool debug_write_failed = false;
    // Reports made (silenced ones included): an observable for tests and the fuzzer.
    std::uint32_t error_count = 0;
};

// Lives as long as a pass: the include nesting, the innermost file last.
struct Report_Pass_State {
    std::int32_t include_level = -1;
    std::vector<INCLUDE_CTX> include_ctx0;
};

extern Report_Run_State &g_report;
extern Report_Pass_State &g_location;
