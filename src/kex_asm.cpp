#include "kex_asm.h"

#include <filesystem>
#include <new>

#include "assembler_state.h"
#include "cmd_line/cmd_line.h"
#include "encodings/output_image.h"
#include "labels/labels.h"
#include "listing.h"
#include "output/output_file.h"
#include "parser/lexer.h"
#include "parser/sections.h"
#include "parser/values.h"
#include "platform/platform.h"
#include "procedures/procedures.h"
#include "structures/structures.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"
#include "util/written_files.h"

namespace {
// With -h, the lines of the options beyond the classic ones follow the usage text.
void Show_Help_And_Wait(bool asked) {
    Print_Text(sz_msg_help);
    if (asked) Print_Text(Extension_Help());
    platform::Console_Read_Line(128);
}

// Every file the run writes at its end (the output, the dependency rule) goes the run's
// one way of writing files (util/written_files.h). An executable is created with mode
// 0777 less the umask. Returns false when nothing was written.
bool Write_File(const std::string &name, const void *data, std::size_t size,
                platform::File_Mode mode = platform::File_Mode::plain) {
    platform::Output_File out;
    if (!Open_Written_File(out, name, mode)) return false;
    out.Write(data, size);
    const bool wrote = !out.Failed();
    return Commit_Written_File(out) || !wrote;
}

bool Write_Output_File(const Output_Bytes &file) {
    return Write_File(g.run.opt.sz_filename_out, file.bytes, file.size,
                      file.executable ? platform::File_Mode::executable
                                      : platform::File_Mode::plain);
}

// A file name as make reads it in a rule.
void Append_Make_Name(std::string &rule, std::string_view name) {
    for (const char c : name) {
        if (c == '$')
            rule.push_back('$');
        else if (c == ' ' || c == '\t' || c == '#')
            rule.push_back('\\');
        rule.push_back(c);
    }
}

// "OUTPUT: INPUT INCLUDED...", then an empty rule for each included file, so that make
// does not stop when one of them has gone.
void Write_Deps_File() {
    const Run_State &r = g.run;
    std::string rule;
    Append_Make_Name(rule, r.opt.sz_filename_out);
    rule.append(":");
    for (const std::string &name : r.files_read) {
        rule.append(" ");
        Append_Make_Name(rule, name);
    }
    rule.append("\n");
    for (std::size_t i = 1; i < r.files_read.size(); ++i) {
        rule.append("\n");
        Append_Make_Name(rule, r.files_read[i]);
        rule.append(":\n");
    }
    Write_File(r.opt.deps_file, rule.data(), rule.size());
}

// The name of what was being read when memory ran out.
std::string Memory_Context() {
    const Pass_State &p = g.pass;
    if (p.include_level >= 0 && static_cast<std::size_t>(p.include_level) < p.include_ctx0.size())
        return p.include_ctx0[static_cast<std::size_t>(p.include_level)].include_file_name;
    return g.run.opt.sz_filename_in;
}
// Whether writing both names would write one file twice: the same path, or two hard
// links of one file (written in place). A symbolic link under a name is replaced, not
// followed, and a device (/dev/null) may well take both.
bool Same_Written_File(const std::string &a, const std::string &b) {
    platform::File_Id ia, ib;
    unsigned mode = 0;
    const platform::Target_Kind ka = platform::Files().Look(a, ia, mode);
    const platform::Target_Kind kb = platform::Files().Look(b, ib, mode);
    if (ka == platform::Target_Kind::device || kb == platform::Target_Kind::device) return false;
    if (std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal())
        return true;
    return ka == platform::Target_Kind::linked && kb == platform::Target_Kind::linked && ia == ib;
}

// The name of a file the run would write twice, in two roles (-trace=out.bin beside the
// output out.bin; -listing= and -deps= the same file), so that one replaced the other;
// empty when every name is its own.
std::string Name_Written_Twice(const Cmd_Options &opt) {
    const std::vector<Written_File> files = Files_Written(opt);
    for (std::size_t i = 0; i < files.size(); ++i)
        for (std::size_t j = i + 1; j < files.size(); ++j)
            if (!files[i].name.empty() && !files[j].name.empty() &&
                Same_Written_File(files[i].name, files[j].name))
                return files[j].name;
    return {};
}
} // namespace

void Begin_Assembly(Trace_To trace, const std::string &trace_file) {
    g.Reset();
    g.run.time_start = platform::Tick_Count();
    // The command line's texts hold no zero byte; a source that holds one says so.
    g.run.ods.Texts_Zero_Free(true);
    switch (trace) {
    case Trace_To::Held: g.run.ods.Hold(); break;
    case Trace_To::Discarded: g.run.ods.Open_Discard(); break;
    case Trace_To::File: g.run.ods.Open(trace_file.c_str()); break;
    }
}

