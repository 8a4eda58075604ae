// The in-process decoder against objdump: each byte sequence (written from the
// instruction reference, most of them checked with NASM) must read the same with
// both, so that a test may hold one expected text for either.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/zydis_decode.h"

namespace {

// Checks the in-process decoder against a table of byte sequences with their written texts, then
// checks objdump against that decoder over the joined bytes. Image() strings the samples together
// in table order, so entry i of a whole-image decode belongs to sample i as long as each sample is
// exactly one instruction. Single samples are decoded at kOrigin, the address their branch texts
// assume. Two further tests cover what the texts cannot show: the encoded sizes of immediate and
// displacement, and how decoding goes on after bytes that form no instruction.
struct Sample {
    const char *bytes;
    const char *text; // objdump's reading, normalised
};

// Decoded at address 1000h.
constexpr std::uint32_t kOrigin = 0x1000;

// A new row must be exactly one instruction, since the tests pair rows with decoded instructions
// by index. Branch texts are worked out for a row that starts at 1000h: 0F 84 00 01 00 00 is six
// bytes long, so its target is 1000h + 6 + 100h = 1106h, and 74 FE gives 1000h + 2 - 2 = 1000h.
const std::vector<Sample> kSamples = {
    // immediates: in the operand's size, sign-extended ones too
    {"83 C0 05", "add eax,0x5"},
    {"81 C3 05 00 00 00", "add ebx,0x5"},
    {"83 C3 FF", "add ebx,0xffffffff"},
    {"66 83 C0 FF", "add ax,0xffff"},
    {"04 FF", "add al,0xff"},
    {"05 78 56 34 12", "add eax,0x12345678"},
    {"66 05 34 12", "add ax,0x1234"},
    {"6A FF", "push 0xffffffff"},
    {"6A 80", "push 0xffffff80"},
    {"68 05 00 00 00", "push 0x5"},
    {"6B C3 FF", "imul eax,ebx,0xffffffff"},
    {"69 C3 00 01 00 00", "imul eax,ebx,0x100"},
    {"66 6B C3 80", "imul ax,bx,0xff80"},
    {"C8 10 00 00", "enter 0x10,0x0"},
    {"C2 08 00", "ret 0x8"},
    {"CD 03", "int 0x3"},
    {"CC", "int3"},
    {"E4 10", "in al,0x10"},
    {"E5 10", "in eax,0x10"},
    {"66 ED", "in ax,dx"},
    {"EC", "in al,dx"},
    {"E6 10", "out 0x10,al"},
    {"66 EF", "out dx,ax"},
    {"D4 0A", "aam 0xa"},
    // memory operands
    {"8B 44 8B 10", "mov eax,dword ptr [ebx+ecx*4+0x10]"},
    {"8B 04 8D 00 00 00 00", "mov eax,dword ptr [ecx*4+0x0]"},
    {"8B 04 8D F0 FF FF FF", "mov eax,dword ptr [ecx*4-0x10]"},
    {"8B 05 F0 FF FF FF", "mov eax,dword ptr [0xfffffff0]"},
    {"8B 04 0B", "mov eax,dword ptr [ebx+ecx*1]"},
    {"8B 43 FC", "mov eax,dword ptr [ebx-0x4]"},
    {"8B 83 80 FF FF FF", "mov eax,dword ptr [ebx-0x80]"},
    {"8B 83 00 00 00 80", "mov eax,dword ptr [ebx-0x80000000]"},
    {"8B 83 FF FF FF 7F", "mov eax,dword ptr [ebx+0x7fffffff]"},
    {"8B 04 24", "mov eax,dword ptr [esp]"},
    {"8B 44 24 00", "mov eax,dword ptr [esp+0x0]"},
    {"8B 45 00", "mov eax,dword ptr [ebp+0x0]"},
    {"8B 04 25 00 10 00 00", "mov eax,dword ptr [eiz*1+0x1000]"},
    {"8B 04 20", "mov eax,dword ptr [eax+eiz*1]"},
    {"8B 04 64", "mov eax,dword ptr [esp+eiz*2]"},
    {"A1 00 10 00 00", "mov eax,[0x1000]"},
    {"A1 80 FF FF FF", "mov eax,[0xffffff80]"},
    {"8B 0D 00 10 00 00", "mov ecx,dword ptr [0x1000]"},
    {"26 8B 03", "mov eax,dword ptr es:[ebx]"},
    {"36 8B 45 00", "mov eax,dword ptr ss:[ebp+0x0]"},
    {"3E 8B 45 00", "mov eax,dword ptr [ebp+0x0]"},
    {"8D 43 04", "lea eax,[ebx+0x4]"},
    {"8D 04 8D 00 00 00 00", "lea eax,[ecx*4+0x0]"},
    {"FF 53 04", "call dword ptr [ebx+0x4]"},
    {"FF 33", "push dword ptr [ebx]"},
    {"8F 03", "pop dword ptr [ebx]"},
    {"FF 20", "jmp dword ptr [eax]"},
    {"0F B6 03", "movzx eax,byte ptr [ebx]"},
    {"0F B7 03", "movzx eax,word ptr [ebx]"},
    {"66 0F BE C3", "movsx ax,bl"},
    // shifts: the count 1 of D0-D3 reads "1"
    {"D1 E0", "shl eax,1"},
    {"C1 E0 05", "shl eax,0x5"},
    {"D2 23", "shl byte ptr [ebx],cl"},
    {"D1 D0", "rcl eax,1"},
    {"66 D1 F8", "sar ax,1"},
    {"0F A4 D8 04", "shld eax,ebx,0x4"},
    {"0F AD 03", "shrd dword ptr [ebx],eax,cl"},
    // branches: absolute targets from the origin
    {"0F 84 00 01 00 00", "je 0x1106"},
    {"74 FE", "je 0x1000"},
    {"75 00", "jne 0x1002"},
    {"73 00", "jae 0x1002"},
    {"77 00", "ja 0x1002"},
    {"7D 00", "jge 0x1002"},
    {"7F 00", "jg 0x1002"},
    {"0F 8C 00 00 00 00", "jl 0x1006"},
    {"E9 F0 FF FF FF", "jmp 0xff5"},
    {"E8 00 00 00 00", "call 0x1005"},
    {"E1 FE", "loope 0x1000"},
    {"E0 FE", "loopne 0x1000"},
    {"E2 FE", "loop 0x1000"},
    {"E3 FE", "jecxz 0x1000"},
    // setcc and cmovcc take the names objdump gives
    {"0F 94 C0", "sete al"},
    {"0F 95 03", "setne byte ptr [ebx]"},
    {"0F 93 C0", "setae al"},
    {"0F 9F C0", "setg al"},
    {"0F 43 C3", "cmovae eax,ebx"},
    {"0F 4F 03", "cmovg eax,dword ptr [ebx]"},
    {"0F 44 C3", "cmove eax,ebx"},
    // strings with their implicit operands; rep / repz / repnz
    {"F3 A4", "rep movs byte ptr es:[edi],byte ptr [esi]"},
    {"66 A5", "movs word ptr es:[edi],word ptr [esi]"},
    {"A5", "movs dword ptr es:[edi],dword ptr [esi]"},
    {"F3 66 A5", "rep movs word ptr es:[edi],word ptr [esi]"},
    {"A6", "cmps byte ptr [esi],byte ptr es:[edi]"},
    {"F3 A6", "repz cmps byte ptr [esi],byte ptr es:[edi]"},
    {"F2 AF", "repnz scas eax,dword ptr es:[edi]"},
    {"AC", "lods al,byte ptr [esi]"},
    {"66 AB", "stos word ptr es:[edi],ax"},
    {"6C", "ins byte ptr es:[edi],dx"},
    {"6F", "outs dx,dword ptr [esi]"},
    {"D7", "xlat byte ptr [ebx]"},
    {"F3 C3", "repz ret"},
    {"F0 01 03", "lock add dword ptr [ebx],eax"},
    // the rest
    {"9B", "fwait"},
    {"87 CB", "xchg ebx,ecx"},
    {"91", "xchg ecx,eax"},
    {"66 91", "xchg cx,ax"},
    {"85 D8", "test eax,ebx"},
    {"F6 03 05", "test byte ptr [ebx],0x5"},
    {"A8 FF", "test al,0xff"},
    {"FF 03", "inc dword ptr [ebx]"},
    {"66 40", "inc ax"},
    {"66 F7 13", "not word ptr [ebx]"},
    {"0F BA 23 05", "bt dword ptr [ebx],0x5"},
    {"0F AB D8", "bts eax,ebx"},
    {"0F BC 03", "bsf eax,dword ptr [ebx]"},
    {"0F C9", "bswap ecx"},
    {"0F C1 03", "xadd dword ptr [ebx],eax"},
    {"0F B1 D1", "cmpxchg ecx,edx"},
    {"99", "cdq"},
    {"66 99", "cwd"},
    {"98", "cwde"},
    {"9E", "sahf"},
    {"27", "daa"},
    {"2F", "das"},
    {"0F 0B", "ud2"},
    {"60", "pusha"},
    {"9C", "pushf"},
    {"61", "popa"},
    {"9D", "popf"},
    {"CF", "iret"},
    {"F6 1E", "neg byte ptr [esi]"},
    {"F7 F9", "idiv ecx"},
    {"F6 E3", "mul bl"},
};

// Nothing goes between the samples, so a sample starts at the sum of the lengths before it.
std::string Image() {
    std::string image;
    for (const Sample &s : kSamples)
        image += From_Hex(s.bytes);
    return image;
}

TEST(Zydis_Decode, Each_Sample_Reads_As_Objdump_Prints_It) {
    const std::string image = Image();
    // Origin 0 is enough here, because this decode is used for offsets and lengths and its texts
    // are not compared.
    const std::vector<Decoded_Instruction> decoded = Zydis_Intel(image, 0);
    // Stops when a sample splits in two or runs into the next one; decoded[i] below would then
    // belong to another row or lie past the end.
    ASSERT_EQ(decoded.size(), kSamples.size());
    // The expected start of the current sample. The first two samples are 3 and 6 bytes long, so
    // it takes the values 0, 3, 9 and so on.
    std::size_t at = 0;
    for (std::size_t i = 0; i < kSamples.size(); ++i) {
        // Each sample decoded on its own, at the address the expected text assumes.
        const std::string bytes = From_Hex(kSamples[i].bytes);
        const Decoded_Instruction d = Zydis_Decode(bytes, 0, kOrigin);
        EXPECT_EQ(d.text, kSamples[i].text) << kSamples[i].bytes;
        // The decoder reads one instruction and ignores what follows, so surplus bytes in a sample
        // would still give the right text; the length exposes them.
        EXPECT_EQ(d.length, bytes.size()) << kSamples[i].bytes;
        // In the whole image, the same boundaries.
        EXPECT_EQ(decoded[i].offset, at) << kSamples[i].bytes;
        EXPECT_EQ(decoded[i].length, bytes.size()) << kSamples[i].bytes;
        at += bytes.size();
    }
}

TEST(Zydis_Decode, Objdump_Reads_The_Samples_Alike) {
    KEX_REQUIRE_OBJDUMP();
    // One objdump run over all samples; the branch targets then depend on each
    // sample's place, so the two decoders are compared with each other here (the
    // test above holds Zydis to the written texts).
    const std::string image = Image();
    // Both decoders need the same origin, because relative branches are printed with absolute
    // targets.
    const std::vector<std::string> objdump = Objdump_Intel(image, kOrigin);
    const std::vector<std::string> zydis = Zydis_Texts(image, kOrigin);
    ASSERT_EQ(objdump.size(), zydis.size());
    for (std::size_t i = 0; i < zydis.size(); ++i)
        EXPECT_EQ(zydis[i], objdump[i]) << kSamples[i].bytes;
}

TEST(Zydis_Decode, Tells_The_Sizes_Of_Immediate_And_Displacement) {
    struct Case {
        const char *bytes;
        unsigned imm_bits;
        unsigned disp_bits;
    };
    // The sizes are those in the encoding, not those in the text: 83 C3 FF reads 0xffffffff but
    // holds an 8-bit immediate. D1 E0 has none, since the count 1 is part of the opcode. C8
    // (enter) has a 16-bit and an 8-bit immediate and reports the first. A branch distance counts
    // as an immediate, so EB 00 gives 8 and no displacement.
    const Case cases[] = {
        {"83 C3 FF", 8, 0},
        {"81 C3 FF 00 00 00", 32, 0},
        {"66 05 FF 00", 16, 0},
        {"D1 E0", 0, 0},
        {"C1 E0 05", 8, 0},
        {"8B 43 04", 0, 8},
        {"8B 83 00 01 00 00", 0, 32},
        {"8B 04 24", 0, 0},
        {"83 44 24 10 05", 8, 8},
        {"C8 10 00 01", 16, 0},
        {"EB 00", 8, 0},
        {"0F 84 00 00 00 00", 32, 0},
    };
    for (const Case &c : cases) {
        // The default origin will do, as neither size depends on the address.
        const Decoded_Instruction d = Zydis_Decode(From_Hex(c.bytes), 0);
        EXPECT_EQ(d.imm_bits, c.imm_bits) << c.bytes;
        EXPECT_EQ(d.disp_bits, c.disp_bits) << c.bytes;
    }
}

TEST(Zydis_Decode, Bytes_That_Do_Not_Decode_Read_Bad_One_At_A_Time) {
    // 0F starts no complete instruction here and is given up as one byte. Decoding resumes at FF
    // 90, a call through [eax+disp32] whose four displacement bytes are missing, so FF is bad as
    // well. The 90 that is left is then a nop of its own, which makes three entries.
    const std::string image = From_Hex("0F FF 90");
    const std::vector<Decoded_Instruction> d = Zydis_Intel(image);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].text, "(bad)");
    // The length of 1 is what moves the whole-image decode on by a single byte, so that the nop at
    // the end is still found.
    EXPECT_EQ(d[0].length, 1u);
    EXPECT_EQ(d[2].text, "nop");
    // An escape byte at the very end of the image, with no opcode after it, must read as bad too.
    EXPECT_EQ(Zydis_Decode(From_Hex("0F"), 0).text, "(bad)");
}

} // namespace
