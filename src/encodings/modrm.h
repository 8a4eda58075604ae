// The one builder of memory operands: ModRM, SIB and displacement for a reg field.
#pragma once
#include <cstdint>

struct Mem_Operand {
    bool has_base = false;
    std::uint32_t base = 0;
    bool has_index = false;
    std::uint32_t index = 0;
    std::uint32_t scale = 0; // as written: 2, 4, 8 select their SIB bits, anything else 1
    bool has_disp = false;
    std::uint32_t disp = 0;
};

// Forms of the memory operand descriptor that can be encoded.
enum class Modrm_Form { None, Base_Disp, Base_Index, Index_Disp, Base_Index_Disp, Index_Only };

// The form of the descriptor as the parser left it (after the esp index is settled).
Modrm_Form Modrm_Descriptor_Form();
// An esp index without a scale moves into the base; false when the operand cannot be
// encoded (esp index with a scale, or no form fits).
bool Settle_Modrm_Descriptor();

// Emits ModRM (reg field g), SIB and displacement. allow_short lets a displacement below
// 80h take one byte; trace_sib writes the SIB trace of three-factor operands.
void Emit_Mem_Operand(std::uint32_t g, const Mem_Operand &m, bool allow_short, bool trace_sib);
// The descriptor's fields as the three ModRM encoders trace them before their opcode.
void Trace_Modrm_Descriptor();
// The descriptor's operand (case traces and bytes), after the opcode.
void Emit_Modrm_Descriptor(std::uint32_t g, bool allow_short);
