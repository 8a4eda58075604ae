// A seeded random program over every form of the instruction set (registers of each
// size, memory operands with base, index, scale and displacement, esp and ebp among
// them, immediates at the edges of each size, 16-bit forms, branches to labels near
// and far), assembled in one run and read back in process by Zydis. Each instruction
// must decode to the text it was generated for, with the immediate and displacement
// sizes the encoding rules choose, so that a wrong opcode, ModRM, length or choice of
// form shows at the first instruction it touches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/harness.h"
#include "e2e/zydis_decode.h"

namespace {

// Used for org, for disp and as the decoder's start address. The three must agree, or branch
// targets and data addresses in the decoded text would be shifted.
constexpr std::uint32_t kOrigin = 0x1000;
constexpr int kInstructions = 40000;

// The position in each of these three tables is the register's number in the encoding. Code below
// relies on it: 0 is the accumulator, 4 is esp and 5 is ebp, so the order must not change.
const char *const kR8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char *const kR16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char *const kR32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};

// The suffix is the spelling put in the source, the second field the one spelling the decoder
// prints for that condition.
struct Condition {
    const char *suffix;
    const char *objdump;
};
// Thirty spellings fall on sixteen conditions. For example b, c and nae all come back as b, so
// "jc" in the source is expected to read "jb".
const Condition kConditions[] = {
    {"o", "o"},   {"no", "no"}, {"b", "b"},   {"c", "b"},   {"nae", "b"}, {"ae", "ae"},
    {"nb", "ae"}, {"nc", "ae"}, {"e", "e"},   {"z", "e"},   {"ne", "ne"}, {"nz", "ne"},
    {"be", "be"}, {"na", "be"}, {"a", "a"},   {"nbe", "a"}, {"s", "s"},   {"ns", "ns"},
    {"p", "p"},   {"pe", "p"},  {"np", "np"}, {"po", "np"}, {"l", "l"},   {"nge", "l"},
    {"ge", "ge"}, {"nl", "ge"}, {"le", "le"}, {"ng", "le"}, {"g", "g"},   {"nle", "g"},
};

// One generated instruction: its source and what it must decode to.
struct Item {
    std::string source;
    std::string text;   // "{T}" stands for the address of the branch target
    int target = -1;    // the item a branch goes to (its label stands before it)
    // Zero is a checked value too: it demands that the instruction carry no immediate at all, as
    // in a shift by 1.
    int imm_bits = -1;  // the immediate's size as placed; -1: not checked
    int disp_bits = -1; // the same for the displacement
};

// One operand in two spellings, built side by side from the same draws. A disp_bits of 0 means
// that no displacement may be present.
struct Mem {
    std::string source; // "[ebx+esi*4+10h]"
    std::string text;   // "[ebx+esi*4+0x10]"
    int disp_bits;
};

