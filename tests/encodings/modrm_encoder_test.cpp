// The three memory-expression encoders, in process: the descriptor they trace, the
// case trace of two-factor operands, the SIB trace of three-factor ones, and the bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "encodings/encoders.h"
#include "parser/operands.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

// Puts the parts in the order the encoders trace them, each value followed by its flag. The flag
// tells an absent part from a value of 0: [esi*4] has base 0 with flag 0, while [ebx+esi] has
// scale 0 with flag 0 and index 6 with flag 1.
std::string Descriptor_Trace(long scale, long fscale, long index, long findex, long base,
                             long fbase, long disp, long fdisp) {
    return Msg("Modrm scale:") + Dec(scale) + Dec(fscale) + Msg("Modrm index:") + Dec(index) +
           Dec(findex) + Msg("Modrm base:") + Dec(base) + Dec(fbase) + Msg("Modrm Displ:") +
           Dec(disp) + Dec(fdisp);
}

struct Encoder_Case {
    const char *name;
    const char *expr;
    // Reads g.stmt.modrm when it is called, not when the table is built, so the expression has to
    // be parsed first.
    std::function<void()> encode;
    std::string trace;
    const char *bytes;
};

const std::string kJmp = Msg("+++Encode JMP ModRM");
// Expected for loads and stores alike: the case that stores dx traces this line too.
const std::string kReg = Msg("+++Encode MOV reg1,[base+k*index+disp32");
const std::string kImm = Msg("+++Encode MOV [base+k*index+disp32],1234h");

TEST(Modrm_Encoders, Trace_The_Descriptor_And_The_Case_Then_Emit) {
    // The bytes can be checked by hand: for [ebx+esi*8+10h] the SIB byte has scale bits 3, index 6
    // and base 3, so C0h + 30h + 3 = F3h. The displacement 4 takes four bytes after jmp although
    // it would fit in one, and 0FFFFFFF0h, written without a minus, takes four after mov. [esi*4]
    // is a single factor, so neither a factor count nor a SIB line is traced.
    const std::vector<Encoder_Case> cases = {
        {"jmp [ebx+4]", "ebx+4", [] { Encode_JMP_ModRM(g.stmt.modrm); },
         kJmp + Descriptor_Trace(0, 0, 0, 0, 3, 1, 4, 1) + Msg("Factors 2") + Msg("Base+Disp"),
         "FF A3 04 00 00 00"},
        {"mov ecx, [ebx+esi]", "ebx+esi", [] { Encode_MOV_Reg_ModRM(32, 1, g.stmt.modrm); },
         kReg + Descriptor_Trace(0, 0, 6, 1, 3, 1, 0, 0) + Msg("Factors 2") + Msg("Base+Index"),
         "8B 0C 33"},
        {"mov [esi*4+10h], 5", "esi*4+10h", [] { Encode_MOV_ModRM_Imed(32, 5, g.stmt.modrm); },
         kImm + Descriptor_Trace(4, 1, 6, 1, 0, 0, 16, 1) + Msg("Factors 2") + Msg("Index+Displ"),
         "C7 04 B5 10 00 00 00 05 00 00 00"},
        {"mov [ebx+esi*8+10h], dx", "ebx+esi*8+10h",
         [] { Encode_MOV_ModRM_Reg(16, 2, g.stmt.modrm); },
         kReg + Descriptor_Trace(8, 1, 6, 1, 3, 1, 16, 1) + Msg("SIB:") + Hexa("f3"),
         "66 89 54 F3 10"},
        {"jmp [ebx+esi+1000h]", "ebx+esi+1000h", [] { Encode_JMP_ModRM(g.stmt.modrm); },
         kJmp + Descriptor_Trace(0, 0, 6, 1, 3, 1, 4096, 1) + Msg("SIB:") + Hexa("33"),
         "FF A4 33 00 10 00 00"},
        {"mov eax, [esi*4]", "esi*4", [] { Encode_MOV_Reg_ModRM(32, 0, g.stmt.modrm); },
         kReg + Descriptor_Trace(4, 1, 6, 1, 0, 0, 0, 0), "8B 04 B5 00 00 00 00"},
        // a displacement of 80000000h and above is traced signed
        {"mov [ebx+0FFFFFFF0h], 1", "ebx+0FFFFFFF0h",
         [] { Encode_MOV_ModRM_Imed(32, 1, g.stmt.modrm); },
         kImm + Descriptor_Trace(0, 0, 0, 0, 3, 1, -16, 1) + Msg("Factors 2") + Msg("Base+Disp"),
         "C7 83 F0 FF FF FF 01 00 00 00"},
    };
    for (const Encoder_Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fresh_State st(true);
        const std::string e = c.expr;
        ASSERT_NE(Parse_ModRM(U8(e), Size(e)), -1);
        // Drops what has been traced up to here, so that the comparison below sees the encoder's
        // lines alone.
        st.Take_Trace();
        c.encode();
        EXPECT_TRUE(Bytes_Equal(c.trace, st.Take_Trace()));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), st.Image()));
        EXPECT_EQ(st.console, "");
    }
}

TEST(Modrm_Encoders, Immediate_Size_Follows_The_Keywords_Byte_Then_Word_Then_Dword) {
    struct Case {
        int byte, word, dword;
        const char *bytes;
    };
    // Covers the eight combinations of the three flags. With {1, 1, 0} byte wins: opcode C6 and
    // one immediate byte. With {0, 1, 1} word wins: a 66 prefix and two bytes. No flag at all
    // gives the dword form.
    const std::vector<Case> cases = {
        {0, 0, 0, "C7 43 04 FE FF FF FF"}, {0, 0, 1, "C7 43 04 FE FF FF FF"},
        {0, 1, 0, "66 C7 43 04 FE FF"},    {0, 1, 1, "66 C7 43 04 FE FF"},
        {1, 0, 0, "C6 43 04 FE"},          {1, 1, 0, "C6 43 04 FE"},
        {1, 0, 1, "C6 43 04 FE"},          {1, 1, 1, "C6 43 04 FE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.byte << c.word << c.dword);
        Fresh_State st(true);
        // Set by hand in place of keywords in the source, before the destination and then the
        // source are handed over.
        g.stmt.flag_byte = static_cast<std::uint32_t>(c.byte);
        g.stmt.flag_word = static_cast<std::uint32_t>(c.word);
        g.stmt.flag_dword = static_cast<std::uint32_t>(c.dword);
        const std::string dst = "[ebx+4]";
        const std::string src = "-2"; // fits every size
        On_Mode_MOV1_Br(U8(dst), Size(dst));
        On_Mode_MOV2(U8(src), Size(src));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.bytes), st.Image()));
    }
}

} // namespace
