// Operand handlers of push, pop, retn, call and jmp.
#include "parser/operands.h"
#include "assembler_state.h"
#include "encodings/encoders.h"
#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/recognise.h"
#include "parser/replay.h"
#include "parser/values.h"
#include "procedures/procedures.h"
#include "util/messages.h"
#include "util/print.h"

namespace {
// A size keyword or `short` before the operand of call or jmp: found without a trace
// record of its own (other words keep their specified records), then looked up and run
// as the keyword it is. True when it was one.
bool Take_Qualifier(const std::uint8_t *token_start, std::uint32_t token_size) {
    if (token_size < 3 || token_size > 5) return false; // no word below has another length
    bool match = false;
    for (const std::string_view w : {"byte", "word", "dword", "ptr", "short"}) {
        bool same = token_size == w.size();
        for (std::uint32_t i = 0; same && i < token_size; ++i)
            same = (token_start[i] | 0x20) == w[i];
        match = match || same;
    }
    if (!match || Check_Token(token_start, token_size) != 0) return false;
    g.stmt.token_method(g.stmt.token_params);
    return true;
}

// push and pop of a 16- or 32-bit register; an 8-bit one has no such instruction.
// Anything else is an operand of the table's forms (push imm, push and pop r/m32).
void Push_Pop(const std::uint8_t *token_start, std::uint32_t token_size, const char *found,
              void (*encode)(std::uint32_t), std::string_view mnemonic) {
    if (Void_Statement()) return;
    std::uint32_t reg = 0;
    const std::int32_t size = Check_Register(token_start, token_size, reg);
    if (size == -1) {
        Encode_Extra_Form(mnemonic, token_start, token_size, Token_Form::Not_A_Register);
        return;
    }
    if (g.stmt.flag_short) { // `short` is for jumps
        Report(Msg_Id::Invalid_Operand, token_start, token_size);
    } else if (!Register_Fits_Qualifier(static_cast<std::uint32_t>(size), token_start,
                                        token_size)) {
        // reported
    } else if (size == 8) {
        Report(Msg_Id::Wrong_Register_Size, token_start, token_size);
    } else {
        Trace_Msg(found);
        Trace_Dec(reg);
        if (size == 16) Encode_Operand_Size_Prefix();
        encode(reg);
    }
    g.pass.parse_mode = MODE_DEFAULT;
}

// call and jmp of a register, a label, a procedure, a number; a forward target gets a
// placeholder of the final length in pass 1.
void Branch(const std::uint8_t *token_start, std::uint32_t token_size, bool is_call) {
    if (Void_Statement()) return;
    std::uint32_t value = 0;
    const std::int32_t size = Check_Register(token_start, token_size, value);
    const std::uint64_t uses = g_location.context_uses;
    if (size == -1) Note_Context_Use(); // a target is judged by the pass (pass 1 may not know it)
    const std::uint32_t q = Qualifier_Size();
    if ((is_call && g.stmt.flag_short) || (size == -1 && q != 0 && q != 32)) {
        // no short call; no 8- or 16-bit relative call or jmp
        Report(Msg_Id::Invalid_Operand, token_start, token_size);
    } else if (size != -1 && !Register_Fits_Qualifier(static_cast<std::uint32_t>(size), token_start,
                                                      token_size)) {
        // reported
    } else if (size == 8) {
        Report(Msg_Id::Wrong_Register_Size, token_start, token_size);
    } else if (size != -1) {
        Trace_Msg("Register Found");
        Trace_Dec(value);
        if (size == 16) Encode_Operand_Size_Prefix();
        is_call ? Encode_CALL_Reg(value) : Encode_JMP_Reg(value);
        // A label and a procedure differ in the call's trace text only; for jmp the two
        // branches are the same, which clang-tidy takes for clones.
        // NOLINTNEXTLINE(bugprone-branch-clone)
    } else if (Check_Label(token_start, token_size, value) != -1) {
        // (a target known in both passes; with a trace log, pass 2 writes the walk anew)
        if (g_table_pass.found_settled &&
            (!Tracing() || Defer_Walk(token_start, token_size, g_table_pass.walk_at)))
            g_location.context_uses = uses;
        is_call ? Encode_CALL_Label(value) : Encode_JMP_Label(value);
    } else if (Check_Proc(token_start, token_size, value) != -1) {
        is_call ? Encode_CALL_Label(value, Call_Of::Proc) : Encode_JMP_Label(value);
    } else if (Number n; (Read_Number_Quietly(token_start, token_size, n) == 0 && n.too_big) ||
                         Evaluate_Value(token_start, token_size).too_big) {
        Report(Msg_Id::Number_Too_Big, token_start, token_size); // no such address, in either pass
    } else {
        // Pass 1 aims it at a stand-in, the next instruction: copies of its bytes in pass 1
        // say nothing of pass 2's (times).
        g.pass.stand_in_target = true;
        if (g.pass.pass_nr == 1) {
            Trace_Msg(is_call ? "Encoding Dummy Call" : "Encoding Dummy Jump");
            is_call ? Encode_CALL_Label(g.pass.addr_crt + 5)
                    : Encode_JMP_Label(g.pass.addr_crt + 5);
        } else if (Check_Value(token_start, token_size, value) == 0) {
            is_call ? Encode_CALL_Label(value) : Encode_JMP_Label(value);
        } else { // pass 1 placed a placeholder for it: a report now keeps those bytes
            const Value_Word w = Evaluate_Value(token_start, token_size); // $, label+4, ...
            if (w.kind == Value_Kind::Address || w.kind == Value_Kind::Number) {
                is_call ? Encode_CALL_Label(w.value) : Encode_JMP_Label(w.value);
            } else {
                if (w.kind == Value_Kind::Invalid)
                    Report(Msg_Id::Invalid_Operand, token_start, token_size);
                else if (!Report_Extern_Use(
                             {reinterpret_cast<const char *>(token_start), token_size}))
                    Report(Msg_Id::Label_Undefined, token_start, token_size);
                Keep_Pass_One_Bytes();
                is_call ? Encode_CALL_Label(g.pass.addr_crt + 5)
                        : Encode_JMP_Label(g.pass.addr_crt + 5);
            }
        }
    }
    g.pass.parse_mode = MODE_DEFAULT;
}
} // namespace