// Lower case without leading zeros, the way the decoded text shows numbers; 255 gives 0xff.
std::string Hex(std::uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// A number as the source writes it: decimal, or hex with h (and a leading 0).
std::string Number(std::uint32_t v, bool hex) {
    if (!hex) return std::to_string(v);
    std::ostringstream s;
    // The leading 0 is put before every hex number, needed or not, so that it starts with a digit:
    // 255 becomes 0FFh, where FFh could be taken for a name.
    s << "0" << std::uppercase << std::hex << v << "h";
    return s.str();
}

std::uint32_t Mask(std::int64_t v, int bits) {
    // The full width is a case of its own because shifting a 32-bit 1 by 32 is undefined. For the
    // others, -1 at 8 bits becomes 0xFF.
    return bits == 32 ? static_cast<std::uint32_t>(v)
                      : static_cast<std::uint32_t>(v) & ((1u << bits) - 1);
}

// Read at `bits` as signed, the value fits a signed byte.
bool Fits_Signed_Byte(std::uint32_t masked, int bits) {
    // With the top bit set, 2^bits is taken off to get the signed reading. At 16 bits 0xFF80 is
    // 65408 - 65536 = -128 and fits, while 0x0080 stays 128 and does not.
    std::int64_t s = masked;
    if (masked >> (bits - 1)) s -= std::int64_t{1} << bits;
    return s >= -128 && s <= 127;
}

// The single source of randomness for a program, handed by reference to each form. All choices
// come from one sequence of draws, so adding, removing or moving a draw changes everything
// generated after it, even with the same seed.
class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1; n must not be zero. The slight bias of the remainder does not matter for
    // picking test cases.
    unsigned Pick(unsigned n) { return static_cast<unsigned>(rng_() % n); }
    bool Coin() { return Pick(2) == 0; }

    // The index must be below 8, and any size other than 8 or 16 is treated as 32.
    const char *Reg(int bits, unsigned n) {
        return bits == 8 ? kR8[n] : bits == 16 ? kR16[n] : kR32[n];
    }
    // Each size comes up one time in three: 8 with the first draw, then the remaining two thirds
    // are split evenly.
    int Size() { return Pick(3) == 0 ? 8 : Coin() ? 16 : 32; }
    int Size_16_32() { return Coin() ? 16 : 32; }

    // Operands may be parted by a space, a comma or both, and the choice must not affect the
    // bytes. Half of the draws give the usual comma and space.
    std::string Sep() {
        switch (Pick(4)) {
        case 0: return " ";
        case 1: return ",";
        default: return ", ";
        }
    }

    // A value at the edges of `bits` (or any), written as the source would.
    struct Imm {
        std::string source;
        std::uint32_t value; // masked to the size
    };
    // Draws until a value fits the size, then returns it as source text together with the bits it
    // must leave in the instruction. The loop ends because small edges such as 0 and 1 fit every
    // size.
    Imm Immediate(int bits) {
        static const std::int64_t kEdges[] = {
            0,      1,      2,          -1,         -2,         127,        128,
            -128,   -129,   255,        256,        65535,      65536,      0x7FFF,
            -32768, 0x8000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFF80, 0xFFFFFF7F};
        std::int64_t v = 0;
        for (;;) {
            // One draw in four is a raw 32-bit number from 0 to 0xFFFFFFFF, the others come from
            // the edges. The next line then replaces one in eight with a value from -128 to 127,
            // so that the short immediate forms are met often.
            v = Pick(4) == 0 ? static_cast<std::int64_t>(rng_()) : kEdges[Pick(std::size(kEdges))];
            if (Pick(8) == 0) v = static_cast<std::int64_t>(Pick(256)) - 128;
            // The range runs from the lowest signed to the highest unsigned value of the size,
            // since the source may write either reading: -128 to 255 at 8 bits.
            const bool fits = bits == 8    ? v >= -128 && v <= 255
                              : bits == 16 ? v >= -32768 && v <= 65535
                                           : v >= -0x80000000LL && v <= 0xFFFFFFFFLL;
            if (fits) break;
        }
        const std::uint32_t masked = Mask(v, bits);
        // a negative value written with its minus, or as the bits it leaves at the size
        if (v < 0 && Coin()) return {"-" + std::to_string(-v), masked};
        // Here a negative value is written as its bits: -1 at 8 bits appears as 255 or 0FFh, while
        // the branch above writes -1. The expected value is 0xFF in both.
        return {Number(v < 0 ? masked : static_cast<std::uint32_t>(v), Coin()), masked};
    }

    // Builds one of six operand shapes, with the displacement size the encoder must pick for it.
    // The parts are all drawn up front, whether or not the shape uses them.
    Mem Memory() {
        // Values on both sides of each limit: 7Fh is the last that takes a byte, 80h the first
        // that does not, and the last two have the sign bit set.
        static const std::uint32_t kDisps[] = {
            0, 1, 4, 0x7F, 0x80, 0xFF, 0x100, 0x1234, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0};
        const unsigned base = Pick(8);
        unsigned index = Pick(8);
        // In the SIB byte the index number 4 means that there is no index. Using esi instead keeps
        // the operand valid, at the price of esi turning up twice as often.
        if (index == 4) index = 6; // esp is no index
        const unsigned scale = 1u << Pick(4);
        const std::uint32_t disp = kDisps[Pick(std::size(kDisps))];
        const bool hex = Coin();
        const std::string b = kR32[base];
        const std::string x = kR32[index];
        // A displacement from 0 to 7Fh takes a byte, any other 32 bits.
        auto disp_text = [&](std::uint32_t d) {
            // Displacements beside a register are read back as signed, so 0xFFFFFFF0 becomes
            // "-0x10". Widening to 64 bits before the minus lets 0x80000000 be negated without
            // overflow.
            return static_cast<std::int32_t>(d) < 0
                       ? "-" + Hex(static_cast<std::uint32_t>(
                                   -static_cast<std::int64_t>(static_cast<std::int32_t>(d))))
                       : "+" + Hex(d);
        };
        // This follows the number as written, not its signed reading: 0xFFFFFFF0 is -16 and would
        // fit a byte, yet 32 bits are expected.
        const int disp_size = disp <= 0x7F ? 8 : 32;
        switch (Pick(6)) {
        case 0: // [base]
            // The encoding that would mean plain [ebp] stands for an absolute address, so ebp as
            // base needs a displacement byte of zero, which then shows in the text.
            if (base == 5) return {"[ebp]", "[ebp+0x0]", 8};
            return {"[" + b + "]", "[" + b + "]", 0};
        case 1: // [base+disp]
            return {"[" + b + "+" + Number(disp, hex) + "]", "[" + b + disp_text(disp) + "]",
                    disp_size};
        case 2: { // [base+index*scale]
            // A scale of 1 is left out of the source but always appears in the expected text:
            // "[ebx+esi]" must read "[ebx+esi*1]".
            const std::string scaled = scale == 1 ? x : x + "*" + std::to_string(scale);
            // The same rule for ebp holds in the SIB byte, where base 5 without a displacement
            // means that there is no base.
            if (base == 5)
                return {"[" + b + "+" + scaled + "]",
                        "[ebp+" + x + "*" + std::to_string(scale) + "+0x0]", 8};
            return {"[" + b + "+" + scaled + "]",
                    "[" + b + "+" + x + "*" + std::to_string(scale) + "]", 0};
        }
        case 3: { // [base+index*scale+disp]
            const std::string scaled = scale == 1 ? x : x + "*" + std::to_string(scale);
            return {"[" + b + "+" + scaled + "+" + Number(disp, hex) + "]",
                    "[" + b + "+" + x + "*" + std::to_string(scale) + disp_text(disp) + "]",
                    disp_size};
        }
        case 4: { // [index*scale+disp]: no base, a 32-bit displacement
            // Scales 2, 4 and 8 only. A lone register without a scale would be a base, with other
            // bytes and another displacement size than this case expects.
            const unsigned s = 2u << Pick(3);
            return {"[" + x + "*" + std::to_string(s) + "+" + Number(disp, hex) + "]",
                    "[" + x + "*" + std::to_string(s) + disp_text(disp) + "]", 32};
        }
        default: // [disp]
            // With no register beside it the number is an address and reads back unsigned:
            // 0xFFFFFFF0 stays 0xfffffff0, not -0x10.
            return {"[" + Number(disp, hex) + "]", "[" + Hex(disp) + "]", 32};
        }
    }

    // The trailing space lets callers put the result straight in front of a bracket, or an empty
    // string in its place.
    static std::string Ptr(int bits) {
        return bits == 8 ? "byte ptr " : bits == 16 ? "word ptr " : "dword ptr ";
    }
    // A memory operand of `bits` and its objdump text. Its size is written, except
    // now and then where something else tells it: a register beside it, or the
    // 32 bits an unsized operand has.
    std::pair<std::string, std::string> Sized_Memory(int bits, bool register_beside,
                                                     int &disp_bits) {
        if (Pick(8) == 0) {
            // One of the data labels after the code, which pass 1 has not met yet:
            // its size is not known there, so the operand's comes from the qualifier
            // or the register beside it.
            static const char *const kLabels[] = {"fb", "fw", "", "fd"};
            // The digit is the label's offset in the data block: fb at 0, fw at 1, fd at 3. Offset
            // 2 falls inside fw and is never picked, hence the empty entries. The final address
            // depends on the length of the code, so the test fills it in after assembly.
            static const char *const kAddresses[] = {"{D0}", "{D1}", "", "{D3}"};
            // Stricter than for other operands below: with a label, 32 bits alone is no reason to
            // leave the size out.
            const bool omit = register_beside && Coin();
            static const unsigned kAny[] = {0, 1, 3};
            const unsigned which = kAny[Pick(3)];
            disp_bits = 32;
            return {(omit ? "" : Ptr(bits)) + "[" + kLabels[which] + "]",
                    Ptr(bits) + "[" + kAddresses[which] + "]"};
        }
        const Mem m = Memory();
        disp_bits = m.disp_bits;
        const bool omit = (register_beside || bits == 32) && Coin();
        // The expected text always carries the size, even where the source leaves it out; that is
        // how an operand assembled at the wrong size is noticed.
        return {(omit ? "" : Ptr(bits)) + m.source, Ptr(bits) + m.text};
    }

  private:
    std::mt19937 rng_;
};

