// Statement dispatch: every token by the parse mode (one table of the modes), and the
// start of a statement.
#include <array>
#include <string>
#include <string_view>

#include "assembler_state.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/lexer.h"
#include "parser/operands.h"
#include "parser/replay.h"
#include "parser/values.h"
#include "procedures/procedures.h"
#include "structures/structures.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"

namespace {
void On_Mode_Include(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("Mode Include");
    Parse_File(std::string(Zero_Terminated(token_start, token_size)));
    g.pass.parse_mode = MODE_DEFAULT;
}

// A bracketed token where the mode takes none.
void Orphan_Bracket(const std::uint8_t *token_start, std::uint32_t token_size) {
    Report(Msg_Id::Orphan_Brackets, token_start, token_size);
}
void Bracket_Not_Here(const std::uint8_t *token_start, std::uint32_t token_size) {
    Report(Msg_Id::Unknown_Mode, token_start, token_size);
}

// What a quoted string is in a mode.
enum class String_Use : std::uint8_t {
    Refused, // "Can not take string here:"
    Bytes,   // db: its bytes are placed
    Value,   // where a value stands, a character constant: 'a' is 61h
    Name,    // include: "file" names the file (%include "file"); else refused
};

// The parse modes, by value: what a word, a bracketed token and a quoted string do in
// each, and whether its statement needs an operand (at the statement's end in such a
// mode, "Missing operand:"; the forms of the table say so themselves, at the end of
// their statement).
struct Mode_Row {
    Token_Handler word;
    Token_Handler bracket;
    String_Use string;
    bool needs_operand;
};
constexpr Mode_Row kModes[] = {
    {On_Mode_Default, Orphan_Bracket, String_Use::Refused, false}, // MODE_DEFAULT
    {On_Mode_Include, Bracket_Not_Here, String_Use::Name, true},   // MODE_INCLUDE
    {On_Mode_DB, Bracket_Not_Here, String_Use::Bytes, false},      // MODE_DB
    {On_Mode_DW, Bracket_Not_Here, String_Use::Value, false},      // MODE_DW
    {On_Mode_DD, Bracket_Not_Here, String_Use::Value, false},      // MODE_DD
    {On_Mode_JMP, On_Mode_JMP_Br, String_Use::Value, true},        // MODE_JMP
    {On_Mode_ORG, Bracket_Not_Here, String_Use::Value, true},      // MODE_ORG
    {On_Mode_DISP, Bracket_Not_Here, String_Use::Value, true},     // MODE_DISP
    {On_Mode_RETN, Bracket_Not_Here, String_Use::Value, true},     // MODE_RETN
    {On_Mode_CALL, On_Mode_Call_Br, String_Use::Value, true},      // MODE_CALL
    {On_Mode_POP, On_Mode_Pop_Br, String_Use::Refused, true},      // MODE_POP
    {On_Mode_PUSH, On_Mode_Push_Br, String_Use::Value, true},      // MODE_PUSH
    {On_Mode_USES, Bracket_Not_Here, String_Use::Refused, false},  // MODE_USES
    {On_Mode_ARG, Bracket_Not_Here, String_Use::Refused, false},   // MODE_ARG
    {On_Mode_LOCAL, Bracket_Not_Here, String_Use::Refused, false}, // MODE_LOCAL
    {On_Mode_MOV1, On_Mode_MOV1_Br, String_Use::Refused, true},    // MODE_MOV1
    {On_Mode_MOV2, On_Mode_MOV2_Br, String_Use::Value, true},      // MODE_MOV2
    {On_Mode_STRU, Bracket_Not_Here, String_Use::Refused, false},  // MODE_STRU
    {On_Mode_Forms, On_Mode_Forms_Br, String_Use::Value, false},   // MODE_FORMS
    {On_Mode_EQU, Bracket_Not_Here, String_Use::Value, true},      // MODE_EQU
    {On_Mode_ALIGN, Bracket_Not_Here, String_Use::Value, true},    // MODE_ALIGN
    {On_Mode_NAMES, Bracket_Not_Here, String_Use::Value, true},    // MODE_NAMES
    {On_Mode_NAMES, Bracket_Not_Here, String_Use::Value, false},   // MODE_NAMES_MORE
    {On_Mode_SECTION, Bracket_Not_Here, String_Use::Value, true},  // MODE_SECTION
    {On_Mode_RES, Bracket_Not_Here, String_Use::Value, true},      // MODE_RES
    {On_Mode_TIMES, Bracket_Not_Here, String_Use::Value, true},    // MODE_TIMES
};
static_assert(std::size(kModes) == MODE_TIMES + 1);

constexpr std::array<Token_Handler, MODE_TIMES + 1> Mode_Words() {
    std::array<Token_Handler, MODE_TIMES + 1> t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = kModes[i].word;
    return t;
}

// The row of the mode in hand (every value stored is a row).
const Mode_Row *Mode_In_Hand() {
    const std::uint32_t mode = g.pass.parse_mode;
    return mode < std::size(kModes) ? &kModes[mode] : nullptr;
}

// Reports made in the statement in hand that void it.
std::uint32_t Statement_Reports() {
    return g.run.status.errors - g.pass.stmt_errors;
}

// The statement in hand ends: what it did goes to the statement log.
void Close_Statement() {
    Pass_State &p = g.pass;
    if (!p.stmt_open) return;
    p.stmt_open = false;
    if (g.run.log_statements && p.pass_nr <= 2)
        g.run.stmt_log[p.pass_nr].push_back(
            {p.placed - p.stmt_placed, Statement_Reports() != 0, p.stmt_instruction});
}

// A statement begins with its keyword (after a procedure's entry code).
void Open_Statement(const std::uint8_t *keyword, std::uint32_t size) {
    Pass_State &p = g.pass;
    Close_Statement();
    p.stmt_open = true;
    p.stmt_keyword = keyword;
    p.stmt_keyword_size = size;
    p.stmt_refused = false;
    p.stmt_line = p.include_level >= 0 ? Get_Include_Context().include_line_crt : 0;
    p.stmt_errors = g.run.status.errors;
    p.stmt_placed = p.placed;
    p.stmt_stored = p.stored;
    p.stmt_instruction = false;
}

// A label before db or dw (resb, resw) names a byte or a word; any other, a dword.
std::uint32_t Data_Label_Size(std::uint32_t parse_mode) {
    if (parse_mode == MODE_RES) return g.stmt.res_unit;
    return parse_mode == MODE_DB ? 1 : parse_mode == MODE_DW ? 2 : 4;
}

// A local name before any label that could own it: said once, in pass 1; it defines
// nothing.
bool Ownerless_Local(const std::uint8_t *name, std::uint32_t size) {
    const std::uint8_t *full = name;
    std::uint32_t full_size = size;
    if (Full_Label_Name(full, full_size)) return false;
    if (g.pass.pass_nr == 1) Report(Msg_Id::Undefined_Symbol, name, size);
    return true;
}

// A name written with a colon.
void Define_Colon_Label(const std::uint8_t *name, std::uint32_t size) {
    std::uint32_t addr = 0;
    const std::uint64_t uses = g_location.context_uses;
    Label_Owner_At(name, size);
    if (Ownerless_Local(name, size)) return;
    if (g.pass.pass_nr == 1) {
        if (Check_Label(name, size, addr) != -1) {
            Report(Msg_Id::Label_Already_Defined, name, size);
            return;
        }
        const std::uint64_t walk_at = g_table_pass.walk_at;
        const std::int32_t id = Create_Label(name, size, LABEL_TYPE_CODE, g.pass.addr_crt, 4);
        // With a trace log, pass 2 writes the lookup's walk (which finds the label) where
        // pass 1 wrote its walk and the records of making the label: what pass 2 writes
        // for the line.
        if (id >= 0 && Reads_Alike(id, name, size) &&
            (!Tracing() || Defer_Walk(name, size, walk_at)))
            g_location.context_uses = uses;
    } else if (Check_Label(name, size, addr) == -1) {
        Report(Msg_Id::Label_Should_Exist, name, size);
    }
}

// A name before a keyword, by the modes the keyword set.
void Define_By_Modes(const std::uint8_t *name, std::uint32_t size) {
    Pass_State &p = g.pass;
    const bool pass1 = p.pass_nr == 1;
    std::uint32_t value = 0;
    switch (p.parse_hll_mode) {
    case HLL_NONE: {
        const std::uint64_t uses = g_location.context_uses;
        Label_Owner_At(name, size);
        if (Ownerless_Local(name, size) || !pass1) break;
        if (Check_Label(name, size, value) != -1) {
            Report(Msg_Id::Label_Already_Defined, name, size);
            break;
        }
        // (with a trace log its records differ between the passes: pass 2 makes no lookup)
        if (const std::int32_t id = Create_Label(name, size, LABEL_TYPE_DATA, p.addr_crt,
                                                 Data_Label_Size(p.parse_mode));
            id >= 0 && !Tracing() && Reads_Alike(id, name, size))
            g_location.context_uses = uses;
        break;
    }
    case HLL_PROC_HEADER: {
        const std::uint32_t nr = p.proc_definition_nr++;
        Label_Owner_At(name, size);
        if (pass1) {
            const std::int32_t id = Create_Proc(name, size, p.addr_crt);
            g.run.proc_created.push_back(id);
            if (id >= 0) p.proc_code_begun = false;
            break;
        }
        const std::int32_t id = Check_Proc(name, size, value);
        if (id < 0) {
            Report(Msg_Id::Pass_Dependent, name, size);
            break;
        }
        p.proc_crt = id;
        p.proc_code_begun = false;
        // Two procedures of one name: pass 2 takes the newer record for both. Where
        // its entry or exit code has another length than the record pass 1 used here,
        // every address after it moves: say so.
        const std::vector<std::int32_t> &created = g.run.proc_created;
        const std::int32_t here = nr < created.size() ? created[nr] : -1;
        if (here >= 0 && here != id && Proc_Frames_Differ(here, id))
            Report(Msg_Id::Pass_Dependent, name, size);
        break;
    }
    case HLL_STRU:
        if (p.parse_mode == MODE_STRU) {
            const std::int32_t id = Check_Structure(name, size);
            if (pass1) {
                if (id == -1)
                    Layout_Open(Create_Structure(name, size, p.addr_crt));
                else
                    Report(Msg_Id::Structure_Already_Defined, name, size);
            } else if (id >= 0) {
                p.stru_crt = id;
            } else {
                Report(Msg_Id::Pass_Dependent, name, size);
            }
        } else if (pass1 && (p.parse_mode == MODE_DB || p.parse_mode == MODE_DW ||
                             p.parse_mode == MODE_DD || p.parse_mode == MODE_RES)) {
            Layout_Member_At(name, size);
            if (p.parse_mode == MODE_DD) Create_Stru_Member(name, size);
        }
        break;
    default: break; // in a procedure's body a name defines nothing
    }
}
// A keyword that only begins a statement, with another keyword after it on its line
// (`global db 0`): the word is a name there, as it was before it became a keyword.
bool Keyword_Is_Name() {
    if ((g.stmt.token_type & TOKEN_TYPE_STATEMENT) == 0) return false;
    const std::uint8_t *next = nullptr;
    std::uint32_t next_size = 0;
    return Peek_Line_For_Token(g.pass.lex_pos, next, next_size) == 0 &&
           Check_Token(next, next_size) == 0;
}

// The name of a constant, which the equ after it defines.
void Name_Constant(const std::uint8_t *name, std::uint32_t size) {
    g.stmt.equ_name = name;
    g.stmt.equ_name_size = size;
    g.stmt.equ_name_seq = g.pass.token_seq;
}

// Whether the next word on the line is equ (any case), looked at without a trace record.
bool Equ_Follows(const std::uint8_t *p, const std::uint8_t *end) {
    std::string_view rest(reinterpret_cast<const char *>(p), static_cast<std::size_t>(end - p));
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) return false;
    rest.remove_prefix(start);
    if (rest.size() < 3 || (rest[0] | 0x20) != 'e' || (rest[1] | 0x20) != 'q' ||
        (rest[2] | 0x20) != 'u')
        return false;
    return rest.size() == 3 || rest.find_first_of(" \t\r\n;", 3) == 3;
}

