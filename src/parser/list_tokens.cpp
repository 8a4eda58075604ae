// Keyword handlers: they set the modes and flags the operand handlers rely on.
#include "assembler_state.h"
#include "encodings/encoders.h"
#include "encodings/output_image.h"
#include "parser/handlers.h"
#include "parser/values.h"
#include "procedures/procedures.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
// The mode is replaced outright, never stacked, so a keyword that comes later in the same
// statement and also calls this wins.
void Set_Mode(std::string_view trace, std::uint32_t mode) {
    Trace_Msg(trace);
    g.pass.parse_mode = mode;
}

// The size keywords and `short` of an earlier statement do not carry over.
void Clear_Size_Flags() {
    Clear_Qualifiers();
    g.stmt.flag_short = false;
}
} // namespace

// flag_short is not among these flags; handlers that must drop it too go through Clear_Size_Flags.
void Clear_Qualifiers() {
    Stmt_State &s = g.stmt;
    s.flag_ptr = s.flag_byte = s.flag_word = s.flag_dword = 0;
}

// The result is in bits, with 0 meaning that no size was named. If several flags are set, the
// smallest size wins; flag_ptr alone yields 0.
std::uint32_t Qualifier_Size() {
    const Stmt_State &s = g.stmt;
    if (s.flag_byte) return 8;
    if (s.flag_word) return 16;
    if (s.flag_dword) return 32;
    return 0;
}

// reg_size must be in bits, like Qualifier_Size. Without a qualifier every register fits. With
// flag_dword set and a 16-bit register, q is 32, so the mismatch is reported at the token and the
// result is false.
bool Register_Fits_Qualifier(std::uint32_t reg_size, const std::uint8_t *token,
                             std::uint32_t token_size) {
    const std::uint32_t q = Qualifier_Size();
    if (q == 0 || q == reg_size) return true;
    Report(Msg_Id::Size_Mismatch, token, token_size);
    return false;
}

// The size handlers only add their flag and leave the others as they are; clearing is left to the
// instruction keywords.
void On_Token_BYTE(const Keyword_Entry *) {
    Trace_Msg("+++On Token BYTE");
    g.stmt.flag_byte = 1;
}
void On_Token_WORD(const Keyword_Entry *) {
    Trace_Msg("+++On Token WORD");
    g.stmt.flag_word = 1;
}
void On_Token_DWORD(const Keyword_Entry *) {
    Trace_Msg("+++On Token DWORD");
    g.stmt.flag_dword = 1;
}
void On_Token_PTR(const Keyword_Entry *) {
    Trace_Msg("+++On Token PTR");
    g.stmt.flag_ptr = 1;
}

void On_Token_MOV(const Keyword_Entry *) {
    Set_Mode("+++On Token MOV", MODE_MOV1);
    Clear_Qualifiers();
}

void On_Token_STRU(const Keyword_Entry *) {
    Set_Mode("+++On Token STRU", MODE_STRU);
    // Unlike parse_mode, which the next keyword may replace, this keeps the structure open across
    // statements until ENDS sets HLL_NONE.
    g.pass.parse_hll_mode = HLL_STRU;
    Trace_Dec(g.pass.parse_mode);
    Trace_Dec(g.pass.parse_hll_mode);
}

void On_Token_ENDS(const Keyword_Entry *) {
    Trace_Msg("+++On Token ENDS");
    Pass_State &p = g.pass;
    // stru_crt is -1 when no structure is open. The report does not return, so the closing and the
    // resets below run in either case.
    if (p.stru_crt == -1) Report(Msg_Id::Unmatched_Ends);
    Layout_Close();
    p.parse_hll_mode = HLL_NONE;
    p.parse_mode = MODE_DEFAULT;
    p.stru_crt = -1;
}

void On_Token_PROC(const Keyword_Entry *) {
    Trace_Msg("+++On Token PROC");
    // (the name before it opens the procedure: a proc without one, or with junk
    // before it, leaves the open procedure and what its code has placed as they were)
    g.pass.parse_hll_mode = HLL_PROC_HEADER;
}

void On_Token_USES(const Keyword_Entry *) {
    Set_Mode("+++On Token USES", MODE_USES);
}
void On_Token_ARG(const Keyword_Entry *) {
    Set_Mode("+++On Token ARG", MODE_ARG);
}
void On_Token_LOCAL(const Keyword_Entry *) {
    Set_Mode("+++On Token LOCAL", MODE_LOCAL);
}

void On_Token_ENDP(const Keyword_Entry *) {
    Trace_Msg("+++On Token ENDP");
    Pass_State &p = g.pass;
    // An unmatched endp is reported, yet the state is still reset. parse_mode is left alone here,
    // unlike in On_Token_ENDS.
    if (p.proc_crt == -1) Report(Msg_Id::Unmatched_Endp);
    p.parse_hll_mode = HLL_NONE;
    p.proc_crt = -1;
    p.proc_code_begun = false;
}

