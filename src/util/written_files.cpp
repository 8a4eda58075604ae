/*
 * Keeps a run from overwriting its own sources: the identities of the files it has read collect in
 * g_report.files_read_ids, and the names it writes to are compared with that list. Opening looks
 * at the name before touching it, and committing looks again, since the name may lead elsewhere by
 * then. Note_File_Read covers the opposite order, dropping a log that is already open when it
 * proves to be a source. Refusals and failures are recorded in g_report.status and told through
 * Report.
 */
#include "util/written_files.h"

#include <algorithm>

#include "util/print.h"
#include "util/report_state.h"

void Report_Out_Of_Memory(const std::string &what) {
    g_report.status.Fail(Failure::Memory);
    Report(Msg_Id::Out_Of_Memory, what);
}

bool Is_Source_File(const platform::File_Id &id) {
    // An id that is not known never matches, so a name that leads to no existing file does not
    // count as a source.
    const auto &read = g_report.files_read_ids;
    return id.known && std::find(read.begin(), read.end(), id) != read.end();
}

namespace {
void Drop_Out_Txt() {
    Report_Run_State &r = g_report;
    const std::string name = r.out_txt.Name();
    // The messages it holds and has not written yet come to the console, ahead of the rest.
    std::string held;
    // Taken out before the file is abandoned, and printed only after flag_debug_file is 0, so the
    // held text precedes the refusal on the console.
    held.swap(r.debug_buffer);
    r.out_txt.Abandon();
    r.file_handle_debug = -1;
    r.status.Clear(Failure::Message_File);
    r.status.Fail(Failure::Output);
    r.flag_debug_file = 0; // the rest of the run's messages go to the console
    Print_Console(held);
    Report(Msg_Id::Refused_File, name);
}

void Drop_Trace_Log() {
    Report_Run_State &r = g_report;
    r.ods.Refuse();
    r.status.Fail(Failure::Output);
    Report(Msg_Id::Refused_File, r.ods.File().Name());
}
} // namespace

void Note_File_Read(const platform::File_Id &id) {
    Report_Run_State &r = g_report;
    if (!Is_Source_File(id)) r.files_read_ids.push_back(id);
    // The Refused() test keeps a second read of the same file from reporting the trace log again.
    if (!r.ods.Refused() && r.ods.File().Is(id)) Drop_Trace_Log();
    if (r.out_txt.Is(id)) Drop_Out_Txt();
}

bool Open_Written_File(platform::Output_File &file, const std::string &name,
                       platform::File_Mode new_mode) {
    platform::File_Id id;
    unsigned mode = 0;
    platform::Files().Look(name, id, mode);
    // The order matters: Open is reached only when the name is no source. An empty name also
    // returns false, but sets no failure and reports nothing.
    if (name.empty() || Is_Source_File(id) || !file.Open(name, new_mode)) {
        Trace_Msg("ERROR creating output file");
        if (!name.empty()) {
            g_report.status.Fail(Failure::Output);
            Report(Msg_Id::Cannot_Create_File, name);
        }
        return false;
    }
    return true;
}

bool Commit_Written_File(platform::Output_File &file) {
    const std::string name = file.Name();
    const bool source = Is_Source_File(file.Target_Now());
    if (source) file.Abandon();
    // Read before Commit, so a failure of Commit itself is told as "cannot create" and an earlier
    // write failure as "cannot write".
    const bool wrote = !file.Failed();
    if (!source && file.Commit()) return true;
    g_report.status.Fail(Failure::Output);
    Report(wrote ? Msg_Id::Cannot_Create_File : Msg_Id::Cannot_Write_File, name);
    return false;
}

bool Open_Out_Txt(const std::string &input) {
    Report_Run_State &r = g_report;
    platform::File_Id in, txt;
    unsigned mode = 0;
    platform::Files().Look(input, in, mode);
    platform::Files().Look("out.txt", txt, mode);
    if (in == txt) {
        // Not written; the run goes on with its messages on the console.
        Trace_Msg("ERROR creating output file");
        r.flag_debug_file = 0;
        r.status.Fail(Failure::Output);
        Report(Msg_Id::Refused_File, "out.txt");
        return true;
    }
    if (!Open_Written_File(r.out_txt, "out.txt")) return false;
    r.file_handle_debug = r.out_txt.Fd();
    return true;
}

void Close_Out_Txt() {
    Report_Run_State &r = g_report;
    // Flushed while file_handle_debug still names the open file; only then is the handle reset.
    Flush_Debug_File();
    r.file_handle_debug = -1;
    if (r.status.Has(Failure::Message_File)) {
        r.status.Clear(Failure::Message_File);
        r.out_txt.Note_Write_Failure();
    }
    Commit_Written_File(r.out_txt);
}

void Check_Trace_Log_At_End() {
    Report_Run_State &r = g_report;
    if (!r.ods.Refused() && r.ods.File().Is_Open() && Is_Source_File(r.ods.File().Target_Now()))
        Drop_Trace_Log();
}
