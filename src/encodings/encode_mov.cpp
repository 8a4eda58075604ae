#include "encodings/encoders.h"
#include "encodings/modrm.h"
#include "encodings/output_image.h"
#include "util/print.h"

namespace {
PARAM_STRU &Entry(int i) {
    return g.stmt.par_base0[i];
}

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

// Size of an immediate stored to memory by the size keywords: byte, then word, then dword.
std::uint32_t Keyword_Size(std::uint32_t otherwise) {
    const Stmt_State &s = g.stmt;
    if (s.flag_byte) return 8;
    if (s.flag_word) return 16;
    if (s.flag_dword) return 32;
    return otherwise;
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

void Encode_MOV_Reg2_Reg1(std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV Reg2 to Reg1");
    Emit_Sized_Opcode(Entry(0).par_size, 0x8B);
    Emit8(0xC0 | (reg1 << 3) | reg2);
}

void Encode_MOV_Reg_Imed(std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV Reg,Imed");
    const std::uint32_t size = Entry(0).par_size;
    if (size == 16) Encode_Operand_Size_Prefix();
    Emit8((size == 8 ? 0xB0 : 0xB8) | reg);
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_MemInd(std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV Reg,[Mem]");
    const std::uint32_t size = Entry(0).par_size;
    if (reg == 0) {
        Emit_Sized_Opcode(size, 0xA1);
        Emit32(imediate);
        return;
    }
    Emit_Sized_Opcode(size, 0x8B);
    Emit_Mem_Operand(reg, Direct(imediate), false, false);
}

void Encode_MOV_MemInd_Reg(std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [Mem],Reg");
    const std::uint32_t size = Entry(1).par_size;
    if (reg == 0) {
        Emit_Sized_Opcode(size, 0xA3);
        Emit32(imediate);
        return;
    }
    Emit_Sized_Opcode(size, 0x89);
    Emit_Mem_Operand(reg, Direct(imediate), false, false);
}

void Encode_MOV_MemInd_Imed(std::uint32_t location, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [Mem],imm");
    Trace_Dec(imediate);
    const PARAM_STRU &dest = Entry(0);
    std::uint32_t by_label = 32;
    // A label met before this statement gives its size; one defined further down gets
    // 32 bits in both passes, as pass 1 could not know better.
    if (!dest.par_forward) by_label = dest.par_size == 1 ? 8 : dest.par_size == 2 ? 16 : 32;
    const std::uint32_t size = Keyword_Size(by_label);
    Emit_Sized_Opcode(size, 0xC7);
    Emit_Mem_Operand(0, Direct(location), false, false);
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_RegInd(std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV Reg,[Reg]");
    const std::uint32_t size = Entry(0).par_size;
    Trace_Size(size);
    Emit_Sized_Opcode(size, 0x8B);
    Emit_Mem_Operand(reg1, Reg_Indirect(reg2), false, false);
}

void Encode_MOV_RegInd_Reg(std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV [reg1],reg2");
    const std::uint32_t size = Entry(1).par_size;
    Trace_Size(size);
    Emit_Sized_Opcode(size, 0x89);
    Emit_Mem_Operand(reg2, Reg_Indirect(reg1), false, false);
}

void Encode_MOV_RegInd_Imed(std::uint32_t reg1, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [reg1],imed");
    const std::uint32_t size = Keyword_Size(32);
    Emit_Sized_Opcode(size, 0xC7);
    Emit_Mem_Operand(0, Reg_Indirect(reg1), false, false);
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_ModRM(std::uint32_t reg1, std::uint32_t opcode) {
    Trace_Msg("+++Encode MOV reg1,[base+k*index+disp32");
    Trace_Modrm_Descriptor();
    Emit_Sized_Opcode(Entry(opcode == 0x89 ? 1 : 0).par_size, opcode);
    Emit_Modrm_Descriptor(reg1, true);
}

void Encode_MOV_ModRM_Imed(std::uint32_t value, std::uint32_t opcode) {
    Trace_Msg("+++Encode MOV [base+k*index+disp32],1234h");
    Trace_Modrm_Descriptor();
    const std::uint32_t size = Keyword_Size(32);
    Emit_Sized_Opcode(size, opcode);
    Emit_Modrm_Descriptor(0, true);
    Emit_Immediate(size, value);
}
