// The entry and exit code generated for procedures, checked end to end: the bytes of
// the output file, their decoding by objdump, and a console free of reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

// One source with everything expected of it. The four fields are filled by position in
// Frame_Cases, so their order matters.
struct Frame_Case {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest requires.
    const char *name;
    // A std::string because some sources are put together with Repeat at run time.
    std::string source;
    const char *hex;                  // the whole output file
    // Left empty when the output should not be decoded, as in the org case, whose sixteen zero
    // bytes of padding would read as instructions.
    std::vector<std::string> listing; // objdump's reading of it
};

// Adds no separator of its own, so an item has to end in a blank to stay a token by itself: "1 "
// twice gives "1 1 ".
std::string Repeat(const std::string &item, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += item;
    return s;
}

// Thirty-two registers, starting with eax: a uses list that wraps its count to 0.
const std::string kUses32 = "uses " + Repeat("eax ecx edx ebx esp ebp esi edi ", 4) + "\n";

// The operands follow from four bytes for each arg and local: three locals give ENTER 0Ch, two
// args give RET 8. ENTER keeps only 16 bits, so 17500 locals, 70000 = 11170h bytes, become 1170h,
// stored as 70 11. RET drops high bits too, yet 65536 bytes of args still give C2 00 00 and not
// C3, so the form does not depend on the truncated size. Prologue bytes appear only once code or
// data follows the declarations, which is why a procedure closed at once emits nothing.
std::vector<Frame_Case> Frame_Cases() {
    return {
        {"no_uses_arg_local",
         "P proc\nnop\nret\nendp\n",
         "C8 00 00 00 90 C9 C3",
         {"enter 0x0,0x0", "nop", "leave", "ret"}},
        {"three_uses_pushed_in_order_popped_reversed",
         "P proc\nuses ebx esi edi\nnop\nret\nendp\n",
         "C8 00 00 00 53 56 57 90 5F 5E 5B C9 C3",
         {"enter 0x0,0x0", "push ebx", "push esi", "push edi", "nop", "pop edi", "pop esi",
          "pop ebx", "leave", "ret"}},
        {"two_args_three_locals",
         "P proc\narg a b\nlocal x y z\nnop\nret\nendp\n",
         "C8 0C 00 00 90 C9 C2 08 00",
         {"enter 0xc,0x0", "nop", "leave", "ret 0x8"}},
        {"eax_one_arg_one_local",
         "P proc\nuses eax\narg a\nlocal x\nnop\nret\nendp\n",
         "C8 04 00 00 50 90 58 C9 C2 04 00",
         {"enter 0x4,0x0", "push eax", "nop", "pop eax", "leave", "ret 0x4"}},
        {"declarations_on_separate_lines_add_up",
         "P proc\nuses ebx, esi\narg a\narg b\nlocal x\nnop\nret\nendp\n",
         "C8 04 00 00 53 56 90 5E 5B C9 C2 08 00",
         {"enter 0x4,0x0", "push ebx", "push esi", "nop", "pop esi", "pop ebx", "leave",
          "ret 0x8"}},
        {"every_ret_gets_a_full_epilogue",
         "P proc\nuses edi\narg a\nmov eax, 1\nret\nnop\nret\nret\nendp\n",
         "C8 00 00 00 57 B8 01 00 00 00 5F C9 C2 04 00 90 5F C9 C2 04 00 5F C9 C2 04 00",
         {"enter 0x0,0x0", "push edi", "mov eax,0x1", "pop edi", "leave", "ret 0x4", "nop",
          "pop edi", "leave", "ret 0x4", "pop edi", "leave", "ret 0x4"}},
        {"ret_as_first_code_keyword_builds_the_frame_first",
         "P proc\nuses ecx\nret\nendp\n",
         "C8 00 00 00 51 59 C9 C3",
         {"enter 0x0,0x0", "push ecx", "pop ecx", "leave", "ret"}},
        {"data_as_first_code_keyword_builds_the_frame_first",
         "P proc\nuses edx\ndb 7\nret\nendp\n",
         "C8 00 00 00 52 07 5A C9 C3",
         {"enter 0x0,0x0", "push edx", "pop es", "pop edx", "leave", "ret"}},
        {"small_registers_saved_as_32_bit",
         "P proc\nuses ax cl dh di\nnop\nret\nendp\n",
         "C8 00 00 00 50 51 56 57 90 5F 5E 59 58 C9 C3",
         {"enter 0x0,0x0", "push eax", "push ecx", "push esi", "push edi", "nop", "pop edi",
          "pop esi", "pop ecx", "pop eax", "leave", "ret"}},
        {"two_procedures_keep_their_own_registers",
         "A proc\nuses ebx\narg a\nnop\nret\nendp\nB proc\nuses esi\nlocal x\nnop\nret\nendp\n",
         "C8 00 00 00 53 90 5B C9 C2 04 00 C8 04 00 00 56 90 5E C9 C3",
         {"enter 0x0,0x0", "push ebx", "nop", "pop ebx", "leave", "ret 0x4", "enter 0x4,0x0",
          "push esi", "nop", "pop esi", "leave", "ret"}},
        {"locals_of_65536_bytes_keep_the_low_16_bits",
         "P proc\nlocal " + Repeat("1 ", 16384) + "\nnop\nret\nendp\n",
         "C8 00 00 00 90 C9 C3",
         {"enter 0x0,0x0", "nop", "leave", "ret"}},
        {"locals_of_70000_bytes_keep_the_low_16_bits",
         "P proc\nlocal " + Repeat("1 ", 17500) + "\nnop\nret\nendp\n",
         "C8 70 11 00 90 C9 C3",
         {"enter 0x1170,0x0", "nop", "leave", "ret"}},
        {"args_of_65536_bytes_still_return_with_an_operand",
         "P proc\narg " + Repeat("4 ", 16384) + "\nnop\nret\nendp\n",
         "C8 00 00 00 90 C9 C2 00 00",
         {"enter 0x0,0x0", "nop", "leave", "ret 0x0"}},
        {"thirty_two_uses_wrap_to_none",
         "P proc\n" + kUses32 + "nop\nret\nendp\n",
         "C8 00 00 00 90 C9 C3",
         {"enter 0x0,0x0", "nop", "leave", "ret"}},
        {"the_33rd_use_takes_the_first_entry",
         "P proc\n" + kUses32 + "uses ebx\nnop\nret\nendp\n",
         "C8 00 00 00 53 90 5B C9 C3",
         {"enter 0x0,0x0", "push ebx", "nop", "pop ebx", "leave", "ret"}},
        {"colon_label_in_the_header_names_the_prologue",
         "P proc\nuses ebx\nentry:\nnop\nret\nendp\njmp entry\n",
         "C8 00 00 00 53 90 5B C9 C3 E9 F2 FF FF FF",
         {"enter 0x0,0x0", "push ebx", "nop", "pop ebx", "leave", "ret", "jmp 0x0"}},
        {"endp_before_any_code_emits_nothing",
         "P proc\nuses ebx\narg a\nendp\nnop\n",
         "90",
         {"nop"}},
        {"ret_outside_a_procedure_is_a_plain_return",
         "ret\nP proc\nnop\nendp\nret\n",
         "C3 C8 00 00 00 90 C3",
         {"ret", "enter 0x0,0x0", "nop", "ret"}},
        {"retn_inside_a_procedure_is_no_epilogue",
         "P proc\nuses ebx\nretn 4\nendp\n",
         "C8 00 00 00 53 C2 04 00",
         {"enter 0x0,0x0", "push ebx", "ret 0x4"}},
        {"uses_arg_local_and_org_do_not_start_the_body",
         "P proc\norg 10h\nuses ebx\narg a\nlocal b\nnop\nret\nendp\n",
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
         " C8 04 00 00 53 90 5B C9 C2 04 00",
         {}},
    };
}

