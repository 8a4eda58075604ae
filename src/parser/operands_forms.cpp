// The operand classifier and the operand mode of the mnemonics from the table of forms:
// operands are classified one by one and collected; at the statement's end (its last
// operand, or the line's end) the first form they match is emitted.
#include <string>

#include "assembler_state.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/recognise.h"
#include "parser/values.h"
#include "procedures/procedures.h"
#include "util/messages.h"
#include "util/print.h"
#include "util/text.h"

namespace {
void Start_Operand(Operand &out, const std::uint8_t *token_start, std::uint32_t token_size) {
    static constexpr Operand kFresh{}; // copied whole, rather than built field by field
    out = kFresh;
    out.token = token_start;
    out.token_size = token_size;
}

void Clear_Statement_Flags() {
    Stmt_State &s = g.stmt;
    Clear_Qualifiers();
    s.flag_short = false;
    s.form_void = false;
    s.form_op_count = 0;
}

const Mnemonic &Open_Mnemonic() {
    return Mnemonics()[static_cast<std::size_t>(g.stmt.form_mnemonic)];
}

Statement_Options Options() {
    Statement_Options opt;
    opt.pass_nr = g.pass.pass_nr;
    opt.short_jump = g.stmt.flag_short;
    opt.keyword = g.stmt.form_keyword;
    opt.keyword_size = g.stmt.form_keyword_size;
    return opt;
}

void Finish() {
    Stmt_State &s = g.stmt;
    const Mnemonic &m = Open_Mnemonic();
    if (!s.form_void) {
        if (s.form_op_count < m.min_ops)
            Report(Msg_Id::Missing_Operand, s.form_keyword, s.form_keyword_size);
        else
            Encode_Statement(m, std::span<const Operand>(s.form_ops, s.form_op_count), Options());
    }
    s.form_mnemonic = -1;
    g.pass.parse_mode = MODE_DEFAULT;
}

// One more operand (or a report about it) for the open statement.
void Take(Classified c) {
    Stmt_State &s = g.stmt;
    if (c == Classified::Qualifier) return;
    if (c == Classified::Reported) s.form_void = true;
    Clear_Qualifiers(); // they sized this operand only
    ++s.form_op_count;
    if (s.form_op_count >= Open_Mnemonic().max_ops) Finish();
}
} // namespace

Classified Classify_Non_Register(const std::uint8_t *token_start, std::uint32_t token_size,
                                 Operand &out) {
    Start_Operand(out, token_start, token_size);
    // an immediate's own size keyword (push word 5, add [x], byte 1)
    const Stmt_State &st = g.stmt;
    const std::uint32_t written = st.flag_byte ? 8 : st.flag_word ? 16 : st.flag_dword ? 32 : 0;
    Number n;
    if (Check_Number(token_start, token_size, n) == 0) {
        if (n.too_big) { // digits beyond 32 bits
            Report(Msg_Id::Number_Too_Big, token_start, token_size);
            return Classified::Reported;
        }
        out.kind = Operand_Kind::Immediate;
        out.value = n.value;
        out.size = written;
        return Classified::Operand;
    }
    if (Check_Token(token_start, token_size) == 0 &&
        (g.stmt.token_type & TOKEN_TYPE_STATEMENT) == 0) { // those are names here
        if ((g.stmt.token_type & TOKEN_TYPE_QUALIFIER) == 0) return Classified::Keyword;
        g.stmt.token_method(g.stmt.token_params);
        return Classified::Qualifier;
    }
    // A value word: a label or procedure (its address, full size), a constant, a sum.
    const Value_Word w = Evaluate_Value(token_start, token_size);
    if (w.too_big) { // digits beyond 32 bits in a term
        Report(Msg_Id::Number_Too_Big, token_start, token_size);
        return Classified::Reported;
    }
    out.kind = Operand_Kind::Label;
    out.value = w.value;
    out.size = written;
    switch (w.kind) {
    case Value_Kind::Number:
        // a number pass 1 did not have here takes the full size, as a label does
        if (w.known) out.kind = Operand_Kind::Immediate;
        out.forward = !w.known;
        return Classified::Operand;
    case Value_Kind::Address:
        out.forward = !w.known;
        out.address = true;
        out.stand_in = w.stand_in;
        return Classified::Operand;
    case Value_Kind::Invalid:
        Report(Msg_Id::Invalid_Operand, token_start, token_size);
        if (!w.stand_in) return Classified::Reported;
        // pass 1 placed the stand-in 0 for a value it did not have: pass 2 places it again
        Keep_Pass_One_Bytes();
        out.value = 0;
        out.forward = true;
        return Classified::Operand;
    default: break;
    }
    // A name met nowhere yet: in pass 1 perhaps one defined further down.
    Note_Context_Use();
    out.value = 0;
    out.forward = true;
    out.undefined = g.pass.pass_nr != 1;
    return Classified::Operand;
}

