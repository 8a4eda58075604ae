#include "encodings/encoders.h"
#include "encodings/modrm.h"
#include "encodings/output_image.h"
#include "util/print.h"

namespace {
// Prefix and opcode for an operand size class: 16 adds 66h, 8 takes the byte form
// (the opcode one lower: 8B/8A, 89/88, C7/C6, A1/A0, A3/A2).
void Emit_Sized_Opcode(std::uint32_t size_class, std::uint32_t opcode32) {
    if (size_class == 16) Encode_Operand_Size_Prefix();
    Emit8(size_class == 8 ? opcode32 - 1 : opcode32);
}

void Emit_Immediate(std::uint32_t size_class, std::uint32_t value) {
    if (size_class == 8)
        Emit8(value);
    else if (size_class == 16)
        Emit16(value);
    else
        Emit32(value);
}

void Trace_Size(std::uint32_t size_class) {
    Trace_Msg(size_class == 8    ? "Size is 08 bits"
              : size_class == 16 ? "Size is 16 bits"
                                 : "Size is 32 bits");
}

Mem_Operand Reg_Indirect(std::uint32_t base) {
    Mem_Operand m;
    m.has_base = true;
    m.base = base;
    return m;
}

Mem_Operand Direct(std::uint32_t address) {
    Mem_Operand m;
    m.has_disp = true;
    m.disp = address;
    return m;
}
} // namespace

void Encode_MOV_Reg2_Reg1(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV Reg2 to Reg1");
    Emit_Sized_Opcode(size, 0x8B);
    Emit8(0xC0 | (reg1 << 3) | reg2);
}

void Encode_MOV_Reg_Imed(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV Reg,Imed");
    if (size == 16) Encode_Operand_Size_Prefix();
    Emit8((size == 8 ? 0xB0 : 0xB8) | reg);
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_MemInd(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV Reg,[Mem]");
    if (reg == 0) {
        Emit_Sized_Opcode(size, 0xA1);
        Emit32(imediate);
        return;
    }
    Emit_Sized_Opcode(size, 0x8B);
    Emit_Mem_Operand(reg, Direct(imediate), false, false);
}

void Encode_MOV_MemInd_Reg(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [Mem],Reg");
    if (reg == 0) {
        Emit_Sized_Opcode(size, 0xA3);
        Emit32(imediate);
        return;
    }
    Emit_Sized_Opcode(size, 0x89);
    Emit_Mem_Operand(reg, Direct(imediate), false, false);
}

void Encode_MOV_MemInd_Imed(std::uint32_t size, std::uint32_t location, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [Mem],imm");
    Trace_Dec(imediate);
    Emit_Sized_Opcode(size, 0xC7);
    Emit_Mem_Operand(0, Direct(location), false, false);
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_RegInd(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV Reg,[Reg]");
    Trace_Size(size);
    Emit_Sized_Opcode(size, 0x8B);
    Emit_Mem_Operand(reg1, Reg_Indirect(reg2), false, false);
}

void Encode_MOV_RegInd_Reg(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV [reg1],reg2");
    Trace_Size(size);
    Emit_Sized_Opcode(size, 0x89);
    Emit_Mem_Operand(reg2, Reg_Indirect(reg1), false, false);
}

void Encode_MOV_RegInd_Imed(std::uint32_t size, std::uint32_t reg1, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [reg1],imed");
    Emit_Sized_Opcode(size, 0xC7);
    Emit_Mem_Operand(0, Reg_Indirect(reg1), false, false);
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_ModRM(std::uint32_t size, std::uint32_t reg1, std::uint32_t opcode,
                          const Modrm_Descriptor &d) {
    Trace_Msg("+++Encode MOV reg1,[base+k*index+disp32");
    Trace_Modrm_Descriptor(d);
    Emit_Sized_Opcode(size, opcode);
    Emit_Modrm_Descriptor(reg1, d, true);
}

void Encode_MOV_ModRM_Imed(std::uint32_t size, std::uint32_t value, std::uint32_t opcode,
                           const Modrm_Descriptor &d) {
    Trace_Msg("+++Encode MOV [base+k*index+disp32],1234h");
    Trace_Modrm_Descriptor(d);
    Emit_Sized_Opcode(size, opcode);
    Emit_Modrm_Descriptor(0, d, true);
    Emit_Immediate(size, value);
}
