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
    bool disp_minus = false; // written with a minus: -128..-1 may take the short form too
};

// The memory operand as the parser collects it from a bracketed expression: the
// factors met, and which of base, index, scale and displacement were written.
struct Modrm_Descriptor {
    std::uint32_t factor_nr = 0;
    std::uint32_t flag_modrm_base = 0, modrm_base = 0;
    std::uint32_t flag_modrm_index = 0, modrm_index = 0;
    std::uint32_t flag_modrm_scale = 0, modrm_scale = 0;
    std::uint32_t flag_modrm_disp = 0, modrm_disp = 0;
    std::uint32_t flag_modrm_star = 0;
    std::uint32_t flag_modrm_narrow = 0; // an 8- or 16-bit register was named
    // The displacement is the sum of its terms (modrm_disp, wrapping at 32 bits): each
    // goes through Add_Disp_Term. The factor being read follows a minus; a minus was
    // written somewhere in the expression (then several terms may be summed, and a sum
    // that fits -128..-1 takes the short form); some number's digits did not fit 32 bits.
    bool flag_modrm_minus = false;
    bool modrm_disp_minus = false;
    bool modrm_too_big = false;
};

// Forms of the memory operand descriptor that can be encoded.
enum class Modrm_Form { None, Base_Disp, Base_Index, Index_Disp, Base_Index_Disp, Index_Only };

// The form of the descriptor as the parser left it (after the esp index is settled).
Modrm_Form Modrm_Descriptor_Form(const Modrm_Descriptor &d);
// An esp index without a scale moves into the base; false when the operand cannot be
// encoded (esp index with a scale, or no form fits).
bool Settle_Modrm_Descriptor(Modrm_Descriptor &d);

// Emits ModRM (reg field g), SIB and displacement. allow_short lets a displacement below
// 80h (or, written with a minus, from -128 to -1) take one byte; trace_sib writes the SIB trace of
// three-factor operands.
void Emit_Mem_Operand(std::uint32_t g, const Mem_Operand &m, bool allow_short, bool trace_sib);
// The descriptor's fields as the three ModRM encoders trace them before their opcode.
void Trace_Modrm_Descriptor(const Modrm_Descriptor &d);
// The descriptor's operand (case traces and bytes), after the opcode.
void Emit_Modrm_Descriptor(std::uint32_t reg_field, const Modrm_Descriptor &d, bool allow_short);
