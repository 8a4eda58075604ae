// The one builder of memory operands: ModRM, SIB and displacement for a reg field.
#pragma once
#include <cstdint>

// A memory operand: which of base, index, scale and displacement were written, and
// their values (registers by number 0..7).
struct Mem_Operand {
    bool has_base = false;
    std::uint32_t base = 0;
    bool has_index = false;
    std::uint32_t index = 0;
    bool has_scale = false;
    std::uint32_t scale = 0; // as written: 2, 4, 8 select their SIB bits, anything else 1
    bool has_disp = false;
    std::uint32_t disp = 0;
    bool disp_minus = false; // written with a minus: -128..-1 may take the short form too
    bool disp_long = false;  // a label's address, or a value pass 1 did not know: 32 bits
};

// [reg] and [address].
inline Mem_Operand Mem_Base(std::uint32_t reg) {
    Mem_Operand m;
    m.has_base = true;
    m.base = reg;
    return m;
}
inline Mem_Operand Mem_Direct(std::uint32_t address) {
    Mem_Operand m;
    m.has_disp = true;
    m.disp = address;
    return m;
}

// A memory operand as the parser collects it from a bracketed expression: the operand,
// the factors met (registers and displacements, a replaced one counted again), and the
// parser's own marks.
struct Modrm_Descriptor {
    Mem_Operand mem;
    std::uint32_t factor_nr = 0;
    bool star = false;   // the factor just ended was followed by '*'
    bool narrow = false; // an 8- or 16-bit register was named
    // The displacement is the sum of its terms (mem.disp, wrapping at 32 bits): each goes
    // through Add_Disp_Term. The factor being read follows a minus; some number's digits
    // did not fit 32 bits. (A minus written anywhere is mem.disp_minus: then several terms
    // may be summed, and a sum that fits -128..-1 takes the short form.)
    bool minus = false;
    bool too_big = false;
    // A named slot (an argument or a local) stands among the terms: one at most, as one
    // label at most, since two would add ebp twice.
    bool slot = false;
    // Names among the terms (labels, constants, $, Name.member, named slots): how many,
    // and labels added less labels subtracted (one at most may stay). A term that forces
    // the 32-bit displacement (an address, or a value pass 1 did not have) sets
    // mem.disp_long.
    std::uint32_t names = 0;
    std::int32_t addresses = 0;
    // Labels that pass 1 had not met yet (it took them as names not defined yet), counted
    // apart so that the operand gets pass 1's form; reported when the whole does not cancel.
    std::int32_t late_addresses = 0;
    // Terms of any kind pass 1 had not met yet: with one, pass 1 cannot tell whether the
    // labels cancel, so the operand keeps its form and pass 2 judges the whole.
    std::uint32_t late_terms = 0;
    // Pass 2 met a name defined nowhere beside other terms: it stands in as 0, as pass 1
    // took it, so that the operand keeps pass 1's form and length (and is reported).
    bool undefined = false;
    // A constant expression of numbers among the terms that is no value or an invalid
    // one ([ebx+1/0], [ebx+(1]): reported in both passes.
    bool bad_expression = false;
};

// Forms of the memory operand descriptor that can be encoded.
enum class Modrm_Form { None, Base_Disp, Base_Index, Index_Disp, Base_Index_Disp, Index_Only };

// The form of the descriptor as the parser left it (after the esp index is settled).
Modrm_Form Modrm_Descriptor_Form(const Modrm_Descriptor &d);
// An esp index without a scale moves into the base; false when the operand cannot be
// encoded (esp index with a scale, or no form fits).
bool Settle_Modrm_Descriptor(Modrm_Descriptor &d);

// How a displacement beside a base register is stored: always in four bytes, or in one
// when it is below 80h (or, written with a minus, from -128 to -1).
enum class Disp_Size : std::uint8_t { Always_32, Short_When_Below_80h };
// Whether the SIB byte of a base+index+displacement operand is traced.
enum class Sib_Trace : std::uint8_t { Off, On };

// Emits ModRM (with reg_field, the register or opcode extension), SIB and displacement.
void Emit_Mem_Operand(std::uint32_t reg_field, const Mem_Operand &m,
                      Disp_Size disp_size = Disp_Size::Always_32,
                      Sib_Trace sib_trace = Sib_Trace::Off);
// The descriptor's fields as the three ModRM encoders trace them before their opcode.
void Trace_Modrm_Descriptor(const Modrm_Descriptor &d);
// The descriptor's operand (case traces and bytes), after the opcode.
void Emit_Modrm_Descriptor(std::uint32_t reg_field, const Modrm_Descriptor &d, Disp_Size disp_size);
