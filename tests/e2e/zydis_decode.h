// In-process decoding of 32-bit machine code with Zydis, for tests that check many
// instructions at once (one objdump process per case would be far too slow).
//
// Each instruction is written out the way objdump -D -b binary -mi386 -Mintel
// prints it and then passed through the same normaliser as Objdump_Intel
// (harness.h), so one expected text serves both decoders:
//   8B 43 04      -> "mov eax,dword ptr [ebx+0x4]"
//   83 C0 FF      -> "add eax,0xffffffff"      (immediates in the operand's size)
//   D1 E0         -> "shl eax,1"
//   0F 84 rel32   -> "je 0x1234"               (the absolute target, from `origin`)
//   F3 A4         -> "rep movs byte ptr es:[edi],byte ptr [esi]"
//   A1 00 10 0 0  -> "mov eax,[0x1000]"        (no size for moffs, as objdump)
// Mnemonics are objdump's: je/jne/jae/ja/jge/jg (and the same for setcc and
// cmovcc), pusha/popa/pushf/popf/iret, fwait, movs/cmps/scas/lods/stos/ins/outs
// with their operands, xlat with its memory operand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Decoded_Instruction {
    std::size_t offset = 0; // from the start of the image
    std::size_t length = 0; // in bytes; 1 for bytes that do not decode
    std::string text;       // "(bad)" for bytes that do not decode
    // How the instruction was encoded where the text does not tell: the size in
    // bits of its first immediate and of its displacement as placed (0: none).
    unsigned imm_bits = 0;
    unsigned disp_bits = 0;
};

// Decodes the instruction at `offset` of `image` (offset < image.size()); `origin`
// is the address of image[0], for branch targets.
Decoded_Instruction Zydis_Decode(const std::string &image, std::size_t offset,
                                 std::uint32_t origin = 0);

// Decodes the whole image, one instruction after another.
std::vector<Decoded_Instruction> Zydis_Intel(const std::string &image, std::uint32_t origin = 0);

// The texts of Zydis_Intel, for comparing with Objdump_Intel.
std::vector<std::string> Zydis_Texts(const std::string &image, std::uint32_t origin = 0);
