/*
 * Appends short fixed-opcode instructions to the output image byte by byte through the emit calls,
 * opcode first and operands after it.
 */
#include "encodings/encoders.h"
#include "encodings/output_image.h"
#include "util/print.h"

void Encode_ENTER(std::uint32_t local_size, std::uint32_t enter_level) {
    Trace_Msg("+++Encode Enter");
    Emit8(0xC8);
    Emit16(local_size);
    Emit8(enter_level);
}

void Encode_LEAVE() {
    Emit8(0xC9);
}
void Encode_RET() {
    Emit8(0xC3);
}

void Encode_RETN(std::uint32_t param_n) {
    Emit8(0xC2);
    Emit16(param_n);
}

void Encode_PUSH_Reg1(std::uint32_t reg) {
    Trace_Msg("+++Encode PUSH Register");
    Trace_Hex(reg);
    // The register number fills the opcode's low three bits, so it must be 0..7: 3 gives 53h.
    Emit8(0x50 | reg);
}

void Encode_POP_Reg1(std::uint32_t reg) {
    Trace_Msg("+++Encode POP Register:");
    Trace_Hex(reg);
    Emit8(0x58 | reg);
}

void Encode_Operand_Size_Prefix() {
    Emit8(0x66);
}