// The records that open every word. A function of its own, out of line, so that no
// build holds room for the run on the stack while the word's handler runs (an include
// nests Parse_File 2048 levels deep through here), and the untraced word saves no
// registers for it.
[[gnu::noinline]] void Trace_Have_Token(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Log::Run t(g.run.ods);
    t.Msg("+++On Have Token:");
    t.Text(token_start, token_size);
    t.Inline("len:");
    t.Dec(token_size);
    t.Inline("mode:");
    t.Dec(g.pass.parse_mode);
}

// The records that open every bracketed word (out of line as Trace_Have_Token is).
[[gnu::noinline]] void Trace_Have_Token_Br(const std::uint8_t *token_start,
                                           std::uint32_t token_size) {
    Trace_Log::Run t(g.run.ods);
    t.Msg("+++On Have Token Brackets");
    t.Text(token_start, token_size);
    t.Dec(token_size);
}
} // namespace

constexpr std::array<Token_Handler, MODE_TIMES + 1> kMode_Words = Mode_Words();

void On_Have_Token(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (Tracing()) [[unlikely]]
        Trace_Have_Token(token_start, token_size);
    if (const Mode_Row *row = Mode_In_Hand()) row->word(token_start, token_size);
}

void On_Have_Token_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (Tracing()) [[unlikely]]
        Trace_Have_Token_Br(token_start, token_size);
    const Mode_Row *row = Mode_In_Hand();
    (row != nullptr ? row->bracket : Bracket_Not_Here)(token_start, token_size);
}

