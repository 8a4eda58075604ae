// What the message channel and the reporters need of the assembler state: the channel
// ("out.txt" or the console), the trace log, the count of reports and the location of
// the statement in hand. The assembler state holds these parts; this room reaches them
// through g_report and g_location.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/output_file.h"
#include "util/messages.h"
#include "util/trace_log.h"

struct INCLUDE_CTX {
    std::string include_file_name;
    std::uint32_t include_line_crt = 0;
};

// What went wrong with the run itself (not with the source), and the reports made.
// Each failure is remembered until the end of the run; the exit code follows from them.
enum class Failure : std::uint8_t {
    Source = 1,       // no input file named, or a source file not opened or not read whole
    Image = 2,        // the image could not be made, or a byte fell outside it
    Output = 4,       // an output file or "out.txt" could not be created or written
    Message_File = 8, // a write to "out.txt" failed; reported when it is closed
    Memory = 16,      // an allocation failed
};

struct Run_Status {
    std::uint8_t failures = 0; // Failure bits
    // Reports made (silenced ones included): an observable for tests and the fuzzer;
    // and how many of each message (by its id).
    std::uint32_t errors = 0;
    std::uint32_t by_id[static_cast<std::size_t>(Msg_Id::Count)] = {};
    std::uint32_t By_Id(Msg_Id id) const { return by_id[static_cast<std::size_t>(id)]; }

    void Fail(Failure f) { failures |= static_cast<std::uint8_t>(f); }
    void Clear(Failure f) { failures &= static_cast<std::uint8_t>(~static_cast<unsigned>(f)); }
    bool Has(Failure f) const { return (failures & static_cast<std::uint8_t>(f)) != 0; }
    bool Failed() const { return failures != 0; }
    // 1 when the run could not do what was asked; else 2 when anything was reported (the
    // output was written, or the check ran), 0 when nothing was.
    int Exit_Code() const { return Failed() ? 1 : errors != 0 ? 2 : 0; }
};

// Lives as long as the run.
struct Report_Run_State {
    std::uint32_t flag_debug_file = 0; // -out_text: messages go to "out.txt"
    Trace_Log ods;                     // "ods.txt"
    platform::Output_File out_txt;     // "out.txt" while it is written
    int file_handle_debug = -1;        // its descriptor (-1: not open)
    std::string debug_buffer;          // buffered text for "out.txt"
    Run_Status status;
    // -gnu_errors: the lines written so far (each is written once per run). While the
    // command line is read, a report's line waits here until the run knows whether it
    // is wanted (the report itself goes its classic way meanwhile).
    std::unordered_set<std::string> gnu_lines_seen;
    bool holding_reports = false;
    std::vector<std::string> held_gnu_lines;
    // The files the run has read, each once (util/written_files.h).
    std::vector<platform::File_Id> files_read_ids;
    // A report's line while it is built (util/print.cpp): one text for the run, so that
    // a report costs no allocation.
    std::string report_line;
};

// Lives as long as a pass: its number and the include nesting, the innermost file last.
struct Report_Pass_State {
    std::uint32_t pass_nr = 0;
    std::int32_t include_level = -1;
    std::vector<INCLUDE_CTX> include_ctx0;
    // Counts what made a statement depend on more than its own text and the counters
    // where it stands: a name looked up or defined, a report, a file entered, a choice
    // that only one pass makes. A line during which it did not move assembles alike in
    // both passes (parser/replay.h).
    std::uint64_t context_uses = 0;
};

extern Report_Run_State &g_report;
extern Report_Pass_State &g_location;

// The statement in hand depends on more than its text and the counters.
inline void Note_Context_Use() {
    ++g_location.context_uses;
}