// The forms, one generator function per group of the instruction set.
using Form = void (*)(Generator &, Item &);

// Covers the eight operations that share one encoding pattern. Where no immediate or displacement
// is involved, the item's sizes stay at -1 and only the text is compared.
void Arithmetic(Generator &g, Item &it) {
    static const char *const kOps[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
    const std::string op = kOps[g.Pick(8)];
    const int bits = g.Size();
    const std::string r = g.Reg(bits, g.Pick(8));
    switch (g.Pick(4)) {
    case 0: { // r, r
        const std::string r2 = g.Reg(bits, g.Pick(8));
        it.source = op + " " + r + g.Sep() + r2;
        it.text = op + " " + r + "," + r2;
        return;
    }
    case 1: { // r, m / m, r
        auto [src, text] = g.Sized_Memory(bits, true, it.disp_bits);
        if (g.Coin()) {
            it.source = op + " " + r + g.Sep() + src;
            it.text = op + " " + r + "," + text;
        } else {
            it.source = op + " " + src + g.Sep() + r;
            it.text = op + " " + text + "," + r;
        }
        return;
    }
    case 2: { // r, imm (the accumulator among them)
        const Generator::Imm imm = g.Immediate(bits);
        it.source = op + " " + r + g.Sep() + imm.source;
        it.text = op + " " + r + "," + Hex(imm.value);
        // The sign-extended byte form is expected whenever the value allows it, for the
        // accumulator as well. At 32 bits 0xFFFFFFFF is -1 and takes 8 bits, while 128 takes all
        // 32.
        it.imm_bits = bits == 8 || Fits_Signed_Byte(imm.value, bits) ? 8 : bits;
        return;
    }
    default: { // m, imm
        auto [src, text] = g.Sized_Memory(bits, false, it.disp_bits);
        const Generator::Imm imm = g.Immediate(bits);
        it.source = op + " " + src + g.Sep() + imm.source;
        it.text = op + " " + text + "," + Hex(imm.value);
        it.imm_bits = bits == 8 || Fits_Signed_Byte(imm.value, bits) ? 8 : bits;
        return;
    }
    }
}

void Test_Forms(Generator &g, Item &it) {
    const int bits = g.Size();
    const std::string r = g.Reg(bits, g.Pick(8));
    switch (g.Pick(4)) {
    case 0: {
        const std::string r2 = g.Reg(bits, g.Pick(8));
        it.source = "test " + r + g.Sep() + r2;
        it.text = "test " + r + "," + r2;
        return;
    }
    case 1: {
        auto [src, text] = g.Sized_Memory(bits, true, it.disp_bits);
        // Both orders of test have the same encoding, so either source must read back with the
        // memory operand first.
        it.source = g.Coin() ? "test " + r + g.Sep() + src : "test " + src + g.Sep() + r;
        it.text = "test " + text + "," + r;
        return;
    }
    case 2: {
        const Generator::Imm imm = g.Immediate(bits);
        it.source = "test " + r + g.Sep() + imm.source;
        it.text = "test " + r + "," + Hex(imm.value);
        // Unlike the arithmetic group, test has no sign-extended byte form: even a value of 1
        // takes the full size.
        it.imm_bits = bits;
        return;
    }
    default: {
        auto [src, text] = g.Sized_Memory(bits, false, it.disp_bits);
        const Generator::Imm imm = g.Immediate(bits);
        it.source = "test " + src + g.Sep() + imm.source;
        it.text = "test " + text + "," + Hex(imm.value);
        it.imm_bits = bits;
        return;
    }
    }
}

void Unary(Generator &g, Item &it) {
    static const char *const kOps[] = {"inc", "dec", "not", "neg", "mul", "imul", "div", "idiv"};
    const std::string op = kOps[g.Pick(8)];
    const int bits = g.Size();
    if (g.Coin()) {
        const std::string r = g.Reg(bits, g.Pick(8));
        it.source = op + " " + r;
        it.text = op + " " + r;
    } else {
        // No register tells the size here, so the qualifier can be dropped only for 32-bit
        // operands.
        auto [src, text] = g.Sized_Memory(bits, false, it.disp_bits);
        it.source = op + " " + src;
        it.text = op + " " + text;
    }
}

void Imul(Generator &g, Item &it) {
    const int bits = g.Size_16_32();
    const std::string r = g.Reg(bits, g.Pick(8));
    std::string rm_src;
    std::string rm_text;
    // The second operand is chosen before the form, so it is drawn even for the last form, which
    // does not use it.
    if (g.Coin()) {
        rm_src = rm_text = g.Reg(bits, g.Pick(8));
    } else {
        std::tie(rm_src, rm_text) = g.Sized_Memory(bits, true, it.disp_bits);
    }
    switch (g.Pick(3)) {
    case 0:
        it.source = "imul " + r + g.Sep() + rm_src;
        it.text = "imul " + r + "," + rm_text;
        return;
    case 1: {
        const Generator::Imm imm = g.Immediate(bits);
        it.source = "imul " + r + g.Sep() + rm_src + g.Sep() + imm.source;
        it.text = "imul " + r + "," + rm_text + "," + Hex(imm.value);
        it.imm_bits = Fits_Signed_Byte(imm.value, bits) ? 8 : bits;
        return;
    }
    default: {
        const Generator::Imm imm = g.Immediate(bits);
        it.source = "imul " + r + g.Sep() + imm.source;
        // The short spelling with an immediate uses the register as both source and destination:
        // "imul ecx, 5" reads back as "imul ecx,ecx,0x5".
        it.text = "imul " + r + "," + r + "," + Hex(imm.value);
        it.imm_bits = Fits_Signed_Byte(imm.value, bits) ? 8 : bits;
        // The unused memory operand may have left a displacement size here, which would make a
        // correct instruction fail.
        it.disp_bits = -1; // no memory operand in this form
        return;
    }
    }
}

void Shift(Generator &g, Item &it) {
    static const char *const kOps[] = {"rol", "ror", "rcl", "rcr", "shl", "sal", "shr", "sar"};
    // Runs parallel to the table above, index by index. Only sal differs, since it shares its
    // encoding with shl and reads back under that name.
    static const char *const kRead[] = {"rol", "ror", "rcl", "rcr", "shl", "shl", "shr", "sar"};
    const unsigned k = g.Pick(8);
    if (g.Pick(5) == 0) { // shld / shrd
        const std::string op = g.Coin() ? "shld" : "shrd";
        const int bits = g.Size_16_32();
        std::string dst_src;
        std::string dst_text;
        if (g.Coin())
            dst_src = dst_text = g.Reg(bits, g.Pick(8));
        else
            std::tie(dst_src, dst_text) = g.Sized_Memory(bits, true, it.disp_bits);
        const std::string r = g.Reg(bits, g.Pick(8));
        if (g.Coin()) {
            it.source = op + " " + dst_src + g.Sep() + r + g.Sep() + "cl";
            it.text = op + " " + dst_text + "," + r + ",cl";
        } else {
            // The count is placed as written, without being reduced to the operand's size, so 200
            // must come back as 0xc8. A count of 1 needs no exception, as shld and shrd have no
            // form for it.
            const unsigned n = g.Pick(256);
            it.source = op + " " + dst_src + g.Sep() + r + g.Sep() + std::to_string(n);
            it.text = op + " " + dst_text + "," + r + "," + Hex(n);
            it.imm_bits = 8;
        }
        return;
    }
    const int bits = g.Size();
    std::string dst_src;
    std::string dst_text;
    if (g.Coin())
        dst_src = dst_text = g.Reg(bits, g.Pick(8));
    else
        std::tie(dst_src, dst_text) = g.Sized_Memory(bits, false, it.disp_bits);
    switch (g.Pick(3)) {
    case 0:
        it.source = std::string(kOps[k]) + " " + dst_src + g.Sep() + "1";
        it.text = std::string(kRead[k]) + " " + dst_text + ",1";
        // A shift by 1 has its own opcode without a count byte. Asking for 0 bits makes the longer
        // form with an immediate of 1 fail.
        it.imm_bits = 0;
        return;
    case 1:
        it.source = std::string(kOps[k]) + " " + dst_src + g.Sep() + "cl";
        it.text = std::string(kRead[k]) + " " + dst_text + ",cl";
        return;
    default: {
        // One draw in four gives an end of the range, 255 - 0 = 255 or 255 - 255 = 0.
        unsigned n = g.Pick(4) == 0 ? 255 - g.Pick(2) * 255 : g.Pick(256);
        // A count of 1 would select the opcode without an immediate, which is expected in the
        // first case and not here.
        if (n == 1) n = 2;
        it.source = std::string(kOps[k]) + " " + dst_src + g.Sep() + Number(n, g.Coin());
        it.text = std::string(kRead[k]) + " " + dst_text + "," + Hex(n);
        it.imm_bits = 8;
        return;
    }
    }
}

void Moves(Generator &g, Item &it) {
    // Values 5 and 6 both reach the default, so cmov, with its many conditions, comes up twice as
    // often as each other group.
    switch (g.Pick(7)) {
    case 0: { // lea
        const int bits = g.Size_16_32();
        const std::string r = g.Reg(bits, g.Pick(8));
        // Taken without a size, because lea only computes the address and its text shows no size
        // in front of the bracket.
        const Mem m = g.Memory();
        it.source = "lea " + r + g.Sep() + m.source;
        it.text = "lea " + r + "," + m.text;
        it.disp_bits = m.disp_bits;
        return;
    }
    case 1: { // movzx / movsx
        const std::string op = g.Coin() ? "movzx" : "movsx";
        const int dst = g.Size_16_32();
        // The source must be narrower than the destination: a 16-bit register takes only 8 bits, a
        // 32-bit one takes 8 or 16.
        const int src = dst == 16 ? 8 : (g.Coin() ? 8 : 16);
        const std::string r = g.Reg(dst, g.Pick(8));
        if (g.Coin()) {
            const std::string r2 = g.Reg(src, g.Pick(8));
            it.source = op + " " + r + g.Sep() + r2;
            it.text = op + " " + r + "," + r2;
        } else {
            // The register here has the destination's size and says nothing about the memory
            // operand, hence false. As the source is never 32 bits wide, its size is always
            // written.
            auto [s, t] = g.Sized_Memory(src, false, it.disp_bits);
            it.source = op + " " + r + g.Sep() + s;
            it.text = op + " " + r + "," + t;
        }
        return;
    }
    case 2: { // xchg
        const int bits = g.Size();
        const unsigned a = g.Pick(8);
        unsigned b = g.Pick(8);
        if (g.Coin()) {
            if (bits != 8 && a == 0 && b == 0) b = 1; // 90 alone reads nop
            const std::string ra = g.Reg(bits, a);
            const std::string rb = g.Reg(bits, b);
            it.source = "xchg " + ra + g.Sep() + rb;
            // The short form names only the other register, so the accumulator reads back last
            // whichever way it was written: "xchg eax, ecx" must give "xchg ecx,eax".
            if (bits != 8 && (a == 0 || b == 0)) // 90+r, read "xchg r,eax"
                it.text = "xchg " + std::string(g.Reg(bits, a == 0 ? b : a)) + "," + g.Reg(bits, 0);
            else
                it.text = "xchg " + ra + "," + rb;
        } else {
            const std::string r = g.Reg(bits, a);
            auto [s, t] = g.Sized_Memory(bits, true, it.disp_bits);
            it.source = g.Coin() ? "xchg " + s + g.Sep() + r : "xchg " + r + g.Sep() + s;
            // Exchanging is symmetric, so both source orders lead to one expected text.
            it.text = "xchg " + t + "," + r;
        }
        return;
    }
    case 3: { // bswap
        const std::string r = kR32[g.Pick(8)];
        it.source = "bswap " + r;
        it.text = "bswap " + r;
        return;
    }
    case 4: { // xadd / cmpxchg
        const std::string op = g.Coin() ? "xadd" : "cmpxchg";
        const int bits = g.Size();
        const std::string r = g.Reg(bits, g.Pick(8));
        if (g.Coin()) {
            const std::string r1 = g.Reg(bits, g.Pick(8));
            it.source = op + " " + r1 + g.Sep() + r;
            it.text = op + " " + r1 + "," + r;
        } else {
            auto [s, t] = g.Sized_Memory(bits, true, it.disp_bits);
            it.source = op + " " + s + g.Sep() + r;
            it.text = op + " " + t + "," + r;
        }
        return;
    }
    default: { // cmovcc
        const Condition &c = kConditions[g.Pick(std::size(kConditions))];
        const int bits = g.Size_16_32();
        const std::string r = g.Reg(bits, g.Pick(8));
        const std::string op = std::string("cmov") + c.suffix;
        const std::string read = std::string("cmov") + c.objdump;
        if (g.Coin()) {
            const std::string r2 = g.Reg(bits, g.Pick(8));
            it.source = op + " " + r + g.Sep() + r2;
            it.text = read + " " + r + "," + r2;
        } else {
            auto [s, t] = g.Sized_Memory(bits, true, it.disp_bits);
            it.source = op + " " + r + g.Sep() + s;
            it.text = read + " " + r + "," + t;
        }
        return;
    }
    }
}

void Bits(Generator &g, Item &it) {
    static const char *const kOps[] = {"bt", "bts", "btr", "btc", "bsf", "bsr"};
    const std::string op = kOps[g.Pick(6)];
    const int bits = g.Size_16_32();
    const std::string r = g.Reg(bits, g.Pick(8));
    std::string rm_src;
    std::string rm_text;
    // The coin is tossed only for the bt family, as bsf and bsr have no form with an immediate.
    const bool with_imm = op != "bsf" && op != "bsr" && g.Coin();
    if (g.Coin())
        rm_src = rm_text = g.Reg(bits, g.Pick(8));
    else
        std::tie(rm_src, rm_text) = g.Sized_Memory(bits, !with_imm, it.disp_bits);
    // The operand order differs: bsf and bsr write their result to the register, which stands
    // first, while the bt family works on the register or memory operand and takes the register as
    // bit number.
    if (op == "bsf" || op == "bsr") {
        it.source = op + " " + r + g.Sep() + rm_src;
        it.text = op + " " + r + "," + rm_text;
    } else if (!with_imm) {
        it.source = op + " " + rm_src + g.Sep() + r;
        it.text = op + " " + rm_text + "," + r;
    } else {
        // Bit numbers beyond the operand's width are kept on purpose within the byte: 200 must
        // read back as 0xc8, not reduced to 16 or 32 bits.
        const unsigned n = g.Pick(256);
        it.source = op + " " + rm_src + g.Sep() + Number(n, g.Coin());
        it.text = op + " " + rm_text + "," + Hex(n);
        it.imm_bits = 8;
    }
}

void Set(Generator &g, Item &it) {
    const Condition &c = kConditions[g.Pick(std::size(kConditions))];
    const std::string op = std::string("set") + c.suffix;
    const std::string read = std::string("set") + c.objdump;
    if (g.Coin()) {
        const std::string r = kR8[g.Pick(8)];
        it.source = op + " " + r;
        it.text = read + " " + r;
    } else {
        const Mem m = g.Memory();
        // The operand of set is always a byte, so the qualifier may be left out even with no
        // register beside it.
        it.source = op + " " + (g.Coin() ? "byte ptr " : "") + m.source;
        it.text = read + " byte ptr " + m.text;
        it.disp_bits = m.disp_bits;
    }
}

void Strings(Generator &g, Item &it) {
    struct S {
        const char *name;
        const char *text; // with %s for the size
        // Decides which repeat prefixes are allowed: plain rep for the moving ones, the two
        // conditional kinds for those that compare.
        bool compares;
        int size;
    };
    static const S kStrings[] = {
        {"movsb", "movs byte ptr es:[edi],byte ptr [esi]", false, 8},
        {"movsw", "movs word ptr es:[edi],word ptr [esi]", false, 16},
        {"movsd", "movs dword ptr es:[edi],dword ptr [esi]", false, 32},
        {"cmpsb", "cmps byte ptr [esi],byte ptr es:[edi]", true, 8},
        {"cmpsw", "cmps word ptr [esi],word ptr es:[edi]", true, 16},
        {"cmpsd", "cmps dword ptr [esi],dword ptr es:[edi]", true, 32},
        {"scasb", "scas al,byte ptr es:[edi]", true, 8},
        {"scasw", "scas ax,word ptr es:[edi]", true, 16},
        {"scasd", "scas eax,dword ptr es:[edi]", true, 32},
        {"lodsb", "lods al,byte ptr [esi]", false, 8},
        {"lodsw", "lods ax,word ptr [esi]", false, 16},
        {"lodsd", "lods eax,dword ptr [esi]", false, 32},
        {"stosb", "stos byte ptr es:[edi],al", false, 8},
        {"stosw", "stos word ptr es:[edi],ax", false, 16},
        {"stosd", "stos dword ptr es:[edi],eax", false, 32},
        {"insb", "ins byte ptr es:[edi],dx", false, 8},
        {"insw", "ins word ptr es:[edi],dx", false, 16},
        {"insd", "ins dword ptr es:[edi],dx", false, 32},
        {"outsb", "outs dx,byte ptr [esi]", false, 8},
        {"outsw", "outs dx,word ptr [esi]", false, 16},
        {"outsd", "outs dx,dword ptr [esi]", false, 32},
    };
    const S &s = kStrings[g.Pick(std::size(kStrings))];
    std::string prefix_src;
    std::string prefix_text;
    if (g.Coin()) {
        if (!s.compares) {
            prefix_src = "rep ";
            prefix_text = "rep ";
        } else {
            static const char *const kPrefixes[] = {"repe ", "repz ", "repne ", "repnz "};
            const unsigned p = g.Pick(4);
            prefix_src = kPrefixes[p];
            // The first two prefixes are one byte under two names and read back as repz; the other
            // two read back as repnz.
            prefix_text = p < 2 ? "repz " : "repnz ";
        }
    }
    it.source = prefix_src + s.name;
    it.text = prefix_text + s.text;
}

void Ports(Generator &g, Item &it) {
    static const char *const kAcc[] = {"al", "ax", "eax"};
    const std::string acc = kAcc[g.Pick(3)];
    switch (g.Pick(6)) {
    case 0: {
        const unsigned n = g.Pick(256);
        it.source = "int " + Number(n, g.Coin());
        it.text = "int " + Hex(n);
        return;
    }
    case 1: {
        const unsigned n = g.Pick(256);
        it.source = "in " + acc + g.Sep() + Number(n, g.Coin());
        it.text = "in " + acc + "," + Hex(n);
        return;
    }
    case 2:
        it.source = "in " + acc + g.Sep() + "dx";
        it.text = "in " + acc + ",dx";
        return;
    case 3: {
        const unsigned n = g.Pick(256);
        it.source = "out " + Number(n, g.Coin()) + g.Sep() + acc;
        it.text = "out " + Hex(n) + "," + acc;
        return;
    }
    case 4:
        it.source = "out dx" + g.Sep() + acc;
        it.text = "out dx," + acc;
        return;
    default: {
        // The first operand of enter is a 16-bit value and the second an 8-bit one. Half of the
        // time each takes an end of its range, 0 or 65535 here and 0 or 255 below.
        const unsigned a = g.Coin() ? g.Pick(65536) : g.Pick(2) * 65535;
        const unsigned b = g.Coin() ? g.Pick(256) : g.Pick(2) * 255;
        it.source = "enter " + Number(a, g.Coin()) + g.Sep() + Number(b, g.Coin());
        it.text = "enter " + Hex(a) + "," + Hex(b);
        return;
    }
    }
}

void No_Operands(Generator &g, Item &it) {
    // Source spelling and decoded spelling. They differ for xlatb, whose implied memory operand is
    // shown, and for wait, which reads back as fwait.
    static const char *const kPairs[][2] = {
        {"stc", "stc"},   {"std", "std"},    {"sahf", "sahf"}, {"cwd", "cwd"},
        {"cwde", "cwde"}, {"daa", "daa"},    {"das", "das"},   {"xlatb", "xlat byte ptr [ebx]"},
        {"ud2", "ud2"},   {"wait", "fwait"},
    };
    const auto &p = kPairs[g.Pick(std::size(kPairs))];
    it.source = p[0];
    it.text = p[1];
}

void Stack(Generator &g, Item &it) {
    switch (g.Pick(4)) {
    case 0: {
        const Generator::Imm imm = g.Immediate(32);
        it.source = "push " + imm.source;
        it.text = "push " + Hex(imm.value);
        // The value is judged by its 32-bit signed reading: "push 0FFFFFFFFh" is -1 and must take
        // the byte form, "push 128" the long one.
        it.imm_bits = Fits_Signed_Byte(imm.value, 32) ? 8 : 32;
        return;
    }
    default: {
        static const char *const kOps[] = {"push", "pop", "call"};
        const std::string op = kOps[g.Pick(3)];
        // No register stands beside the operand, but these three are taken as 32 bits anyway.
        // Passing true therefore lets the size be dropped before a data label too.
        auto [s, t] = g.Sized_Memory(32, true, it.disp_bits);
        it.source = op + " " + s;
        it.text = op + " " + t;
        return;
    }
    }
}

// Branches go to a label placed before an item within reach: short ones to one of
// the six items around, near ones (and pushed label addresses) anywhere among the
// few hundred items before and after.
void Branch(Generator &g, Item &it, int self, int count) {
    const bool is_short = g.Pick(3) != 0;
    // An x86 instruction is at most 15 bytes long, so six of them make at most 90, which together
    // with the branch stays within a signed byte. A larger reach for the short forms could put
    // labels out of range.
    const int reach = is_short ? 6 : 400;
    // Gives self - reach to self + reach: for 6 the draw is 0 to 12, less 6. The branch may also
    // go to itself.
    int target = self + static_cast<int>(g.Pick(2 * reach + 1)) - reach;
    if (target < 0) target = 0;
    // A target equal to count is valid and means the label after the last item.
    if (target > count) target = count;
    it.target = target;
    const std::string label = "L" + std::to_string(target);
    if (!is_short && g.Pick(6) == 0) { // a label's address pushed: always 68 id
        it.source = "push " + label;
        it.text = "push {T}";
        it.imm_bits = 32;
        return;
    }
    if (!is_short) {
        const Condition &c = kConditions[g.Pick(std::size(kConditions))];
        it.source = std::string("j") + c.suffix + " " + label;
        it.text = std::string("j") + c.objdump + " {T}";
        // Without "short" the long form is expected, even when the target happens to lie close by.
        it.imm_bits = 32;
        return;
    }
    switch (g.Pick(4)) {
    case 0: {
        const Condition &c = kConditions[g.Pick(std::size(kConditions))];
        it.source = std::string("j") + c.suffix + " short " + label;
        it.text = std::string("j") + c.objdump + " {T}";
        break;
    }
    case 1:
        it.source = "jmp short " + label;
        it.text = "jmp {T}";
        break;
    case 2: {
        // These exist only with a byte displacement, so the source names the label without
        // "short".
        static const char *const kLoops[][2] = {{"loop", "loop"},     {"loope", "loope"},
                                                {"loopz", "loope"},   {"loopne", "loopne"},
                                                {"loopnz", "loopne"}, {"jecxz", "jecxz"}};
        const auto &l = kLoops[g.Pick(std::size(kLoops))];
        it.source = std::string(l[0]) + " " + label;
        it.text = std::string(l[1]) + " {T}";
        break;
    }
    default: {
        const Condition &c = kConditions[g.Pick(std::size(kConditions))];
        it.source = std::string("j") + c.suffix + " short " + label;
        it.text = std::string("j") + c.objdump + " {T}";
        break;
    }
    }
    it.imm_bits = 8;
}

// After the code: the data labels some memory operands name, 1, 2 and 4 bytes.
const char *const kData = "fb db 0\nfw dw 0\nfd dd 0\n";
// 1 + 2 + 4 bytes. The test cuts this many off the end of the output to get the code, so it must
// change along with the block above and the label offsets in Sized_Memory.
constexpr std::size_t kData_Size = 7;

struct Program {
    std::string source;
    std::vector<Item> items;
};

// Makes the items first and writes the source afterwards, because a branch may go forward and the
// labels needed are known only when all items exist.
Program Generate(std::uint32_t seed, const std::vector<Form> &forms) {
    Generator g(seed);
    Program p;
    p.items.resize(kInstructions);
    for (int i = 0; i < kInstructions; ++i) {
        Item &it = p.items[i];
        // One item in eight is a branch. Branches stay out of the list of forms because they also
        // need their own position and the number of items.
        if (g.Pick(8) == 0)
            Branch(g, it, i, kInstructions);
        else
            forms[g.Pick(static_cast<unsigned>(forms.size()))](g, it);
        // now and then in capitals, as the assembler does not mind; not where a label
        // is named (L..., or a data label "[f..."), as names keep their case
        if (g.Pick(32) == 0 && it.target < 0 && it.source.find("[f") == std::string::npos)
            for (char &c : it.source)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // One more entry than there are items, for the label that may follow the last one.
    std::vector<bool> labelled(kInstructions + 1, false);
    for (const Item &it : p.items)
        if (it.target >= 0) labelled[it.target] = true;
    std::ostringstream src;
    src << "org " << Number(kOrigin, true) << "\ndisp " << Number(kOrigin, true) << "\n";
    // Runs one step past the last item to place that label. The data comes right after it, so its
    // address equals the start of the data, which the test relies on.
    for (int i = 0; i <= kInstructions; ++i) {
        if (labelled[i]) src << "L" << i << ":\n";
        if (i < kInstructions) src << p.items[i].source << "\n";
    }
    src << kData;
    p.source = src.str();
    return p;
}

TEST(Random_Roundtrip, Every_Instruction_Decodes_As_Generated) {
    const std::vector<Form> forms = {Arithmetic, Test_Forms, Unary,   Imul,  Shift,       Moves,
                                     Bits,       Set,        Strings, Ports, No_Operands, Stack};
    // A fixed seed, so that every run checks the same program; KEX_ROUNDTRIP_SEED=n
    // in the environment tries another.
    const char *env_seed = std::getenv("KEX_ROUNDTRIP_SEED");
    const std::uint32_t seed =
        env_seed ? static_cast<std::uint32_t>(std::strtoul(env_seed, nullptr, 10)) : 20261222;
    const Program p = Generate(seed, forms);
    // Without the trace log, which would hold some megabytes for this program.
    const Run_Result r = Run_Kex({"-no_trace", "r.asm", "out.bin"}, {{"r.asm", p.source}});
    // Looked at before the exit code so that a failure shows the assembler's own messages, cut to
    // 2000 characters.
    ASSERT_EQ(r.console.find("Error:"), std::string::npos) << "seed " << seed << ":\n"
                                                           << r.console.substr(0, 2000);
    ASSERT_EQ(r.exit_code, 0);

    // Must precede the subtraction below, which would wrap around on a shorter output.
    ASSERT_GE(r.output.size(), kData_Size);
    const std::string code = r.output.substr(0, r.output.size() - kData_Size);
    // The data follows the code directly, so its address is the origin plus the length of the
    // code.
    const std::uint32_t data = kOrigin + static_cast<std::uint32_t>(code.size());
    const std::vector<Decoded_Instruction> d = Zydis_Intel(code, kOrigin);
    // The first few that differ (a wrong length misaligns the rest).
    const std::size_t n = std::min(d.size(), p.items.size());
    // After one wrong length nearly every later instruction would differ as well, so the loop
    // stops at ten reports.
    int reported = 0;
    for (std::size_t i = 0; i < n && reported < 10; ++i) {
        const Item &it = p.items[i];
        std::string want = it.text;
        if (it.target >= 0) {
            // A target is an item number, and its address is where the decoder found that
            // instruction. The label after the last item has no instruction and takes the start of
            // the data.
            const std::uint32_t at = it.target < static_cast<int>(d.size())
                                         ? kOrigin + static_cast<std::uint32_t>(d[it.target].offset)
                                         : data;
            want.replace(want.find("{T}"), 3, Hex(at));
        }
        // Replaces the four characters of a marker by an address: for {D3} the digit at offset 2
        // gives data + 3, where fd lies.
        for (std::size_t at; (at = want.find("{D")) != std::string::npos;)
            want.replace(at, 4, Hex(data + static_cast<std::uint32_t>(want[at + 2] - '0')));
        const bool same =
            d[i].text == want &&
            (it.imm_bits < 0 || d[i].imm_bits == static_cast<unsigned>(it.imm_bits)) &&
            (it.disp_bits < 0 || d[i].disp_bits == static_cast<unsigned>(it.disp_bits));
        if (!same) {
            ++reported;
            ADD_FAILURE() << "seed " << seed << ", instruction " << i << ": " << it.source
                          << "\n  expected " << want << " (imm " << it.imm_bits << " bits, disp "
                          << it.disp_bits << " bits)\n  got      " << d[i].text << " (imm "
                          << d[i].imm_bits << ", disp " << d[i].disp_bits << ") from "
                          << Hex_Bytes(r.output.substr(d[i].offset, d[i].length));
        }
    }
    // Checked after the loop, so that a missing or extra instruction is first reported where the
    // texts begin to differ.
    EXPECT_EQ(d.size(), p.items.size()) << "seed " << seed;
}

} // namespace