Classified Classify_Token(const std::uint8_t *token_start, std::uint32_t token_size, Operand &out) {
    std::uint32_t reg = 0;
    const std::int32_t size = Check_Register(token_start, token_size, reg);
    if (size == -1) return Classify_Non_Register(token_start, token_size, out);
    Start_Operand(out, token_start, token_size);
    if (!Register_Fits_Qualifier(static_cast<std::uint32_t>(size), token_start, token_size))
        return Classified::Reported;
    out.kind = Operand_Kind::Register;
    out.size = static_cast<std::uint32_t>(size);
    out.reg = reg;
    return Classified::Operand;
}

Classified Classify_Bracketed(const std::uint8_t *token_start, std::uint32_t token_size,
                              Operand &out) {
    Start_Operand(out, token_start, token_size);
    out.kind = Operand_Kind::Memory;
    out.size = Qualifier_Size();
    const Bracket_Operand op = Classify_Bracket(token_start, token_size);
    const auto text_size = static_cast<std::uint32_t>(op.text.size());
    Mem_Operand &m = out.mem;
    switch (op.kind) {
    case Bracket_Kind::Empty:
        Report(Msg_Id::Empty_Brackets, token_start, token_size);
        return Classified::Reported;
    case Bracket_Kind::Narrow:
        Report(Msg_Id::Wrong_Register_Size, Bytes(op.text), text_size);
        return Classified::Reported;
    case Bracket_Kind::Too_Big:
        Report(Msg_Id::Number_Too_Big, Bytes(op.text), text_size);
        return Classified::Reported;
    case Bracket_Kind::Not_Encodable:
        Report(Msg_Id::Wrong_Address_Expression, Bytes(op.text), text_size);
        return Classified::Reported;
    case Bracket_Kind::Register:
        m.has_base = true;
        m.base = op.value;
        return Classified::Operand;
    case Bracket_Kind::Label:
        m.has_disp = true;
        m.disp = op.value;
        out.forward = op.forward;
        if (!op.forward)
            out.label_size = op.size * 8;
        else if (g.pass.pass_nr != 1)
            out.late_label_size = op.size * 8;
        return Classified::Operand;
    case Bracket_Kind::Number:
        m.has_disp = true;
        m.disp = op.value;
        return Classified::Operand;
    case Bracket_Kind::Expression:
        m = g.stmt.modrm.mem;
        out.short_disp = true;
        return Classified::Operand;
    case Bracket_Kind::Unresolved:
        // In pass 1 perhaps a label defined further down; pass 2 reports it and places
        // the bytes pass 1 placed, so that every later address stays.
        if (g.pass.pass_nr != 1 && !Report_Extern_Use(op.text))
            Report(Msg_Id::Wrong_Address_Expression, Bytes(op.text), text_size);
        m.has_disp = true;
        m.disp = 0;
        out.forward = true;
        return Classified::Operand;
    }
    return Classified::Reported;
}