void On_Token_CALL(const Keyword_Entry *) {
    Set_Mode("On CALL", MODE_CALL);
    // The size words follow the mnemonic, so clearing here cannot lose them: in call dword ptr [x]
    // the flags are zeroed first and then set by On_Token_DWORD and On_Token_PTR.
    Clear_Size_Flags();
}
void On_Token_JMP(const Keyword_Entry *) {
    Set_Mode("On Token JMP", MODE_JMP);
    Clear_Size_Flags();
}
void On_Token_ORG(const Keyword_Entry *) {
    Set_Mode("+++On Token ORG", MODE_ORG);
}
void On_Token_DISP(const Keyword_Entry *) {
    Set_Mode("+++On Token DISP", MODE_DISP);
}

namespace {
// A word follows on the line that is no keyword (the count of ret N); looked at
// without a trace record.
bool Count_Follows() {
    // Works on copies of the lexer's position; lex_pos itself stays put, so the word found here is
    // still read as an operand afterwards.
    const std::uint8_t *p = g.pass.lex_pos, *end = g.pass.lex_end;
    if (p == nullptr) return false;
    while (p < end && (*p == ' ' || *p == '\t' || *p == ','))
        ++p;
    const std::uint8_t *q = p;
    while (q < end && *q != ' ' && *q != '\t' && *q != ',' && *q != ';' && *q != '\r' && *q != '\n')
        ++q;
    if (q == p || *p == '/') return false; // nothing, or a comment
    // For "ret 8" the word is "8", one character long and no keyword, so the result is true. For
    // "ret ; done" the scan stops at once with q == p and the answer above is false.
    return Find_Keyword(p, static_cast<std::uint32_t>(q - p)) == nullptr;
}
} // namespace

void On_Token_RET(const Keyword_Entry *) {
    Trace_Msg("+++On Token RET");
    const std::uint32_t hll = g.pass.parse_hll_mode;
    // Within a procedure ret stands for the whole epilogue, and a count after it is not looked
    // for.
    if (hll == HLL_PROC_HEADER || hll == HLL_PROC_BODY)
        Generate_Epilogue();
    else if (Count_Follows()) // ret N outside a procedure is retn N
        g.pass.parse_mode = MODE_RETN;
    else
        Encode_RET();
}

// One- and two-byte instructions: their bytes are the keyword's parameters.
void On_Inst_1byte(const Keyword_Entry *param) {
    Emit8(param->param1);
}
void On_Inst_2byte(const Keyword_Entry *param) {
    // param1 goes out first, so the table entry must hold the bytes in instruction order.
    Emit8(param->param1);
    Emit8(param->param2);
}

// Does not consult parse_hll_mode, so retn inside a procedure generates no epilogue, unlike ret.
void On_Token_RETN(const Keyword_Entry *) {
    Set_Mode("+++On Token RETN", MODE_RETN);
}
void On_Include_File(const Keyword_Entry *) {
    Set_Mode("+++On include file", MODE_INCLUDE);
    const std::uint8_t *k = g.stmt.keyword_start;
    // The comparison with lex_text keeps k[-1] from reading before the text when the keyword is
    // its very first character. "%include" sets the flag, a plain "include" clears it.
    g.stmt.include_quoted = k != nullptr && k > g.pass.lex_text && k[-1] == '%';
}
void On_Define_Byte(const Keyword_Entry *) {
    Set_Mode("+++On Define Byte", MODE_DB);
}
void On_Define_Word(const Keyword_Entry *) {
    Set_Mode("+++On Define Word", MODE_DW);
}
void On_Define_Dword(const Keyword_Entry *) {
    Set_Mode("+++On Define Dword", MODE_DD);
}
void On_Token_PUSH(const Keyword_Entry *) {
    Set_Mode("+++On Token PUSH", MODE_PUSH);
    Clear_Size_Flags();
}
void On_Token_POP(const Keyword_Entry *) {
    Set_Mode("+++On Token POP", MODE_POP);
    Clear_Size_Flags();
}

void On_Token_EQU(const Keyword_Entry *) {
    Set_Mode("+++On Token EQU", MODE_EQU);
    Stmt_State &s = g.stmt;
    // The name must be the token directly before equ: a name with sequence 7 is accepted when
    // token_seq is 8, but not at 9, where another token came between.
    if (s.equ_name == nullptr || s.equ_name_seq + 1 != g.pass.token_seq) {
        // Dropping the name keeps an older one from being taken for this equ, whose mode is
        // already set.
        s.equ_name = nullptr;
        Report(Msg_Id::Empty_Label, std::string_view("")); // no name before it
    }
}
void On_Token_ALIGN(const Keyword_Entry *) {
    Set_Mode("+++On Token ALIGN", MODE_ALIGN);
}

void On_Token_RES(const Keyword_Entry *params) {
    Set_Mode("+++On Token RES", MODE_RES);
    // One handler serves the reserving keywords; the table entry's param1 tells them apart.
    g.stmt.res_unit = params->param1;
}

void On_Token_TIMES(const Keyword_Entry *) {
    Set_Mode("+++On Token TIMES", MODE_TIMES);
}

// Compares handlers rather than spellings, so a new table entry that uses On_Token_RES is covered
// without a change here. Null gives false, so a failed Find_Keyword result can be passed directly.
bool Reserves_Only(const Keyword_Entry *keyword) {
    return keyword != nullptr && keyword->handler == On_Token_RES;
}