void On_Have_Token_String(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("On Have Token String");
    Trace_Text(token_start, token_size);
    const Mode_Row *row = Mode_In_Hand();
    switch (row != nullptr ? row->string : String_Use::Value) {
    case String_Use::Name:
        if (g.stmt.include_quoted && token_size > 2) {
            On_Have_Token(token_start + 1, token_size - 2);
            return;
        }
        break;
    case String_Use::Bytes: Define_String(token_start, token_size); return;
    case String_Use::Value: On_Have_Token(token_start, token_size); return;
    case String_Use::Refused: break;
    }
    Report(Msg_Id::String_Not_Here, token_start, token_size);
}

namespace {
// A word written with a colon where a statement begins: a label, or the name of a
// constant (name: equ value). Out of line, as Name_Word, so that the common way, a
// keyword, saves fewer registers.
[[gnu::noinline]] void Colon_Word(const std::uint8_t *token_start, std::uint32_t token_size) {
    Pass_State &p = g.pass;
    if (token_size <= 1) {
        Report(Msg_Id::Empty_Label, token_start, 0);
        p.parse_mode = MODE_DEFAULT;
        return;
    }
    if (Equ_Follows(p.lex_pos, p.lex_end)) { // name: equ value, as name equ value
        Name_Constant(token_start, token_size - 1);
        return;
    }
    Define_Colon_Label(token_start, token_size - 1);
}

// A keyword opens its statement.
void Keyword_Statement(const std::uint8_t *token_start, std::uint32_t token_size) {
    Pass_State &p = g.pass;
    if (p.parse_hll_mode == HLL_PROC_HEADER && (g.stmt.token_type & TOKEN_TYPE_INSTRUCTION)) {
        Generate_Prologue();
        p.parse_hll_mode = HLL_PROC_BODY;
        p.proc_code_begun = true;
    }
    // ($ in a statement that times repeats: the times statement's start, as NASM has it)
    g.stmt.stmt_addr = p.times_depth != 0 ? p.times_addr : p.addr_crt;
    Open_Statement(token_start, token_size);
    g.stmt.token_method(g.stmt.token_params);
    p.stmt_instruction = (g.stmt.token_type & TOKEN_TYPE_INSTRUCTION) != 0 &&
                         p.parse_mode != MODE_DB && p.parse_mode != MODE_DW &&
                         p.parse_mode != MODE_DD && p.parse_mode != MODE_RES;
}

// A name: the keyword after it on the line decides what it names.
[[gnu::noinline]] void Name_Word(const std::uint8_t *token_start, std::uint32_t token_size) {
    Pass_State &p = g.pass;
    const std::uint8_t *next = nullptr;
    std::uint32_t next_size = 0;
    if (Peek_Line_For_Token(p.lex_pos, next, next_size) != 0 || Check_Token(next, next_size) != 0) {
        Report(Msg_Id::Unknown_Instruction, token_start, token_size);
        return;
    }
    const Keyword_Entry *keyword = g.stmt.token_params;
    if (keyword->handler == On_Token_EQU) { // the name of a constant: equ defines it
        Name_Constant(token_start, token_size);
        return;
    }
    p.parse_mode_old = p.parse_mode;
    p.parse_hll_mode_old = p.parse_hll_mode;
    // Keywords that emit or close a block run once, when they arrive; before "endp" and
    // "ends" the name is the block's own and defines nothing.
    if (keyword->lookahead_runs) keyword->handler(keyword);
    if (keyword->handler != On_Token_ENDP && keyword->handler != On_Token_ENDS)
        Define_By_Modes(token_start, token_size);
    p.parse_mode = p.parse_mode_old;
    p.parse_hll_mode = p.parse_hll_mode_old;
}
} // namespace

