/*
 * Decodes flat 32-bit code with Zydis and spells each instruction the way objdump does in Intel
 * syntax, so the two can be compared as text. Zydis_Decode handles one instruction: it picks the
 * operands objdump would show, joins prefixes, mnemonic and operands, and passes the line through
 * Normalise_Instruction, which settles case and drops the default segment. Zydis_Intel repeats
 * this through an image, stepping by the decoded length, and Zydis_Texts keeps just the texts. The
 * one piece of shared state is the decoder, set up on first use and read-only from then on.
 */
#include "e2e/zydis_decode.h"

#include <Zydis/Zydis.h>

#include <array>
#include <string_view>

#include "e2e/harness.h"

namespace {

// Zydis names that objdump spells differently.
struct Name_Pair {
    std::string_view zydis;
    std::string_view objdump;
};
// The string instructions lose their size letter because their operands carry the size: "movsb"
// becomes "movs" with "byte ptr" before each operand. The array size must follow the number of
// rows.
constexpr std::array<Name_Pair, 45> kObjdump_Names = {{
    {"jz", "je"},         {"jnz", "jne"},       {"jnb", "jae"},       {"jnbe", "ja"},
    {"jnl", "jge"},       {"jnle", "jg"},       {"setz", "sete"},     {"setnz", "setne"},
    {"setnb", "setae"},   {"setnbe", "seta"},   {"setnl", "setge"},   {"setnle", "setg"},
    {"cmovz", "cmove"},   {"cmovnz", "cmovne"}, {"cmovnb", "cmovae"}, {"cmovnbe", "cmova"},
    {"cmovnl", "cmovge"}, {"cmovnle", "cmovg"}, {"pushad", "pusha"},  {"popad", "popa"},
    {"pushfd", "pushf"},  {"popfd", "popf"},    {"iretd", "iret"},    {"wait", "fwait"},
    {"movsb", "movs"},    {"movsw", "movs"},    {"movsd", "movs"},    {"cmpsb", "cmps"},
    {"cmpsw", "cmps"},    {"cmpsd", "cmps"},    {"scasb", "scas"},    {"scasw", "scas"},
    {"scasd", "scas"},    {"lodsb", "lods"},    {"lodsw", "lods"},    {"lodsd", "lods"},
    {"stosb", "stos"},    {"stosw", "stos"},    {"stosd", "stos"},    {"insb", "ins"},
    {"insw", "ins"},      {"insd", "ins"},      {"outsb", "outs"},    {"outsw", "outs"},
    {"outsd", "outs"},
}};

// The string instructions show their implicit operands, and F3 reads "rep" on
// the ones that do not compare.
bool Is_String(ZydisMnemonic m) {
    // This list steers three places: Memory_Text writes the segment, Prefix_Text chooses between
    // "rep" and "repz", and Zydis_Decode picks the operands from the hidden ones too. A mnemonic
    // added here also needs its row in kObjdump_Names.
    switch (m) {
    case ZYDIS_MNEMONIC_MOVSB:
    case ZYDIS_MNEMONIC_MOVSW:
    case ZYDIS_MNEMONIC_MOVSD:
    case ZYDIS_MNEMONIC_CMPSB:
    case ZYDIS_MNEMONIC_CMPSW:
    case ZYDIS_MNEMONIC_CMPSD:
    case ZYDIS_MNEMONIC_SCASB:
    case ZYDIS_MNEMONIC_SCASW:
    case ZYDIS_MNEMONIC_SCASD:
    case ZYDIS_MNEMONIC_LODSB:
    case ZYDIS_MNEMONIC_LODSW:
    case ZYDIS_MNEMONIC_LODSD:
    case ZYDIS_MNEMONIC_STOSB:
    case ZYDIS_MNEMONIC_STOSW:
    case ZYDIS_MNEMONIC_STOSD:
    case ZYDIS_MNEMONIC_INSB:
    case ZYDIS_MNEMONIC_INSW:
    case ZYDIS_MNEMONIC_INSD:
    case ZYDIS_MNEMONIC_OUTSB:
    case ZYDIS_MNEMONIC_OUTSW:
    case ZYDIS_MNEMONIC_OUTSD: return true;
    default: return false;
    }
}

// For these F3 means "repeat while equal", which reads "repz".
bool Is_Compare_String(ZydisMnemonic m) {
    switch (m) {
    case ZYDIS_MNEMONIC_CMPSB:
    case ZYDIS_MNEMONIC_CMPSW:
    case ZYDIS_MNEMONIC_CMPSD:
    case ZYDIS_MNEMONIC_SCASB:
    case ZYDIS_MNEMONIC_SCASW:
    case ZYDIS_MNEMONIC_SCASD: return true;
    default: return false;
    }
}

std::string Hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits;
    // The body runs at least once, so 0 gives "0x0" and not a bare "0x". Digits come out lowest
    // first and go in at the front: 26 gives "a", then "1a".
    do {
        digits.insert(digits.begin(), kDigits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

std::uint64_t Masked(std::uint64_t value, unsigned bits) {
    // Shifting a 64-bit value by 64 is undefined, so full width returns early.
    return bits >= 64 ? value : value & ((std::uint64_t{1} << bits) - 1);
}

std::string Register_Name(ZydisRegister reg) {
    // A null name must not reach the std::string constructor.
    const char *name = ZydisRegisterGetString(reg);
    return name ? name : "?";
}

std::string Size_Ptr(unsigned bits) {
    switch (bits) {
    case 8: return "BYTE PTR ";
    case 16: return "WORD PTR ";
    case 32: return "DWORD PTR ";
    case 48: return "FWORD PTR ";
    case 64: return "QWORD PTR ";
    // An operand of another size is shown without a size.
    default: return "";
    }
}

ZydisRegister Default_Segment(const ZydisDecodedOperandMem &mem) {
    // On x86 a base of ebp or esp addresses the stack segment; an index register has no such
    // effect.
    return mem.base == ZYDIS_REGISTER_EBP || mem.base == ZYDIS_REGISTER_ESP ? ZYDIS_REGISTER_SS
                                                                            : ZYDIS_REGISTER_DS;
}

// Comparing segments is not enough, since a redundant override leaves the segment at its default.
// 36 8B 45 04 still has to read "ss:[ebp+0x4]", and the prefix is the one trace of that.
bool Has_Segment_Prefix(const ZydisDecodedInstruction &in) {
    for (unsigned i = 0; i < in.raw.prefix_count; ++i) {
        switch (in.raw.prefixes[i].value) {
        case 0x26:
        case 0x2E:
        case 0x36:
        case 0x3E:
        case 0x64:
        case 0x65: return true;
        default: break;
        }
    }
    return false;
}

// objdump's memory operand: size, segment where it is written (always for the
// string operands, "ds:" for an address alone), then [base+index*scale+disp].
std::string Memory_Text(const ZydisDecodedInstruction &in, const ZydisDecodedOperand &op) {
    const ZydisDecodedOperandMem &mem = op.mem;
    std::string text;
    // The accumulator forms with a bare address (A1 and its kin) print no size, and neither does
    // lea, which computes an address without reading memory.
    const bool moffs = op.encoding == ZYDIS_OPERAND_ENCODING_DISP16_32_64;
    if (mem.type != ZYDIS_MEMOP_TYPE_AGEN && !moffs) text += Size_Ptr(op.size);

    // SIB with the "no index" code: objdump shows it as eiz, except for [esp].
    const bool has_sib = in.attributes & ZYDIS_ATTRIB_HAS_SIB;
    // Index code 4 means "no index". [esp] cannot be encoded without such a byte, so that case
    // stays plain; in 8D B4 26 00 00 00 00 the base is esi, and the text becomes [esi+eiz*1+0x0].
    const bool eiz =
        has_sib && in.raw.sib.index == 4 && !(in.raw.sib.base == 4 && in.raw.sib.scale == 0);
    const bool has_base = mem.base != ZYDIS_REGISTER_NONE;
    const bool has_index = mem.index != ZYDIS_REGISTER_NONE || eiz;

    const bool explicit_segment =
        Has_Segment_Prefix(in) || Is_String(in.mnemonic) || in.mnemonic == ZYDIS_MNEMONIC_XLAT;
    if (explicit_segment || (!has_base && !has_index) || mem.segment != Default_Segment(mem))
        text += Register_Name(mem.segment) + ":";

    // The displacement is a signed 64-bit field, so a negative one would print 16 digits without
    // the mask.
    if (!has_base && !has_index)
        return text + Hex(Masked(static_cast<std::uint64_t>(mem.disp.value), 32));

    text += "[";
    if (has_base) text += Register_Name(mem.base);
    if (has_index) {
        if (has_base) text += "+";
        text += (eiz ? std::string("eiz") : Register_Name(mem.index)) + "*" +
                std::to_string(eiz ? 1u << in.raw.sib.scale : mem.scale);
    }
    // What counts is that a displacement is encoded, not its value: 8B 43 00 reads [ebx+0x0].
    if (mem.disp.has_displacement) {
        // The negation is done in 64 bits because the lowest 32-bit value has no positive
        // counterpart. A displacement byte of FC is -4 and reads "-0x4".
        const auto disp = static_cast<std::int32_t>(mem.disp.value);
        if (disp < 0)
            text += "-" + Hex(static_cast<std::uint64_t>(-static_cast<std::int64_t>(disp)));
        else
            text += "+" + Hex(static_cast<std::uint64_t>(disp));
    }
    return text + "]";
}

std::string Operand_Text(const ZydisDecodedInstruction &in, const ZydisDecodedOperand &op,
                         std::uint64_t address) {
    switch (op.type) {
    case ZYDIS_OPERAND_TYPE_REGISTER: return Register_Name(op.reg.value);
    case ZYDIS_OPERAND_TYPE_MEMORY: return Memory_Text(in, op);
    case ZYDIS_OPERAND_TYPE_IMMEDIATE: {
        // The target counts from the end of the instruction: E8 with a zero offset at 0x100 gives
        // 0x105. The mask keeps it within 32 bits.
        if (op.imm.is_relative) {
            ZyanU64 target = 0;
            ZydisCalcAbsoluteAddress(&in, &op, address, &target);
            return Hex(Masked(target, 32));
        }
        // The shift count of D0-D3 is part of the opcode; objdump writes it "1".
        if (op.encoding == ZYDIS_OPERAND_ENCODING_NONE) return std::to_string(op.imm.value.u);
        // A sign-extended immediate reads in the instruction's operand size
        // (83 C3 FF: "add ebx,0xffffffff").
        const unsigned bits =
            op.imm.is_signed && in.operand_width > op.size ? in.operand_width : op.size;
        return Hex(Masked(op.imm.value.u, bits));
    }
    case ZYDIS_OPERAND_TYPE_POINTER: return Hex(op.ptr.segment) + ":" + Hex(op.ptr.offset);
    default: return "?";
    }
}

// Prefixes appear in byte order, each with a trailing blank so the mnemonic can follow directly.
// Segment overrides are left to Memory_Text.
std::string Prefix_Text(const ZydisDecodedInstruction &in) {
    std::string text;
    for (unsigned i = 0; i < in.raw.prefix_count; ++i) {
        switch (in.raw.prefixes[i].value) {
        case 0xF0: text += "lock "; break;
        case 0xF2: text += "repnz "; break;
        case 0xF3:
            text += Is_String(in.mnemonic) && !Is_Compare_String(in.mnemonic) ? "rep " : "repz ";
            break;
        default: break;
        }
    }
    return text;
}

std::string Mnemonic_Text(ZydisMnemonic m) {
    const char *name = ZydisMnemonicGetString(m);
    std::string_view zydis = name ? name : "?";
    // Names without a row pass through unchanged.
    for (const Name_Pair &p : kObjdump_Names)
        if (p.zydis == zydis) return std::string(p.objdump);
    return std::string(zydis);
}

const ZydisDecoder &Decoder() {
    static const ZydisDecoder decoder = [] {
        ZydisDecoder d;
        ZydisDecoderInit(&d, ZYDIS_MACHINE_MODE_LEGACY_32, ZYDIS_STACK_WIDTH_32);
        return d;
    }();
    return decoder;
}

} // namespace

// Bytes that do not decode, or an offset at or past the end, give "(bad)" with length 1, so a
// caller stepping by length keeps moving.
Decoded_Instruction Zydis_Decode(const std::string &image, std::size_t offset,
                                 std::uint32_t origin) {
    Decoded_Instruction out;
    out.offset = offset;
    ZydisDecodedInstruction in;
    std::array<ZydisDecodedOperand, ZYDIS_MAX_OPERAND_COUNT> ops{};
    // The offset is tested first because the remaining size is unsigned and would wrap. On failure
    // the function returns before reading anything from the instruction record.
    if (offset >= image.size() ||
        !ZYAN_SUCCESS(ZydisDecoderDecodeFull(&Decoder(), image.data() + offset,
                                             image.size() - offset, &in, ops.data()))) {
        out.length = 1;
        out.text = "(bad)";
        return out;
    }
    out.length = in.length;
    // This is the first immediate alone; an instruction with two, such as enter, does not report
    // its second here.
    out.imm_bits = in.raw.imm[0].size;
    out.disp_bits = in.raw.disp.size;
    const std::uint64_t address = origin + offset;

    // The operands objdump shows: the visible ones; for the string instructions
    // the memory operands and the accumulator or dx beside them; for xlat its
    // memory operand alone.
    std::vector<const ZydisDecodedOperand *> shown;
    if (Is_String(in.mnemonic)) {
        // The loop runs over the hidden operands too. The filter drops the esi, edi and ecx
        // registers, which objdump does not list, and keeps the accumulator of lods, stos and scas
        // and the dx of ins and outs.
        for (unsigned i = 0; i < in.operand_count; ++i) {
            const ZydisDecodedOperand &op = ops[i];
            const bool reg =
                op.type == ZYDIS_OPERAND_TYPE_REGISTER &&
                (op.reg.value == ZYDIS_REGISTER_AL || op.reg.value == ZYDIS_REGISTER_AX ||
                 op.reg.value == ZYDIS_REGISTER_EAX || op.reg.value == ZYDIS_REGISTER_DX);
            if (op.type == ZYDIS_OPERAND_TYPE_MEMORY || reg) shown.push_back(&op);
        }
    } else if (in.mnemonic == ZYDIS_MNEMONIC_XLAT) {
        for (unsigned i = 0; i < in.operand_count; ++i)
            if (ops[i].type == ZYDIS_OPERAND_TYPE_MEMORY) shown.push_back(&ops[i]);
    } else {
        for (unsigned i = 0; i < in.operand_count_visible; ++i)
            shown.push_back(&ops[i]);
    }

    std::string text = Prefix_Text(in) + Mnemonic_Text(in.mnemonic);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        text += i == 0 ? " " : ",";
        text += Operand_Text(in, *shown[i], address);
    }
    // For F3 A4 the joined text "rep movs BYTE PTR es:[edi],BYTE PTR ds:[esi]" becomes "rep movs
    // byte ptr es:[edi],byte ptr [esi]".
    out.text = Normalise_Instruction(text);
    return out;
}

std::vector<Decoded_Instruction> Zydis_Intel(const std::string &image, std::uint32_t origin) {
    std::vector<Decoded_Instruction> all;
    // 8B 43 04 90 is read at offsets 0 and 3 and ends at 4. The loop ends because a length is at
    // least 1; after a bad byte decoding resumes at the next one.
    for (std::size_t at = 0; at < image.size();) {
        all.push_back(Zydis_Decode(image, at, origin));
        at += all.back().length;
    }
    return all;
}

// Gives the same shape as Objdump_Intel, one text per instruction in image order, and an empty
// list for an empty image.
std::vector<std::string> Zydis_Texts(const std::string &image, std::uint32_t origin) {
    std::vector<std::string> texts;
    for (const Decoded_Instruction &d : Zydis_Intel(image, origin))
        texts.push_back(d.text);
    return texts;
}
