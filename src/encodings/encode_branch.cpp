/*
 * Emits near calls and jumps. Direct ones (E8, E9) hold a displacement from the next instruction;
 * those through a register or memory start with FF, where the ModRM reg field picks the operation:
 * 2 calls, 4 jumps.
 */
#include "encodings/encoders.h"
#include "encodings/modrm.h"
#include "encodings/output_image.h"
#include "util/print.h"

namespace {
// E8/E9 and the 32-bit displacement from the end of the instruction.
void Encode_Relative(std::uint32_t opcode, std::uint32_t target, std::string_view trace) {
    Emit8(opcode);
    // The opcode is already out, so addr_crt is at the displacement field. A jump to itself at
    // 1000h gives 1000h - 1005h = FFFFFFFBh, or -5.
    const std::uint32_t disp = target - (g_image_pass.addr_crt + 4);
    Trace_Msg(trace);
    Trace_Dec(disp);
    Emit32(disp);
}
} // namespace

void Encode_CALL_Label(std::uint32_t call_here, Call_Of target) {
    Trace_Msg(target == Call_Of::Proc ? "+++Encode Call PROC" : "+++Encode Call Label");
    Encode_Relative(0xE8, call_here, "Call Displacement:");
}

void Encode_CALL_Reg(std::uint32_t reg) {
    Trace_Msg("+++Encode Call Register");
    Emit8(0xFF);
    // Register 3 gives D3h; a number above 7 would spill into the operation field.
    Emit8(0xD0 | reg);
}

void Encode_JMP_Label(std::uint32_t jmp_here) {
    Encode_Relative(0xE9, jmp_here, "Jump Displacement:");
}

void Encode_JMP_Reg(std::uint32_t reg) {
    Emit8(0xFF);
    Emit8(0xE0 | reg);
}

void Encode_JMP_Indirect_Reg(std::uint32_t reg) {
    Emit8(0xFF);
    Emit_Mem_Operand(4, Mem_Base(reg));
}

void Encode_JMP_Indirect_Mem(std::uint32_t jmp_by_here) {
    Trace_Msg("Encode JMP Indirect Mem");
    Emit8(0xFF);
    Emit_Mem_Operand(4, Mem_Direct(jmp_by_here));
}

void Encode_JMP_ModRM(const Modrm_Descriptor &d) {
    Trace_Msg("+++Encode JMP ModRM");
    Trace_Modrm_Descriptor(d);
    Emit8(0xFF);
    Emit_Modrm_Descriptor(4, d, Disp_Size::Always_32);
}