void On_Mode_Default(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Mode Default");
    Close_Statement(); // a word where a statement begins: the one before is done
    if (g.pass.char_old == ':')
        Colon_Word(token_start, token_size);
    else if (Check_Token(token_start, token_size) == 0 && !Keyword_Is_Name())
        Keyword_Statement(token_start, token_size);
    else
        Name_Word(token_start, token_size);
}

void Statement_Boundary() {
    if (g.pass.parse_mode == MODE_DEFAULT) Close_Statement();
}

bool Statement_Stored_Nothing() {
    return !g.pass.stmt_open || g.pass.stored == g.pass.stmt_stored;
}

bool Statement_Reported() {
    return g.pass.stmt_open && Statement_Reports() != 0;
}

bool Void_Statement() {
    if (!Statement_Reported()) return false;
    g.pass.parse_mode = MODE_DEFAULT;
    return true;
}

void Keep_Pass_One_Bytes() {
    Note_Context_Use();
    ++g.pass.stmt_errors;
}

void On_Statement_End() {
    // A statement of the table of forms whose operand count is not fixed ends here.
    if (g.pass.parse_mode == MODE_FORMS) End_Forms_Statement();
    const Pass_State &p = g.pass;
    // A statement still waiting for its operand, which said nothing about itself so far.
    const Mode_Row *row = Mode_In_Hand();
    if (p.stmt_open && row != nullptr && row->needs_operand && Statement_Reports() == 0) {
        INCLUDE_CTX &ctx = Get_Include_Context();
        const std::uint32_t line = ctx.include_line_crt;
        ctx.include_line_crt = p.stmt_line; // said on the keyword's line
        Report(Msg_Id::Missing_Operand, p.stmt_keyword, p.stmt_keyword_size);
        ctx.include_line_crt = line;
    }
    Close_Statement();
}
