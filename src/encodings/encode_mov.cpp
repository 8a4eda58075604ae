/*
 * Emits the mov forms for 8, 16 or 32 bits in the order the processor reads them: operand size
 * prefix, opcode, operand bytes, immediate. Most encoders name the 32-bit opcode and let a shared
 * helper turn it into the form for the size class. The operand bytes then come from register
 * numbers, a fixed address or a parsed memory operand.
 */
#include "encodings/encoders.h"
#include "encodings/modrm.h"
#include "encodings/output_image.h"
#include "util/print.h"

namespace {
// Prefix and opcode for an operand size class: 16 adds 66h, 8 takes the byte form
// (the opcode one lower: 8B/8A, 89/88, C7/C6, A1/A0, A3/A2).
void Emit_Sized_Opcode(std::uint32_t size_class, std::uint32_t opcode32) {
    // The prefix has to precede the opcode it modifies. A class other than 8 or 16 is encoded as
    // 32 bits.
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

} // namespace

void Encode_MOV_Reg2_Reg1(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV Reg2 to Reg1");
    Emit_Sized_Opcode(size, 0x8B);
    // Opcode 8B has its destination in the reg field, hence reg1 in bits 3 to 5: mov ecx, ebx
    // gives C0h | 08h | 03h = CBh.
    Emit8(0xC0 | (reg1 << 3) | reg2);
}

void Encode_MOV_Reg_Imed(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV Reg,Imed");
    if (size == 16) Encode_Operand_Size_Prefix();
    // The register sits in the low three bits of the opcode, so the byte and wide forms lie 8
    // apart and Emit_Sized_Opcode does not fit. For bx the opcode is B8h | 3 = BBh.
    Emit8((size == 8 ? 0xB0 : 0xB8) | reg);
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_MemInd(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV Reg,[Mem]");
    // Register 0 (al, ax, eax) has a form with a bare 32-bit address and no ModRM byte, one byte
    // shorter than the general one.
    if (reg == 0) {
        Emit_Sized_Opcode(size, 0xA1);
        Emit32(imediate);
        return;
    }
    Emit_Sized_Opcode(size, 0x8B);
    Emit_Mem_Operand(reg, Mem_Direct(imediate));
}

void Encode_MOV_MemInd_Reg(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [Mem],Reg");
    if (reg == 0) {
        Emit_Sized_Opcode(size, 0xA3);
        Emit32(imediate);
        return;
    }
    Emit_Sized_Opcode(size, 0x89);
    Emit_Mem_Operand(reg, Mem_Direct(imediate));
}

void Encode_MOV_MemInd_Imed(std::uint32_t size, std::uint32_t location, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [Mem],imm");
    Trace_Dec(imediate);
    Emit_Sized_Opcode(size, 0xC7);
    // The 0 is part of the opcode (C7 /0), not a register.
    Emit_Mem_Operand(0, Mem_Direct(location));
    Emit_Immediate(size, imediate);
}

void Encode_MOV_Reg_RegInd(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV Reg,[Reg]");
    Trace_Size(size);
    Emit_Sized_Opcode(size, 0x8B);
    Emit_Mem_Operand(reg1, Mem_Base(reg2));
}

void Encode_MOV_RegInd_Reg(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2) {
    Trace_Msg("+++Encode MOV [reg1],reg2");
    Trace_Size(size);
    Emit_Sized_Opcode(size, 0x89);
    // Here reg1 holds the address and reg2 the source, the reverse of the load above.
    Emit_Mem_Operand(reg2, Mem_Base(reg1));
}

void Encode_MOV_RegInd_Imed(std::uint32_t size, std::uint32_t reg1, std::uint32_t imediate) {
    Trace_Msg("+++Encode MOV [reg1],imed");
    Emit_Sized_Opcode(size, 0xC7);
    Emit_Mem_Operand(0, Mem_Base(reg1));
    Emit_Immediate(size, imediate);
}

namespace {
// Both directions between a register and a parsed memory operand trace alike.
void Encode_MOV_Reg_And_ModRM(std::uint32_t size, std::uint32_t reg, std::uint32_t opcode32,
                              const Modrm_Descriptor &d) {
    Trace_Msg("+++Encode MOV reg1,[base+k*index+disp32");
    Trace_Modrm_Descriptor(d);
    Emit_Sized_Opcode(size, opcode32);
    // The memory operand is encoded alike for loads and stores; the opcode alone sets the
    // direction.
    Emit_Modrm_Descriptor(reg, d, Disp_Size::Short_When_Below_80h);
}
} // namespace

void Encode_MOV_Reg_ModRM(std::uint32_t size, std::uint32_t reg, const Modrm_Descriptor &d) {
    Encode_MOV_Reg_And_ModRM(size, reg, 0x8B, d);
}

void Encode_MOV_ModRM_Reg(std::uint32_t size, std::uint32_t reg, const Modrm_Descriptor &d) {
    Encode_MOV_Reg_And_ModRM(size, reg, 0x89, d);
}

void Encode_MOV_ModRM_Imed(std::uint32_t size, std::uint32_t value, const Modrm_Descriptor &d) {
    Trace_Msg("+++Encode MOV [base+k*index+disp32],1234h");
    Trace_Modrm_Descriptor(d);
    Emit_Sized_Opcode(size, 0xC7);
    Emit_Modrm_Descriptor(0, d, Disp_Size::Short_When_Below_80h);
    // The immediate has to follow the address bytes, and its width comes from the size class.
    Emit_Immediate(size, value);
}
