#include "cmd_line/cmd_line.h"

#include <cstring>
#include <string_view>

#include "assembler_state.h"
#include "parser/keywords.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"

namespace {
// A switch is matched by its whole name; an option with a value by its name followed
// by '=' and the value (the name's case does not matter, the value's does). A value
// handler returns false for a value it does not take: the option is then unknown.
struct Cmd_Entry {
    std::string_view name;
    void (*handler)();                       // a switch
    bool (*value_handler)(std::string_view); // an option with a value
    std::string_view help;                   // the -h line (the classic options: none)
    std::string_view value_name;             // shown after '=' in that line
};

bool On_Cmd_Trace(std::string_view file);
bool On_Cmd_Listing(std::string_view file) {
    if (file.empty()) return false;
    g.run.opt.listing_file = file;
    return true;
}
bool On_Cmd_Deps(std::string_view file) {
    if (file.empty()) return false;
    g.run.opt.deps_file = file;
    return true;
}
bool On_Cmd_Include_Path(std::string_view dir) {
    if (dir.empty()) return false;
    g.run.opt.include_paths.emplace_back(dir);
    return true;
}
bool On_Cmd_Format(std::string_view value) {
    if (value == "bin")
        g.run.opt.format = Output_Format::bin;
    else if (value == "elf")
        g.run.opt.format = Output_Format::elf;
    else
        return false;
    return true;
}
void On_Cmd_No_Trace() {
    g.run.opt.trace = false;
}
void On_Cmd_Gnu_Errors() {
    g.run.opt.gnu_errors = true;
}
void On_Cmd_Quiet() {
    g.run.opt.quiet = true;
}

// The classic options first, in their order; then the extensions, which write no
// trace records of their own (a run's trace log is the same with or without them).
constexpr std::size_t kClassicEntries = 7;
constexpr Cmd_Entry cmd_list[] = {
    {"show_labels", On_Cmd_Show_Labels, nullptr, {}, {}},
    {"show_procs", On_Cmd_Show_Procs, nullptr, {}, {}},
    {"show_strucs", On_Cmd_Show_Strucs, nullptr, {}, {}},
    {"show_files", On_Cmd_View_Files, nullptr, {}, {}},
    {"no_errors", On_Cmd_No_Errors, nullptr, {}, {}},
    {"out_text", On_Cmd_Out_Text, nullptr, {}, {}},
    {"help", On_Cmd_Help, nullptr, {}, {}},
    {"no_trace", On_Cmd_No_Trace, nullptr, "write no trace log", {}},
    {"trace", nullptr, On_Cmd_Trace, "write the trace log to FILE", "FILE"},
    {"listing", nullptr, On_Cmd_Listing, "write a listing of pass 2 to FILE", "FILE"},
    {"include_path", nullptr, On_Cmd_Include_Path, "look for include files in DIR too", "DIR"},
    {"gnu_errors", On_Cmd_Gnu_Errors, nullptr, "reports as FILE:LINE: error: on stderr", {}},
    {"deps", nullptr, On_Cmd_Deps, "write a make rule of the files read", "FILE"},
    {"quiet", On_Cmd_Quiet, nullptr, "no banner, pass lines or timing", {}},
    {"format", nullptr, On_Cmd_Format, "bin: the flat image; elf: a Linux executable", "bin|elf"},
};

bool Name_Is(const Cmd_Entry &e, const std::uint8_t *name, std::uint32_t size) {
    return e.name.size() == size && Str_Cmp_Nz_Token(name, size, Bytes(e.name), size) == 1;
}

// The entry an option names (the text after its '-' or '/'), or null. For an option
// with a value, `value` receives the text after the '='.
const Cmd_Entry *Find_Entry(const std::uint8_t *text, std::uint32_t size, std::string_view &value) {
    const auto *eq = static_cast<const std::uint8_t *>(std::memchr(text, '=', size));
    const auto name_size = eq ? static_cast<std::uint32_t>(eq - text) : size;
    for (const Cmd_Entry &e : cmd_list) {
        if (!Name_Is(e, text, name_size) || (eq != nullptr) != (e.value_handler != nullptr))
            continue;
        if (eq) value = {reinterpret_cast<const char *>(eq + 1), size - name_size - 1};
        return &e;
    }
    return nullptr;
}

bool Is_Extension(const Cmd_Entry &e) {
    return &e >= cmd_list + kClassicEntries;
}

// Is the text after a leading '/' an option (an option name or "h")? Only then is a
// '/' token an option; otherwise it is a path such as /tmp/a.asm.
bool Slash_Is_Option(const std::uint8_t *name, std::uint32_t size) {
    if (size == 1 && name[0] == 'h') return true;
    std::string_view value;
    return Find_Entry(name, size, value) != nullptr;
}

// A token that names an extension option is taken without trace records. Returns
// false for any other token.
bool Take_Extension(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (token_size < 2) return false;
    std::string_view value;
    const Cmd_Entry *e = Find_Entry(token_start + 1, token_size - 1, value);
    if (e == nullptr || !Is_Extension(*e)) return false;
    const bool taken = e->value_handler ? e->value_handler(value) : (e->handler(), true);
    if (!taken) Report(Msg_Id::Unknown_Option, token_start, token_size);
    g.run.p1_parse_mode = CMD_MODE_FILENAME;
    return true;
}

bool On_Cmd_Trace(std::string_view file) {
    if (file.empty()) return false;
    g.run.opt.trace = true;
    g.run.opt.trace_file = file;
    return true;
}
} // namespace

