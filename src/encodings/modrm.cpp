/*
 * Turns a memory operand into its ModRM byte, optional SIB byte and displacement, written in that
 * order through the emit helpers. Emit_Mem_Operand picks the layout from the has_ flags alone and
 * checks nothing. A parsed descriptor therefore goes through Settle_Modrm_Descriptor first, which
 * moves an esp index out of the way and rejects combinations with no form. Emit_Modrm_Descriptor
 * then adds the traces and hands the operand on.
 */
#include "encodings/modrm.h"

#include "encodings/output_image.h"
#include "util/print.h"

namespace {
constexpr std::uint32_t kEsp = 4;
constexpr std::uint32_t kEbp = 5;

std::uint32_t Scale_Bits(std::uint32_t scale) {
    switch (scale) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return 0;
    }
}

void Emit_ModRM(std::uint32_t mod, std::uint32_t reg_field, std::uint32_t rm) {
    Emit8((mod << 6) | ((reg_field & 7) << 3) | (rm & 7));
}

void Emit_SIB(const Mem_Operand &m, std::uint32_t base, Sib_Trace sib_trace) {
    const std::uint32_t scale = m.has_scale ? Scale_Bits(m.scale) : 0;
    const std::uint32_t sib = (scale << 6) | ((m.index & 7) << 3) | (base & 7);
    if (sib_trace == Sib_Trace::On) {
        Trace_Msg("SIB:");
        Trace_Hex(sib);
    }
    Emit8(sib);
}

// The stored byte is sign-extended by the processor, so 80h and above need four bytes. Written
// with a minus, FFFFFFFCh (-4) passes and is stored as FCh; the same value without a minus takes
// 32 bits.
bool Short_Disp(const Mem_Operand &m, Disp_Size disp_size) {
    return disp_size == Disp_Size::Short_When_Below_80h && !m.disp_long &&
           (m.disp < 0x80 || (m.disp_minus && m.disp >= 0xFFFFFF80u));
}
} // namespace

void Emit_Mem_Operand(std::uint32_t reg_field, const Mem_Operand &m, Disp_Size disp_size,
                      Sib_Trace sib_trace) {
    const std::uint32_t r = reg_field;
    if (!m.has_index) {
        if (m.has_base && !m.has_disp) { // [reg]
            // With mod 0, r/m 5 means a bare 32-bit address, so [ebp] is stored as [ebp+0]: for
            // reg field 0 the bytes are 45 00.
            if (m.base == kEbp) {
                Emit_ModRM(1, r, kEbp);
                Emit8(0);
            } else {
                Emit_ModRM(0, r, m.base);
                // An r/m of 4 announces a SIB byte, so an esp base must have one; 24h is index 4
                // (no index) with base 4.
                if (m.base == kEsp) Emit8(0x24);
            }
        } else if (m.has_base) { // [base+disp]
            const bool s = Short_Disp(m, disp_size);
            Emit_ModRM(s ? 1 : 2, r, m.base);
            if (m.base == kEsp) Emit8(0x24);
            s ? Emit8(m.disp) : Emit32(m.disp);
        } else { // [disp32]
            Emit_ModRM(0, r, 5);
            Emit32(m.disp);
        }
        return;
    }
    if (!m.has_base) { // [index*scale+disp32], the displacement 0 when none was written
        Emit_ModRM(0, r, 4);
        // Base 5 under mod 0 means no base and a 32-bit displacement, which must follow even when
        // it is 0: [ecx*4] gives SIB 8Dh and four zero bytes.
        Emit_SIB(m, 5, Sib_Trace::Off);
        Emit32(m.has_disp ? m.disp : 0);
        return;
    }
    if (!m.has_disp) { // [base+index*scale]
        // The same rule holds inside the SIB byte: an ebp base needs mod 1 and a zero displacement
        // byte.
        if (m.base == kEbp) {
            Emit_ModRM(1, r, 4);
            Emit_SIB(m, m.base, Sib_Trace::Off);
            Emit8(0);
        } else {
            Emit_ModRM(0, r, 4);
            Emit_SIB(m, m.base, Sib_Trace::Off);
        }
        return;
    }
    const bool s = Short_Disp(m, disp_size); // [base+index*scale+disp]
    Emit_ModRM(s ? 1 : 2, r, 4);
    Emit_SIB(m, m.base, sib_trace);
    s ? Emit8(m.disp) : Emit32(m.disp);
}

Modrm_Form Modrm_Descriptor_Form(const Modrm_Descriptor &d) {
    const Mem_Operand &m = d.mem;
    // The factor count must agree with the flags: a replaced factor is counted again, so two
    // factors that set just one flag give None.
    if (d.factor_nr == 2) {
        if (m.has_base && m.has_disp) return Modrm_Form::Base_Disp;
        if (m.has_base && m.has_index) return Modrm_Form::Base_Index;
        if (m.has_index && m.has_disp) return Modrm_Form::Index_Disp;
        return Modrm_Form::None;
    }
    if (d.factor_nr == 3)
        return (m.has_base && m.has_index && m.has_disp) ? Modrm_Form::Base_Index_Disp
                                                         : Modrm_Form::None;
    if (d.factor_nr == 1 && m.has_index && m.has_scale && !m.has_base && !m.has_disp)
        return Modrm_Form::Index_Only;
    return Modrm_Form::None;
}

bool Settle_Modrm_Descriptor(Modrm_Descriptor &d) {
    Mem_Operand &m = d.mem;
    if (m.has_index && m.index == kEsp) {
        // the instruction set has no esp index: without a scale it can be the base
        if (m.has_scale || !m.has_base || m.base == kEsp) return false;
        // Swapping is sound because both registers are unscaled: [eax+esp] becomes base esp, index
        // eax. The base was checked not to be esp, so the new index is never 4.
        m.index = m.base;
        m.base = kEsp;
    }
    return Modrm_Descriptor_Form(d) != Modrm_Form::None;
}

void Trace_Modrm_Descriptor(const Modrm_Descriptor &d) {
    const Mem_Operand &m = d.mem;
    Trace_Log::Run t(g_report.ods);
    t.Msg("Modrm scale:");
    t.Dec(m.scale);
    t.Dec(m.has_scale ? 1u : 0u);
    t.Msg("Modrm index:");
    t.Dec(m.index);
    t.Dec(m.has_index ? 1u : 0u);
    t.Msg("Modrm base:");
    t.Dec(m.base);
    t.Dec(m.has_base ? 1u : 0u);
    t.Msg("Modrm Displ:");
    t.Dec(m.disp);
    t.Dec(m.has_disp ? 1u : 0u);
}

void Emit_Modrm_Descriptor(std::uint32_t reg_field, const Modrm_Descriptor &d,
                           Disp_Size disp_size) {
    const Modrm_Form form = Modrm_Descriptor_Form(d);
    if (d.factor_nr == 2) {
        Trace_Msg("Factors 2");
        Trace_Msg(form == Modrm_Form::Base_Disp    ? "Base+Disp"
                  : form == Modrm_Form::Base_Index ? "Base+Index"
                                                   : "Index+Displ");
    }
    Emit_Mem_Operand(reg_field, d.mem, disp_size,
                     form == Modrm_Form::Base_Index_Disp ? Sib_Trace::On : Sib_Trace::Off);
}
