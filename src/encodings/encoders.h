// Instruction encoders: each appends one instruction to the output image.
#pragma once
#include <cstdint>

#include "encodings/modrm.h"

void Encode_ENTER(std::uint32_t local_size, std::uint32_t enter_level);
void Encode_LEAVE();
void Encode_RET();
void Encode_RETN(std::uint32_t param_n);
void Encode_PUSH_Reg1(std::uint32_t reg);
void Encode_POP_Reg1(std::uint32_t reg);
void Encode_Operand_Size_Prefix(); // 66h

// E8 and the 32-bit displacement to call_here. A call of a procedure is the same
// instruction; only its trace record names it so.
enum class Call_Of : std::uint8_t { Label, Proc };
void Encode_CALL_Label(std::uint32_t call_here, Call_Of target = Call_Of::Label);
void Encode_CALL_Reg(std::uint32_t reg);
void Encode_JMP_Label(std::uint32_t jmp_here);
void Encode_JMP_Reg(std::uint32_t reg);
void Encode_JMP_Indirect_Reg(std::uint32_t reg);
void Encode_JMP_Indirect_Mem(std::uint32_t jmp_by_here);
void Encode_JMP_ModRM(const Modrm_Descriptor &d);

// mov: `size` is the operand size class (8, 16, 32) the encoding is for.
void Encode_MOV_Reg2_Reg1(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2);
void Encode_MOV_Reg_Imed(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate);
void Encode_MOV_Reg_MemInd(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate);
void Encode_MOV_MemInd_Reg(std::uint32_t size, std::uint32_t reg, std::uint32_t imediate);
void Encode_MOV_MemInd_Imed(std::uint32_t size, std::uint32_t location, std::uint32_t imediate);
void Encode_MOV_Reg_RegInd(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2);
void Encode_MOV_RegInd_Reg(std::uint32_t size, std::uint32_t reg1, std::uint32_t reg2);
void Encode_MOV_RegInd_Imed(std::uint32_t size, std::uint32_t reg1, std::uint32_t imediate);
// Register from / to / immediate to a parsed memory operand (8B, 89, C7 and their
// byte and word forms).
void Encode_MOV_Reg_ModRM(std::uint32_t size, std::uint32_t reg, const Modrm_Descriptor &d);
void Encode_MOV_ModRM_Reg(std::uint32_t size, std::uint32_t reg, const Modrm_Descriptor &d);
void Encode_MOV_ModRM_Imed(std::uint32_t size, std::uint32_t value, const Modrm_Descriptor &d);
