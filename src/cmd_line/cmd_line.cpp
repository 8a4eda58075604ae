#include "cmd_line/cmd_line.h"

#include <string_view>

#include "assembler_state.h"
#include "parser/keywords.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"

namespace {
struct Cmd_Entry {
    std::string_view name;
    void (*handler)();
};

constexpr Cmd_Entry cmd_list[] = {
    {"show_labels", On_Cmd_Show_Labels},
    {"show_procs", On_Cmd_Show_Procs},
    {"show_strucs", On_Cmd_Show_Strucs},
    {"show_files", On_Cmd_View_Files},
    {"no_errors", On_Cmd_No_Errors},
    {"out_text", On_Cmd_Out_Text},
    {"help", On_Cmd_Help},
};

const std::uint8_t *Bytes(std::string_view s) {
    return reinterpret_cast<const std::uint8_t *>(s.data());
}

// Is the text after a leading '/' an option (an option name or "h")? Only then is a
// '/' token an option; otherwise it is a path such as /tmp/a.asm.
bool Slash_Is_Option(const std::uint8_t *name, std::uint32_t size) {
    if (size == 1 && name[0] == 'h') return true;
    for (const Cmd_Entry &e : cmd_list) {
        if (e.name.size() == size && Str_Cmp_Nz_Token(name, size, Bytes(e.name), size) == 1)
            return true;
    }
    return false;
}
} // namespace

std::uint32_t Parse_Cmd_Line(const std::vector<std::string> &lpsz_cmd_line) {
    Run_State &r = g.run;
    Trace_Msg("+++Parse Comand Line:");
    r.main_lp_cmd_line.clear();
    for (std::size_t i = 0; i < lpsz_cmd_line.size(); ++i) {
        if (i != 0) r.main_lp_cmd_line.push_back(' ');
        r.main_lp_cmd_line.append(lpsz_cmd_line[i]);
    }
    Trace_Text(r.main_lp_cmd_line);
    r.p1_parse_status = CMD_STATUS_IDLE;
    r.p1_parse_mode = CMD_MODE_FILENAME;
    for (std::size_t i = 0; i < lpsz_cmd_line.size(); ++i) {
        const std::string &arg = lpsz_cmd_line[i];
        const std::uint8_t *start = Bytes(arg);
        auto size = static_cast<std::uint32_t>(arg.size());
        r.p1_parse_status = CMD_STATUS_TOKEN;
        // The first argument is the program's name, whatever it begins with (the caller
        // chooses it; a login-style "-name" is no option).
        if (i != 0 && size != 0 &&
            (arg[0] == '-' || (arg[0] == '/' && Slash_Is_Option(start + 1, size - 1))))
            r.p1_parse_mode = CMD_MODE_OPTION;
        On_Have_Token_Cmd(start, size);
        r.p1_parse_status = CMD_STATUS_IDLE;
    }
    Trace_Text(r.sz_filename_in);
    Trace_Msg("---Parse Comand Line:");
    return 0;
}

void On_Have_Token_Cmd(const std::uint8_t *token_start, std::uint32_t token_size) {
    Run_State &r = g.run;
    Trace_Msg("+++On Have Token Cmd");
    Trace_Text(token_start, token_size);
    if (r.p1_parse_mode == CMD_MODE_FILENAME) {
        Trace_Msg("Is filename");
        std::string name(Zero_Terminated(token_start, token_size));
        switch (r.cmd_line_file_crt) {
        case 0: r.sz_filename_myself = name; break;
        case 1:
            r.sz_filename_in = name;
            r.flag_filename_in = 1;
            break;
        case 2: r.sz_filename_out = name; break;
        default: break; // further names have no effect
        }
        if (r.cmd_line_file_crt < 3) ++r.cmd_line_file_crt;
        return;
    }
    Trace_Msg("Is option");
    bool known;
    if (token_size == 2)
        known = token_start[1] == 'h' ? (r.flag_option_help = 1, true) : false;
    else
        known = token_size > 0 && Check_Cmd_Token(token_start + 1, token_size - 1) == 0;
    if (!known) Report(Msg_Id::Unknown_Option, token_start, token_size);
    r.p1_parse_mode = CMD_MODE_FILENAME;
}

std::int32_t Check_Cmd_Token(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++Check Cmd Token:");
    Trace_Text(token_start, token_size);
    Trace_Dec(token_size);
    for (const Cmd_Entry &e : cmd_list) {
        if (e.name.size() == token_size &&
            Str_Cmp_Nz_Token(token_start, token_size, Bytes(e.name), token_size) == 1) {
            Trace_Msg("CmdLine Token Match OK");
            e.handler();
            return 0;
        }
    }
    Trace_Msg("NO Match Cmd");
    return -1;
}

void On_Cmd_Show_Labels() {
    Trace_Msg("+++On Cmd Show Labels");
    g.run.flag_option_labels = 1;
}
void On_Cmd_Show_Procs() {
    Trace_Msg("+++On Cmd Show Procs");
    g.run.flag_option_procs = 1;
}
void On_Cmd_Show_Strucs() {
    Trace_Msg("+++On Cmd Show Strucs");
    g.run.flag_option_strucs = 1;
}
void On_Cmd_View_Files() {
    Trace_Msg("+++On Cmd View files");
    g.run.flag_option_files = 1;
}
void On_Cmd_No_Errors() {
    Trace_Msg("+++On Cmd No Errors");
    g.run.flag_option_errors = 1;
}
void On_Cmd_Out_Text() {
    Trace_Msg("+++On Cmd Out Text");
    g.run.flag_debug_file = 1;
}
void On_Cmd_Help() {
    Trace_Msg("+++On Cmd Help");
    g.run.flag_option_help = 1;
}