// Needs no state of its own; it only ties the parameter type to the test below.
class Frame : public ::testing::TestWithParam<Frame_Case> {};

TEST_P(Frame, Bytes_And_Decoding) {
    const Frame_Case &c = GetParam();
    // Every case is a full run on a source file of its own, so no procedure or label is carried
    // over from another case.
    const Run_Result r = Run_Kex({"p.asm", "out.bin"}, {{"p.asm", c.source}});
    EXPECT_EQ(r.exit_code, 0);
    // The empty string stands for no reports in either pass. A case with the right bytes but an
    // extra message still fails.
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("p.asm", ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
    // Comes before the demand for objdump, so a case without a listing is complete with its byte
    // check and does not depend on the tool.
    if (c.listing.empty()) return;
    KEX_REQUIRE_OBJDUMP();
    // No origin is passed, so addresses count from 0: in the label case the jump at 9 ends at 0Eh,
    // and its displacement of -14 gives the listed "jmp 0x0", the start of the prologue.
    EXPECT_EQ(c.listing, Objdump_Intel(r.output));
}

// A case added to Frame_Cases becomes a test without further registration, named for example
// Procedures/Frame.Bytes_And_Decoding/no_uses_arg_local.
INSTANTIATE_TEST_SUITE_P(Procedures, Frame, ::testing::ValuesIn(Frame_Cases()),
                         [](const ::testing::TestParamInfo<Frame_Case> &info) {
                             // Without this function GoogleTest would number the cases, and
                             // inserting one would rename those after it.
                             return std::string(info.param.name);
                         });

} // namespace
