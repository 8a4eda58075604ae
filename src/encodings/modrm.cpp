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

void Emit_ModRM(std::uint32_t mod, std::uint32_t g, std::uint32_t rm) {
    Emit8((mod << 6) | ((g & 7) << 3) | (rm & 7));
}

void Emit_SIB(const Mem_Operand &m, std::uint32_t base, bool trace_sib) {
    const std::uint32_t sib = (Scale_Bits(m.scale) << 6) | ((m.index & 7) << 3) | (base & 7);
    if (trace_sib) {
        Trace_Msg("SIB:");
        Trace_Hex(sib);
    }
    Emit8(sib);
}

bool Short_Disp(const Mem_Operand &m, bool allow_short) {
    return allow_short && (m.disp < 0x80 || (m.disp_minus && m.disp >= 0xFFFFFF80u));
}
} // namespace

void Emit_Mem_Operand(std::uint32_t g, const Mem_Operand &m, bool allow_short, bool trace_sib) {
    if (!m.has_index) {
        if (m.has_base && !m.has_disp) { // [reg]
            if (m.base == kEbp) {
                Emit_ModRM(1, g, kEbp);
                Emit8(0);
            } else {
                Emit_ModRM(0, g, m.base);
                if (m.base == kEsp) Emit8(0x24);
            }
        } else if (m.has_base) { // [base+disp]
            const bool s = Short_Disp(m, allow_short);
            Emit_ModRM(s ? 1 : 2, g, m.base);
            if (m.base == kEsp) Emit8(0x24);
            s ? Emit8(m.disp) : Emit32(m.disp);
        } else { // [disp32]
            Emit_ModRM(0, g, 5);
            Emit32(m.disp);
        }
        return;
    }
    if (!m.has_base) { // [index*scale+disp32], the displacement 0 when none was written
        Emit_ModRM(0, g, 4);
        Emit_SIB(m, 5, false);
        Emit32(m.has_disp ? m.disp : 0);
        return;
    }
    if (!m.has_disp) { // [base+index*scale]
        if (m.base == kEbp) {
            Emit_ModRM(1, g, 4);
            Emit_SIB(m, m.base, false);
            Emit8(0);
        } else {
            Emit_ModRM(0, g, 4);
            Emit_SIB(m, m.base, false);
        }
        return;
    }
    const bool s = Short_Disp(m, allow_short); // [base+index*scale+disp]
    Emit_ModRM(s ? 1 : 2, g, 4);
    Emit_SIB(m, m.base, trace_sib);
    s ? Emit8(m.disp) : Emit32(m.disp);
}

Modrm_Form Modrm_Descriptor_Form(const Modrm_Descriptor &s) {
    if (s.factor_nr == 2) {
        if (s.flag_modrm_base && s.flag_modrm_disp) return Modrm_Form::Base_Disp;
        if (s.flag_modrm_base && s.flag_modrm_index) return Modrm_Form::Base_Index;
        if (s.flag_modrm_index && s.flag_modrm_disp) return Modrm_Form::Index_Disp;
        return Modrm_Form::None;
    }
    if (s.factor_nr == 3)
        return (s.flag_modrm_base && s.flag_modrm_index && s.flag_modrm_disp)
                   ? Modrm_Form::Base_Index_Disp
                   : Modrm_Form::None;
    if (s.factor_nr == 1 && s.flag_modrm_index && s.flag_modrm_scale && !s.flag_modrm_base &&
        !s.flag_modrm_disp)
        return Modrm_Form::Index_Only;
    return Modrm_Form::None;
}

bool Settle_Modrm_Descriptor(Modrm_Descriptor &s) {
    if (s.flag_modrm_index && s.modrm_index == kEsp) {
        // the instruction set has no esp index: without a scale it can be the base
        if (s.flag_modrm_scale || !s.flag_modrm_base || s.modrm_base == kEsp) return false;
        s.modrm_index = s.modrm_base;
        s.modrm_base = kEsp;
    }
    return Modrm_Descriptor_Form(s) != Modrm_Form::None;
}

void Trace_Modrm_Descriptor(const Modrm_Descriptor &s) {
    Trace_Log::Run t(g_report.ods);
    t.Msg("Modrm scale:");
    t.Dec(s.modrm_scale);
    t.Dec(s.flag_modrm_scale);
    t.Msg("Modrm index:");
    t.Dec(s.modrm_index);
    t.Dec(s.flag_modrm_index);
    t.Msg("Modrm base:");
    t.Dec(s.modrm_base);
    t.Dec(s.flag_modrm_base);
    t.Msg("Modrm Displ:");
    t.Dec(s.modrm_disp);
    t.Dec(s.flag_modrm_disp);
}

void Emit_Modrm_Descriptor(std::uint32_t g_field, const Modrm_Descriptor &s, bool allow_short) {
    Mem_Operand m;
    m.has_base = s.flag_modrm_base != 0;
    m.base = s.modrm_base;
    m.has_index = s.flag_modrm_index != 0;
    m.index = s.modrm_index;
    m.scale = s.flag_modrm_scale ? s.modrm_scale : 0;
    m.has_disp = s.flag_modrm_disp != 0;
    m.disp = s.modrm_disp;
    m.disp_minus = s.modrm_disp_minus;
    const Modrm_Form form = Modrm_Descriptor_Form(s);
    if (s.factor_nr == 2) {
        Trace_Msg("Factors 2");
        Trace_Msg(form == Modrm_Form::Base_Disp    ? "Base+Disp"
                  : form == Modrm_Form::Base_Index ? "Base+Index"
                                                   : "Index+Displ");
    }
    Emit_Mem_Operand(g_field, m, allow_short, form == Modrm_Form::Base_Index_Disp);
}