void Parser_Main() {
    Run_State &r = g.run;
    Pass_State &p = g.pass;
    Clear_Hash_Labels();
    Clear_Hash_Procs();
    Clear_Hash_Structure();
    Clear_Hash_Stru_Members();
    Allocate_Output_Image();
    if (!r.lp_out_buff) {
        Report_Out_Of_Memory("output image");
        return;
    }
    if (r.flag_debug_file == 1 && !Open_Out_Txt(r.opt.sz_filename_in)) return;
    for (p.pass_nr = 1; p.pass_nr <= 2; ++p.pass_nr) {
        Start_Pass_Counters(r.opt.format);
        Start_Pass_Sections();
        p.token_seq = 0;
        p.label_owner.clear(); // no label owns local names yet
        p.proc_definition_nr = 0;
        p.image_full_reported = false;
        p.include_too_deep = false;
        p.placed = 0;
        p.stmt_open = false;
        if (!r.opt.quiet) {
            std::string header = "\r\n\r\nAssemble Pass:";
            Append_Dec(header, static_cast<std::int32_t>(p.pass_nr));
            Print_Text(header);
        }
        if (p.pass_nr == 2) Settle_Constants(); // every label has its address now
        r.Listing_State::on = p.pass_nr == 2 && !r.opt.listing_file.empty();
        Begin_Replay_Pass();
        if (Parse_File(r.opt.sz_filename_in) != 0) {
            r.status.Fail(Failure::Source);
            return;
        }
        if (r.status.Has(Failure::Memory)) return; // no second pass, no output
        End_Section_Pass(r.opt.format == Output_Format::elf);
        r.pass_end_out_crt[p.pass_nr] = p.out_crt;
        if (r.opt.flag_option_labels) Print_Labels();
        if (r.opt.flag_option_procs) Print_Procs();
        if (r.opt.flag_option_strucs) Print_Structures();
    }
    p.pass_nr = 2;
    r.Listing_State::on = false;
    if (!r.opt.listing_file.empty()) {
        const std::string listing = Format_Listing();
        Write_File(r.opt.listing_file, listing.data(), listing.size());
    }
    Check_Image_End();
    if (r.status.Has(Failure::Image) || r.status.Has(Failure::Source) ||
        r.status.Has(Failure::Memory)) {
        return; // like an output file that cannot be made: "out.txt" stays open
    }
    // An executable built from a source with errors must not be run by mistake (the
    // reports give the exit code).
    if (r.opt.format == Output_Format::elf && r.status.errors != 0) return;
    const Output_Bytes file = Finish_Output(r.opt.format);
    if (!file.ok) return;
    if (!Write_Output_File(file)) return;
    if (!r.opt.deps_file.empty() && !r.status.Has(Failure::Output)) Write_Deps_File();
    if (r.flag_debug_file == 1 && r.out_txt.Is_Open()) Close_Out_Txt();
}

int Start(const std::vector<std::string> &args, const Start_Options &options) {
    // The command line decides whether there is a banner and where the trace log goes,
    // and reading it is traced and may report: its records wait in memory, and its
    // console text (the reports) waits until the banner is out.
    // With -gnu_errors those reports are written in that form instead.
    Begin_Assembly(Trace_To::Held);
    Run_State &r = g.run;
    r.log_statements = options.log_statements;
    r.replay.allowed = options.replay;
    const Cmd_Options &opt = r.opt;
    std::string held;
    std::string *const sink = platform::Console_Capture(&held);
    r.holding_reports = true;
    Parse_Cmd_Line(args);
    platform::Console_Capture(sink);
    if (opt.gnu_errors) held.clear();
    Release_Held_Reports();
    const std::string twice = opt.flag_filename_in ? Name_Written_Twice(opt) : std::string();
    if (!opt.trace || !twice.empty())
        r.ods.Off();
    else if (options.trace_to_file)
        r.ods.Open(opt.trace_file.c_str());
    else
        r.ods.Open_Discard();
    if (!opt.quiet) Print_Console(sz_banner); // the console's, even with -out_text
    Print_Console(held);
    if (opt.flag_option_help) {
        Show_Help_And_Wait(true);
        End_App();
        return 0; // the help was asked for, whatever else the command line held
    }
    if (!opt.quiet) {
        Print_Text("\r\n");
        Print_Text(opt.sz_filename_in);
    }
    if (!twice.empty()) { // nothing is written, every file of that name stays as it was
        r.status.Fail(Failure::Output);
        Report(Msg_Id::Cannot_Create_File, twice);
        return End_App();
    }
    if (opt.flag_filename_in) {
        try {
            Parser_Main();
        } catch (const Out_Of_Memory &e) {
            // The run ends here; what the console has shown is kept, nothing is written.
            Report_Out_Of_Memory(e.table);
        } catch (const std::bad_alloc &) {
            Report_Out_Of_Memory(Memory_Context());
        }
        return End_App();
    }
    // A failed run is said on the console even with -out_text ("out.txt" is not open yet).
    if (opt.gnu_errors)
        platform::Console_Error_Write("kex_asm: error: NO input filename specified\n");
    else
        Print_Console(sz_no_filename_in);
    Show_Help_And_Wait(false);
    r.status.Fail(Failure::Source);
    return End_App();
}

int End_App() {
    Run_State &r = g.run;
    r.time_end = platform::Tick_Count();
    if (!r.opt.quiet) Print_Timing();
    if (r.out_txt.Is_Open()) Close_Out_Txt(); // still open after an early return
    Check_Trace_Log_At_End();
    r.ods.Close();
    platform::Console_Flush();
    return r.status.Exit_Code();
}

void Print_Timing() {
    const Run_State &r = g.run;
    std::string report = "---------------------\r\ntime_start:";
    Append_Dec(report, static_cast<std::int32_t>(r.time_start));
    report.append("\r\ntime_end  :");
    Append_Dec(report, static_cast<std::int32_t>(r.time_end));
    report.append("\r\nduration  :");
    Append_Dec(report, static_cast<std::int32_t>(r.time_end - r.time_start));
    report.append("ms\r\n---------------------\r\n");
    Print_Text(report);
}