std::string Extension_Help() {
    std::string text;
    for (const Cmd_Entry &e : cmd_list) {
        if (!Is_Extension(e)) continue;
        std::string option = "-";
        option.append(e.name);
        if (e.value_handler) option.append("=").append(e.value_name);
        text.append("\r\n\t").append(option);
        // the same columns as the classic lines: the name padded to 12, then a TAB
        if (option.size() < 12) text.append(12 - option.size(), ' ');
        text.append("\t==> ").append(e.help);
    }
    text.append("\r\n").append(59, '-'); // closed by a rule as the classic text is
    return text;
}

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
    Trace_Text(r.opt.sz_filename_in);
    Trace_Msg("---Parse Comand Line:");
    return 0;
}

void On_Have_Token_Cmd(const std::uint8_t *token_start, std::uint32_t token_size) {
    Run_State &r = g.run;
    if (r.p1_parse_mode == CMD_MODE_OPTION && Take_Extension(token_start, token_size)) return;
    Trace_Msg("+++On Have Token Cmd");
    Trace_Text(token_start, token_size);
    if (r.p1_parse_mode == CMD_MODE_FILENAME) {
        Trace_Msg("Is filename");
        std::string name(Zero_Terminated(token_start, token_size));
        switch (r.cmd_line_file_crt) {
        case 0: r.opt.sz_filename_myself = name; break;
        case 1:
            r.opt.sz_filename_in = name;
            r.opt.flag_filename_in = true;
            break;
        case 2: r.opt.sz_filename_out = name; break;
        default: break; // further names have no effect
        }
        if (r.cmd_line_file_crt < 3) ++r.cmd_line_file_crt;
        return;
    }
    Trace_Msg("Is option");
    bool known;
    if (token_size == 2)
        known = token_start[1] == 'h' ? (r.opt.flag_option_help = true, true) : false;
    else
        known = token_size > 0 && Check_Cmd_Token(token_start + 1, token_size - 1) == 0;
    if (!known) Report(Msg_Id::Unknown_Option, token_start, token_size);
    r.p1_parse_mode = CMD_MODE_FILENAME;
}

std::int32_t Check_Cmd_Token(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++Check Cmd Token:");
    Trace_Text(token_start, token_size);
    Trace_Dec(token_size);
    for (std::size_t i = 0; i < kClassicEntries; ++i) {
        if (Name_Is(cmd_list[i], token_start, token_size)) {
            Trace_Msg("CmdLine Token Match OK");
            cmd_list[i].handler();
            return 0;
        }
    }
    Trace_Msg("NO Match Cmd");
    return -1;
}

void On_Cmd_Show_Labels() {
    Trace_Msg("+++On Cmd Show Labels");
    g.run.opt.flag_option_labels = true;
}
void On_Cmd_Show_Procs() {
    Trace_Msg("+++On Cmd Show Procs");
    g.run.opt.flag_option_procs = true;
}
void On_Cmd_Show_Strucs() {
    Trace_Msg("+++On Cmd Show Strucs");
    g.run.opt.flag_option_strucs = true;
}
void On_Cmd_View_Files() {
    Trace_Msg("+++On Cmd View files");
    g.run.opt.flag_option_files = true;
}
void On_Cmd_No_Errors() {
    Trace_Msg("+++On Cmd No Errors");
    g.run.opt.flag_option_errors = true;
}
void On_Cmd_Out_Text() {
    Trace_Msg("+++On Cmd Out Text");
    g.run.opt.out_text = true;
    g.run.flag_debug_file = 1; // from here on, messages are for "out.txt"
}
void On_Cmd_Help() {
    Trace_Msg("+++On Cmd Help");
    g.run.opt.flag_option_help = true;
}