void On_Mode_PUSH(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Mode PUSH");
    Push_Pop(token_start, token_size, "PUSH Register Found", Encode_PUSH_Reg1, "push");
}

void On_Mode_POP(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Mode POP");
    Push_Pop(token_start, token_size, "POP Register Found", Encode_POP_Reg1, "pop");
}

void On_Mode_RETN(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("On Mode RETN");
    if (Void_Statement()) return;
    Number n;
    if (!Value_Operand(token_start, token_size, 16, Msg_Id::Unknown_Number_Format, n)) {
        // reported
    } else if (n.minus || n.value > 0xFFFFu || n.too_big) { // a count of 0..65535 bytes
        Report(Msg_Id::Number_Too_Big, token_start, token_size);
        // a constant pass 1 had not met yet fitted as the stand-in 0: its low bytes are
        // placed, so that the statement keeps pass 1's length
        if (!Evaluate_Value(token_start, token_size).known) {
            Keep_Pass_One_Bytes();
            Encode_RETN(n.value & 0xFFFFu);
        }
    } else {
        Encode_RETN(n.value);
    }
    g.pass.parse_mode = MODE_DEFAULT;
}

void On_Mode_CALL(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("On Mode Call");
    if (Take_Qualifier(token_start, token_size)) return; // call dword ptr [mem]
    Branch(token_start, token_size, true);
}

void On_Mode_JMP(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("On Mode Jump");
    if (Take_Qualifier(token_start, token_size)) return;
    if (g.stmt.flag_short) { // `jmp short target`: the 2-byte form
        Encode_Extra_Form("jmp", token_start, token_size, Token_Form::Plain);
        return;
    }
    Branch(token_start, token_size, false);
}

void On_Mode_Call_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("On Mode Call []");
    Encode_Extra_Form("call", token_start, token_size, Token_Form::Bracketed);
}

void On_Mode_Push_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Mode PUSH []");
    Encode_Extra_Form("push", token_start, token_size, Token_Form::Bracketed);
}

void On_Mode_Pop_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("+++On Mode POP []");
    Encode_Extra_Form("pop", token_start, token_size, Token_Form::Bracketed);
}

void On_Mode_JMP_Br(const std::uint8_t *token_start, std::uint32_t token_size) {
    Trace_Msg("On Mode Jump []");
    if (Void_Statement()) return;
    const std::uint32_t q = Qualifier_Size();
    if (g.stmt.flag_short || (q != 0 && q != 32)) { // jmp [mem] takes a dword
        Report(Msg_Id::Invalid_Operand, token_start, token_size);
        g.pass.parse_mode = MODE_DEFAULT;
        return;
    }
    const Bracket_Operand op = Classify_Bracket(token_start, token_size);
    switch (op.kind) {
    case Bracket_Kind::Empty: Report(Msg_Id::Empty_Brackets, token_start, token_size); break;
    case Bracket_Kind::Register: Encode_JMP_Indirect_Reg(op.value); break;
    case Bracket_Kind::Label:
    case Bracket_Kind::Number: Encode_JMP_Indirect_Mem(op.value); break;
    case Bracket_Kind::Expression: Encode_JMP_ModRM(g.stmt.modrm); break;
    case Bracket_Kind::Narrow: Report(Msg_Id::Wrong_Register_Size, op.text); break;
    case Bracket_Kind::Not_Encodable: Report(Msg_Id::Wrong_Address_Expression, op.text); break;
    case Bracket_Kind::Too_Big: Report(Msg_Id::Number_Too_Big, op.text); break;
    case Bracket_Kind::Unresolved: // pass 2 says so, and places pass 1's bytes again
        Note_Context_Use();
        if (g.pass.pass_nr != 1) {
            if (!Report_Extern_Use(op.text)) Report(Msg_Id::Wrong_Address_Expression, op.text);
            Keep_Pass_One_Bytes();
        }
        Encode_JMP_Indirect_Mem(0);
        break;
    }
    g.pass.parse_mode = MODE_DEFAULT;
}