void On_Token_Forms(const Keyword_Entry *params) {
    Stmt_State &s = g.stmt;
    const Mnemonic &m = Mnemonics()[params->param1];
    if (Tracing()) // the record's text is built only when it is kept
        Trace_Msg(Form_Record_Text(Form_Record::Keyword, m.name));
    Clear_Statement_Flags();
    s.form_mnemonic = static_cast<std::int32_t>(params->param1);
    s.form_keyword = s.keyword_start; // Check_Token has just found it
    s.form_keyword_size = s.keyword_size;
    if (m.max_ops == 0) {
        Finish();
        return;
    }
    g.pass.parse_mode = MODE_FORMS;
}

void On_Token_SHORT(const Keyword_Entry *) {
    Trace_Msg("+++On Token SHORT");
    g.stmt.flag_short = true;
}

void On_Mode_Forms(const std::uint8_t *token_start, std::uint32_t token_size) {
    Stmt_State &s = g.stmt;
    if (s.form_mnemonic < 0) { // not opened by a keyword of the table
        g.pass.parse_mode = MODE_DEFAULT;
        return;
    }
    if (Tracing()) { // the record's text is built only when it is kept
        const std::string text = Form_Record_Text(Form_Record::Operand, Open_Mnemonic().name);
        Trace_Log::Run t(g.run.ods);
        t.Msg(text);
        t.Text(token_start, token_size);
    }
    const Classified c = Classify_Token(token_start, token_size, s.form_ops[s.form_op_count]);
    if (c == Classified::Keyword) {
        // Another keyword ends the statement and starts the next one on the line.
        Finish();
        On_Mode_Default(token_start, token_size);
        return;
    }
    Take(c);
}

void On_Mode_Forms_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    Stmt_State &s = g.stmt;
    if (s.form_mnemonic < 0) {
        g.pass.parse_mode = MODE_DEFAULT;
        return;
    }
    if (Tracing()) { // the record's text is built only when it is kept
        const std::string text = Form_Record_Text(Form_Record::Bracketed, Open_Mnemonic().name);
        Trace_Log::Run t(g.run.ods);
        t.Msg(text);
        t.Text(token_start, token_size);
        t.Dec(token_size);
    }
    Take(Classify_Bracketed(token_start, token_size, s.form_ops[s.form_op_count]));
}

void End_Forms_Statement() {
    if (g.stmt.form_mnemonic >= 0) Finish();
    g.pass.parse_mode = MODE_DEFAULT;
}

void Void_Forms_Statement(Msg_Id lexer_report) {
    if (g.stmt.form_mnemonic < 0) return;
    if (lexer_report == Msg_Id::Expecting_End_Quote ||
        lexer_report == Msg_Id::Expecting_End_Bracket)
        Take(Classified::Reported);
    else if (lexer_report == Msg_Id::Expecting_Start_Bracket ||
             lexer_report == Msg_Id::Bracket_Nesting)
        g.stmt.form_void = true;
}

void Encode_Extra_Form(std::string_view mnemonic, const std::uint8_t *token_start,
                       std::uint32_t token_size, Token_Form form) {
    Operand op;
    const Classified c =
        form == Token_Form::Bracketed ? Classify_Bracketed(token_start, token_size, op)
        : form == Token_Form::Plain   ? Classify_Token(token_start, token_size, op)
                                      : Classify_Non_Register(token_start, token_size, op);
    if (c == Classified::Qualifier) return; // the operand is still to come
    g.pass.parse_mode = MODE_DEFAULT;
    if (c == Classified::Keyword) {
        Report(Msg_Id::Cannot_Use_Here, token_start, token_size);
        return;
    }
    if (c == Classified::Reported) return;
    // push byte 5 is the byte form of push 5 (a 32-bit push)
    if (mnemonic == "push" && op.kind != Operand_Kind::Memory && op.size == 8) op.size = 0;
    const std::int32_t id = Find_Mnemonic(mnemonic);
    if (id < 0) return;
    Encode_Statement(Mnemonics()[static_cast<std::size_t>(id)], std::span<const Operand>(&op, 1),
                     Options());
}
