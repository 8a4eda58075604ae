// The memory expression parser: which factor becomes base, index, scale or
// displacement in every accepted order, the forms it refuses, factor_nr, its trace
// records; and the routing of bracketed tokens by parse mode.
#include <gtest/gtest.h>

#include "e2e/harness.h"

#include <sstream>
#include <string>
#include <vector>

#include "labels/labels.h"
#include "parser/handlers.h"
#include "parser/operands.h"
#include "parser/test_support.h"

using namespace kex_test;

namespace {

constexpr long kNone = -1; // the field's flag is 0 (and so is its value)

struct Parse_Case {
    const char *expr;
    int result; // Parse_ModRM's result: factor_nr, or -1
    long base, index, scale, disp;
};

const std::vector<Parse_Case> kAccepted = {
    // base and displacement, either order
    {"ebx+10h", 2, 3, kNone, kNone, 0x10},
    {"10h+ebx", 2, 3, kNone, kNone, 0x10},
    {"ebx+8", 2, 3, kNone, kNone, 8},
    {"8+ebx", 2, 3, kNone, kNone, 8},
    {"edi+0FFFFFFF0h", 2, 7, kNone, kNone, 0xFFFFFFF0},
    // two registers: the first is the base
    {"ebx+esi", 2, 3, 6, kNone, kNone},
    {"esi+ebx", 2, 6, 3, kNone, kNone},
    // base and scaled index, in the four orders
    {"ebx+esi*4", 2, 3, 6, 4, kNone},
    {"esi*4+ebx", 2, 3, 6, 4, kNone},
    {"ebx+4*esi", 2, 3, 6, 4, kNone},
    {"4*esi+ebx", 2, 3, 6, 4, kNone},
    {"esi+ebx*4", 2, 6, 3, 4, kNone},
    // scaled index and displacement
    {"esi*4+10h", 2, kNone, 6, 4, 0x10},
    {"10h+esi*4", 2, kNone, 6, 4, 0x10},
    {"4*esi+10h", 2, kNone, 6, 4, 0x10},
    {"eax*8+0", 2, kNone, 0, 8, 0},
    // base, index and displacement
    {"ebx+esi+10h", 3, 3, 6, kNone, 0x10},
    {"ebx+10h+esi", 3, 3, 6, kNone, 0x10},
    {"10h+ebx+esi", 3, 3, 6, kNone, 0x10},
    // all four, in several orders (10 is decimal)
    {"ebx+esi*4+10", 3, 3, 6, 4, 10},
    {"esi*4+ebx+10", 3, 3, 6, 4, 10},
    {"10+4*esi+ebx", 3, 3, 6, 4, 10},
    {"ebx+10+esi*4", 3, 3, 6, 4, 10},
    {"10+ebx+4*esi", 3, 3, 6, 4, 10},
    {"4*esi+10+ebx", 3, 3, 6, 4, 10},
    // a scaled index alone
    {"esi*4", 1, kNone, 6, 4, kNone},
    {"4*esi", 1, kNone, 6, 4, kNone},
    // a later scale replaces an earlier one
    {"esi*4*2", 1, kNone, 6, 2, kNone},
    // after a "*" a register is the index even when one is recorded: both count
    {"ebx*esi", 2, kNone, 6, kNone, kNone},
    // "ah" in front of a "*" is the number 0Ah (then replaced by 2); elsewhere register 4
    {"ah*2", 0, kNone, kNone, 2, kNone},
    {"bh*4+ebx", 1, 3, kNone, 4, kNone},
    {"ah+ebx", 2, 4, 3, kNone, kNone},
    {"2*ah", 1, kNone, 4, 2, kNone},
    // names of every size are taken by their number
    {"ax+si*2", 2, 0, 6, 2, kNone},
    {"bl+4", 2, 3, kNone, kNone, 4},
    {"EBX+ESI*8+1000H", 3, 3, 6, 8, 0x1000},
    // an expression that ends with a separator has no last factor
    {"ebx+", 1, 3, kNone, kNone, kNone},
    {"ebx+1+", 2, 3, kNone, kNone, 1},
    {"ebx*", 1, kNone, 3, kNone, kNone},
    // a subtracted displacement, anywhere; with a minus written, the terms are summed
    {"ebx-4", 2, 3, kNone, kNone, 0xFFFFFFFC},
    {"-4+ebx", 2, 3, kNone, kNone, 0xFFFFFFFC},
    {"ebx+esi*4-8", 3, 3, 6, 4, 0xFFFFFFF8},
    {"esi-0Ch", 2, 6, kNone, kNone, 0xFFFFFFF4},
    {"-8+esi*2", 2, kNone, 6, 2, 0xFFFFFFF8},
    {"ebx+8-4", 2, 3, kNone, kNone, 4},
    {"ebx-4-4+esi", 3, 3, 6, kNone, 0xFFFFFFF8},
    {"ebx-0", 2, 3, kNone, kNone, 0},
    {"esi*4+2*2", 2, kNone, 6, 4, 4}, // a product of numbers is a displacement
};

const std::vector<const char *> kRefused = {
    "ebx+esi+edi",   // a third register
    "ebx+esi+edi*4", // a third register, scaled
    "ebx+esi*4+edi", // a third register after a scaled index
    "ebx+8+16",      // a second displacement
    "4*2*esi",       // the same, before the index
    "esi*4+ebx*2",   // a second register in front of a "*"
    "*esi",          // a "*" at the start
    "+ebx",          // a "+" at the start
    "ebx++esi",      // two separators
    "ebx+*4",        // two separators
    "ebx**4",        // two separators
    "ebx-esi",       // a register is not subtracted
    "-ebx+4",        // nor is the first one
    "ebx-2*esi",     // nor a scale
    "ebx-esi*2",     // nor an index
    "ebx+esi*-2",    // two separators
    "ebx--4",        // two separators
    "ebx+-4",        // no sign after a "+"
    "ebx+12z",       // not a number
    "+",
    "*",
};

std::string Descriptor() {
    const Modrm_Descriptor &d = g.stmt.modrm;
    const Mem_Operand &m = d.mem;
    auto field = [](bool has, std::uint32_t value) {
        return has ? std::to_string(value) : (value ? "?" + std::to_string(value) : "-");
    };
    return "factor_nr=" + std::to_string(d.factor_nr) + " base=" + field(m.has_base, m.base) +
           " index=" + field(m.has_index, m.index) + " scale=" + field(m.has_scale, m.scale) +
           " disp=" + field(m.has_disp, m.disp);
}

std::string Expected(const Parse_Case &c) {
    auto field = [](long v) { return v == kNone ? std::string("-") : std::to_string(v); };
    return "factor_nr=" + std::to_string(c.result) + " base=" + field(c.base) +
           " index=" + field(c.index) + " scale=" + field(c.scale) + " disp=" + field(c.disp);
}

TEST(Parse_ModRM, Records_Each_Accepted_Form) {
    Fresh_State st;
    // One state for all: each parse starts from a cleared descriptor.
    for (const Parse_Case &c : kAccepted) {
        SCOPED_TRACE(c.expr);
        const std::string e = c.expr;
        EXPECT_EQ(Parse_ModRM(U8(e), Size(e)), c.result);
        EXPECT_EQ(Descriptor(), Expected(c));
    }
    EXPECT_EQ(st.console, "");
}

TEST(Parse_ModRM, Refuses_What_The_Grammar_Does_Not_Admit) {
    Fresh_State st;
    g.pass.pass_nr = 2; // in pass 1 a name may be a label defined further down
    for (const char *expr : kRefused) {
        SCOPED_TRACE(expr);
        const std::string e = expr;
        EXPECT_EQ(Parse_ModRM(U8(e), Size(e)), -1);
        const std::string trace = st.Take_Trace();
        EXPECT_EQ(trace.find(Msg("Found factors#:")), std::string::npos);
    }
    EXPECT_EQ(st.console, ""); // the callers report, not the parser
}

TEST(Parse_ModRM, Takes_A_Name_Defined_Nowhere_As_Pass_1_Did_And_Marks_It) {
    // Pass 1 takes a name it has not met for one defined further down (address 0, a
    // 32-bit displacement); pass 2 reads it the same way, so that the operand keeps its
    // form and length, and marks it for the callers to report.
    Fresh_State st;
    g.pass.pass_nr = 2;
    for (const char *expr : {"ebx+label", "ebx+exx", "label+esi*4"}) {
        SCOPED_TRACE(expr);
        const std::string e = expr;
        EXPECT_NE(Parse_ModRM(U8(e), Size(e)), -1);
        EXPECT_TRUE(g.stmt.modrm.undefined);
        EXPECT_TRUE(g.stmt.modrm.mem.disp_long);
    }
    EXPECT_EQ(st.console, "");
}

TEST(Parse_ModRM, Traces_Each_Factor_And_The_Count) {
    Fresh_State st;
    const std::string e = "ebx+esi*4+10+edi";
    st.Take_Trace();
    ASSERT_EQ(Parse_ModRM(U8(e), Size(e)), -1); // edi is a third register
    EXPECT_TRUE(
        In_Order(st.Take_Trace(),
                 {Msg("+++Parse ModRM"), Msg("+++On Modrm Token Plus"), Inl("ebx"),
                  Msg("Is ModRm base"), Msg("+++On Modrm Token Star"), Inl("esi"),
                  Msg("Is ModRm Index"), Msg("+++On Modrm Token Plus"), Inl("4"),
                  Msg("Is ModRm Scale"), Msg("+++On Modrm Token Plus"), Inl("10"),
                  Msg("Is ModRm Displacement"), Msg("+++On Modrm Token Plus"), Inl("edi")}));

    const std::string ok = "ebx+esi+7*eax";
    ASSERT_EQ(Parse_ModRM(U8(ok), Size(ok)), 3); // eax replaces esi as the index
    EXPECT_TRUE(
        In_Order(st.Take_Trace(), {Msg("+++Parse ModRM"), Msg("+++On Modrm Token Plus"), Inl("ebx"),
                                   Msg("Is ModRm base"), Msg("+++On Modrm Token Plus"), Inl("esi"),
                                   Msg("Is ModRm Index"), Msg("+++On Modrm Token Star"), Inl("7"),
                                   Msg("Is ModRm Scale"), Msg("+++On Modrm Token Plus"), Inl("eax"),
                                   Msg("Is ModRm Index"), Msg("Found factors#:"), Dec(3)}));
}

// Names, constant expressions, numbers too big, local names and other edges, each
// followed by a blank.
const char *const kMixed =
    "ebx ax esi*4+ebx*2 ebx+esi*2*4 2*4+ebx ebx+2*4 esp*2 esp ebx+0FFFFFFFFFh "
    "ebx*4+99999999999 ebx+data data+ebx data data+4 data-data+ebx ebx+data*2 "
    "ebx+a+b a+b x*y ebx+(4) ebx+'a' ebx+4/2 -4 -4+8 4-8 0FFh ebx+1+2 ebx-1-2 "
    "ebx+1-2 1+ebx-2 esi*4-8+ebx 8*esi ah*bh eh*ebx ebx+eh ebx+12z*4 ebx+_x "
    "ebx+.loc ebx+$ cx*2+bp EBX*8 ebx*1 ebx*3 ebx- ebx*4- ebx*4+ 5*ebx-ecx zzz "
    "ebx+zzz";

// Every field of the descriptor, and of a bracket's classification.
std::string Whole_Descriptor() {
    const Modrm_Descriptor &d = g.stmt.modrm;
    const Mem_Operand &m = d.mem;
    std::string r;
    for (const long v :
         {long{m.has_base},   long{m.base},          long{m.has_index},      long{m.index},
          long{m.has_scale},  long{m.scale},         long{m.has_disp},       long{m.disp},
          long{m.disp_minus}, long{m.disp_long},     long{d.factor_nr},      long{d.star},
          long{d.narrow},     long{d.minus},         long{d.too_big},        long{d.slot},
          long{d.names},      long{d.addresses},     long{d.late_addresses}, long{d.late_terms},
          long{d.undefined},  long{d.bad_expression}})
        r += std::to_string(v) + " ";
    return r;
}
std::string Classification(const Bracket_Operand &op) {
    return std::to_string(static_cast<int>(op.kind)) + " " + std::string(op.text) + " " +
           std::to_string(op.value) + " " + std::to_string(op.size) + " " +
           std::to_string(op.forward) + " | " + Whole_Descriptor();
}

// Without a trace log the parser takes a shorter way for the common forms (and the
// bracket classifier leaves out lookups that cannot succeed): the results are those of
// the traced way, field by field, in both passes, whatever the expression.
TEST(Parse_ModRM, Untraced_Reading_Is_The_Traced_One) {
    std::vector<std::string> exprs;
    for (const Parse_Case &c : kAccepted)
        exprs.emplace_back(c.expr);
    for (const char *e : kRefused)
        exprs.emplace_back(e);
    std::istringstream mixed(kMixed);
    for (std::string e; mixed >> e;)
        exprs.push_back(e);
    for (const std::uint32_t pass : {1u, 2u}) {
        for (const std::string &e : exprs) {
            SCOPED_TRACE(std::to_string(pass) + ": " + e);
            Fresh_State st;
            g.pass.pass_nr = pass;
            const std::string data = "data", ab = "a+b";
            Create_Label(U8(data), Size(data), LABEL_TYPE_DATA, 0x100, 4);
            Create_Label(U8(ab), Size(ab), LABEL_TYPE_DATA, 0x200, 4); // a name with a +
            const std::string bracket = "[" + e + "]";
            const int traced = Parse_ModRM(U8(e), Size(e));
            const std::string traced_parse = Whole_Descriptor();
            const std::string traced_op =
                Classification(Classify_Bracket(U8(bracket), Size(bracket)));
            g.run.ods.Off();
            EXPECT_EQ(Parse_ModRM(U8(e), Size(e)), traced);
            EXPECT_EQ(Whole_Descriptor(), traced_parse);
            EXPECT_EQ(Classification(Classify_Bracket(U8(bracket), Size(bracket))), traced_op);
        }
    }
}

TEST(Parse_ModRM, Helpers_Classify_One_Factor) {
    Fresh_State st;
    const std::string init = "ebx+esi";
    ASSERT_EQ(Parse_ModRM(U8(init), Size(init)), 2); // base and index recorded
    const std::string edi = "edi", four = "4", eight = "8";
    EXPECT_EQ(On_Modrm_Token_Plus(U8(edi), Size(edi)), -1);  // a third register
    EXPECT_EQ(On_Modrm_Token_Star(U8(edi), Size(edi)), -1);  // the index is taken
    EXPECT_EQ(On_Modrm_Token_Star(U8(four), Size(four)), 0); // the first scale
    EXPECT_EQ(On_Modrm_Token_Star(U8(eight), Size(eight)), -1);
    EXPECT_EQ(g.stmt.modrm.mem.scale, 4u);
    g.stmt.modrm.star = true; // after a "*" a number replaces the scale
    EXPECT_EQ(On_Modrm_Token_Plus(U8(eight), Size(eight)), 0);
    EXPECT_EQ(g.stmt.modrm.mem.scale, 8u);
    EXPECT_EQ(On_Modrm_Token_Plus(U8(edi), Size(edi)), 0); // and a register the index
    EXPECT_EQ(g.stmt.modrm.mem.index, 7u);
    EXPECT_EQ(g.stmt.modrm.factor_nr, 3u);
    g.stmt.modrm.star = false;
    EXPECT_EQ(On_Modrm_Token_Plus(U8(four), Size(four)), 0); // the displacement
    EXPECT_EQ(On_Modrm_Token_Plus(U8(four), Size(four)), -1);
    EXPECT_EQ(g.stmt.modrm.factor_nr, 4u);
}

TEST(On_Have_Token_Br, Routes_By_Parse_Mode) {
    const std::string token = "[ebx]";
    const std::string where = "\tIn file:t.asm,line:[3] ";
    struct Case {
        std::uint32_t mode;
        std::uint32_t mode_after;
        std::string console;
    };
    const std::vector<Case> cases = {
        {MODE_DEFAULT, MODE_DEFAULT, "\r\nError:Orphan barackets here:[ebx]" + where},
        {MODE_CALL, MODE_DEFAULT, ""}, // call [ebx]
        {MODE_PUSH, MODE_DEFAULT, ""}, // push [ebx]
        {MODE_POP, MODE_DEFAULT, ""},  // pop [ebx]
        {MODE_DB, MODE_DB, "\r\nError:Unknown Mode or Menmonic:[ebx]" + where},
        {MODE_STRU, MODE_STRU, "\r\nError:Unknown Mode or Menmonic:[ebx]" + where},
        {MODE_JMP, MODE_DEFAULT, ""},  // jmp [ebx]
        {MODE_MOV1, MODE_MOV2, ""},    // the destination [ebx]
        {MODE_MOV2, MODE_DEFAULT, ""}, // the source [ebx]
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        Fresh_State st(true);
        g.pass.parse_mode = c.mode;
        if (c.mode == MODE_MOV2) {
            g.stmt.par_base0[0].par_type = 2; // after "mov eax,"
            g.stmt.par_base0[0].par_size = 32;
        }
        On_Have_Token_Br(U8(token), Size(token));
        EXPECT_EQ(g.pass.parse_mode, c.mode_after);
        EXPECT_EQ(st.console, c.console);
        EXPECT_TRUE(
            In_Order(st.Take_Trace(), {Msg("+++On Have Token Brackets"), Inl("[ebx]"), Dec(5)}));
        const char *bytes = c.mode == MODE_JMP    ? "\xFF\x23"
                            : c.mode == MODE_MOV2 ? "\x8B\x03"
                            : c.mode == MODE_CALL ? "\xFF\x13"
                            : c.mode == MODE_PUSH ? "\xFF\x33"
                            : c.mode == MODE_POP  ? "\x8F\x03"
                                                  : "";
        EXPECT_EQ(st.Image(), bytes);
    }
}

} // namespace
