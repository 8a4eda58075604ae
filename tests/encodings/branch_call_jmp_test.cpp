// call and jmp through the real binary: the bytes of every operand form, targets
// checked against the label listing with objdump, forward targets across the passes,
// and the reports of each pass.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expected_console.h"
#include "e2e/harness.h"

namespace {

using expect::Error;

// Assembles small call and jmp programs with the real binary and compares console text, output
// bytes and debug trace with expectations written by hand. Hex32 and Listed_Labels serve the test
// that takes label addresses from the printed listing and looks for them in objdump's reading of
// the output. The pass tests rest on one rule: a branch must have the same length in both passes,
// or the labels behind it would move. The error and trace tests then tell apart what pass 1 and
// pass 2 write.
std::string Hex32(std::uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// Label addresses from the last listing a -show_labels run printed.
std::map<std::string, std::uint32_t> Listed_Labels(const std::string &console) {
    // Keyed by name, so a name listed twice keeps its later address.
    std::map<std::string, std::uint32_t> labels;
    // The listing may be printed more than once, and the last one holds the final addresses.
    // Without the heading the search starts at the beginning of the console text.
    const std::size_t last = console.rfind("Printing Labels:");
    std::istringstream in(console.substr(last == std::string::npos ? 0 : last));
    std::string line;
    while (std::getline(in, line)) {
        // A label line has the shape "[...]name<tab>Addr:number<tab>Next:...". The name lies
        // between the bracket and the first tab field, and other lines of the console lack one of
        // these marks and are skipped.
        const std::size_t close = line.find(']'), addr = line.find("\tAddr:"),
                          next = line.find("\tNext:");
        if (line.empty() || line[0] != '[' || close == std::string::npos ||
            addr == std::string::npos || next == std::string::npos)
            continue;
        // The offset 6 is the length of "\tAddr:". The number is read as decimal, and std::stol
        // throws if no digits stand there, which fails the test.
        labels[line.substr(close + 1, addr - close - 1)] =
            static_cast<std::uint32_t>(std::stol(line.substr(addr + 6, next - addr - 6)));
    }
    return labels;
}

TEST(Branch_Encoding, Registers_Numbers_And_Memory_Operands) {
    struct Case {
        const char *source;
        const char *hex;
    };
    // A bare number is an absolute target, and the encoded distance counts from the end of the
    // five-byte instruction at address 0: 401000h - 5 = 400FFBh, stored as FB 0F 40 00, while
    // target 0 gives -5. [esp] needs a SIB byte (24) and [ebp] a zero displacement byte, because
    // their plain ModRM encodings mean something else. [ebx+4] is expected with a four-byte
    // displacement here.
    const Case cases[] = {
        {"call eax", "FF D0"},
        {"call edi", "FF D7"},
        {"CALL Esi", "FF D6"},
        {"jmp ecx", "FF E1"},
        {"jmp edi", "FF E7"},
        {"call bx", "66 FF D3"},
        {"jmp sp", "66 FF E4"},
        {"call 401000h", "E8 FB 0F 40 00"},
        {"jmp 401000h", "E9 FB 0F 40 00"},
        {"jmp 0", "E9 FB FF FF FF"},
        {"jmp [eax]", "FF 20"},
        {"jmp [esi]", "FF 26"},
        {"jmp [edi]", "FF 27"},
        {"jmp [esp]", "FF 24 24"},
        {"jmp [ebp]", "FF 65 00"},
        {"jmp [ e b x ]", "FF 23"},
        {"jmp [ 1000h ]", "FF 25 00 10 00 00"},
        {"jmp [0FFFFFFFFh]", "FF 25 FF FF FF FF"},
        {"jmp [ebx+esi*4+8]", "FF A4 B3 08 00 00 00"},
        {"jmp [ebx+4]", "FF A3 04 00 00 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        // Each case runs on its own, so its instruction sits at address 0, as the expected
        // distances require.
        Run_Result r = Run_Kex({"b.asm", "out.bin"}, {{"b.asm", std::string(c.source) + "\n"}});
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("b.asm", ""), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
    }
}

TEST(Branch_Encoding, Relative_Targets_Count_From_The_Next_Instruction) {
    struct Case {
        const char *what;
        const char *source;
        const char *hex;
    };
    // Distance = target - (address of the branch + 5), modulo 2^32. For "backwards" the call is at
    // 2, so 0 - 7 = -7, stored as F9 FF FF FF. After org 1000h, f is at 100Ah: the call ends at
    // 1005h and gets 5, the jump ends at 100Ah and gets 0. In the wrapping case 10h - 0FFFFFF05h =
    // 10Bh.
    const Case cases[] = {
        {"a jump to itself", "here: jmp here\n", "E9 FB FF FF FF"},
        {"a call to the next instruction", "call nxt\nnxt: nop\n", "E8 00 00 00 00 90"},
        {"a short distance ahead keeps the long form", "jmp fwd\nnop\nnop\nfwd: nop\n",
         "E9 02 00 00 00 90 90 90"},
        {"backwards", "back: nop\nnop\ncall back\n", "90 90 E8 F9 FF FF FF"},
        {"a forward call and jump after org", "org 1000h\ndisp 1000h\ncall f\njmp f\nf: nop\n",
         "E8 05 00 00 00 E9 00 00 00 00 90"},
        {"the displacement wraps", "org 0FFFFFF00h\ndisp 0FFFFFF00h\njmp 10h\n", "E9 0B 01 00 00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Run_Result r = Run_Kex({"b.asm", "out.bin"}, {{"b.asm", c.source}});
        EXPECT_TRUE(Bytes_Equal(expect::Run_Same("b.asm", ""), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
    }
}

TEST(Branch_Encoding, Decoded_Targets_Are_The_Labels_Addresses) {
    KEX_REQUIRE_OBJDUMP();
    // Targets behind and ahead, procedures for call and jmp, memory through a label.
    const std::string src = "start: call later\n"
                            "jmp start\n"
                            "call worker\n"
                            "jmp worker\n"
                            "jmp [table]\n"
                            "data1 db 1, 2, 3\n"
                            "later: jmp data1\n"
                            "call start\n"
                            "worker proc\n"
                            "body: nop\n"
                            "ret\n"
                            "endp\n"
                            "call worker\n"
                            "jmp body\n"
                            "table dd 0\n";
    Run_Result r = Run_Kex({"-show_labels", "d.asm", "out.bin"}, {{"d.asm", src}});
    ASSERT_EQ(std::string::npos, r.console.find("Error:")) << Escape_Bytes(r.console);
    auto at = Listed_Labels(r.console);
    // The five are start, data1, later, body and table. The procedure name worker is not among
    // them, which is why its address has to come from body.
    ASSERT_EQ(5u, at.size()) << Escape_Bytes(r.console);
    // A label right after "proc" shares the procedure's address (its prologue's).
    const std::string worker = Hex32(at["body"]);
    // In source order, the five instructions in front of data1.
    const std::vector<std::string> want_head = {
        "call " + Hex32(at["later"]),
        "jmp " + Hex32(at["start"]),
        "call " + worker,
        "jmp " + worker,
        "jmp dword ptr [" + Hex32(at["table"]) + "]",
    };
    // The procedure's own bytes (prologue, nop, epilogue) lie between these.
    const std::vector<std::string> want_tail = {
        "jmp " + Hex32(at["data1"]),
        "call " + Hex32(at["start"]),
        "call " + worker,
        "jmp " + Hex32(at["body"]),
    };
    // Without an org, label addresses are also offsets into the output, so data1's address cuts
    // the code off just before the db bytes, which objdump would otherwise read as instructions.
    const std::vector<std::string> code = Objdump_Intel(r.output.substr(0, at["data1"]));
    EXPECT_EQ(want_head, code);
    const std::uint32_t tail_start = at["later"];
    const std::uint32_t tail_end = at["table"];
    // Keeps the substr below within the output, and it catches a listing whose addresses do not
    // match the file.
    ASSERT_LE(tail_end, r.output.size());
    std::vector<std::string> tail =
        Objdump_Intel(r.output.substr(tail_start, tail_end - tail_start), tail_start);
    // At least the two instructions before and the two after the procedure must be there, as the
    // erase below would otherwise get a range that ends before it begins.
    ASSERT_GE(tail.size(), 4u);
    // Cuts out the procedure's instructions whatever their number: two stay at the front (jmp
    // data1, call start) and two at the back (call worker, jmp body).
    tail.erase(tail.begin() + 2, tail.end() - 2);
    EXPECT_EQ(want_tail, tail);
}

TEST(Branch_Passes, Forward_Targets_Get_A_Dummy_Of_The_Final_Length) {
    const std::string src = "call ahead\njmp ahead\njmp [slot]\nahead: nop\nslot dd 0\n";
    // Lengths 5, 5 and 6 put ahead at 10h and slot at 11h. The call then holds 10h - 5 = 0Bh, the
    // jump 10h - 0Ah = 6, and the memory jump the absolute address 11h.
    Run_Result r = Run_Kex({"f.asm", "out.bin"}, {{"f.asm", src}});
    EXPECT_TRUE(Bytes_Equal(expect::Run_Same("f.asm", ""), r.console));
    EXPECT_TRUE(Bytes_Equal(From_Hex("E8 0B 00 00 00  E9 06 00 00 00  FF 25 11 00 00 00  90  "
                                     "00 00 00 00"),
                            r.output));
    // Counts occurrences in the debug trace, moving on one character after each hit.
    auto count = [&](const std::string &text) {
        std::size_t n = 0;
        for (std::size_t p = r.ods.find(text); p != std::string::npos; p = r.ods.find(text, p + 1))
            ++n;
        return n;
    };
    // Only pass 1 writes the dummies; the numbers in pass 1 are dummies too.
    EXPECT_EQ(1u, count("\r\nEncoding Dummy Call"));
    // One and not two: a second record would mean that pass 2 fell back on the dummy although
    // ahead is known by then.
    EXPECT_EQ(1u, count("\r\nEncoding Dummy Jump"));
    Run_Result num = Run_Kex({"n.asm", "out.bin"}, {{"n.asm", "call 10h\njmp 10h\n"}});
    EXPECT_NE(std::string::npos, num.ods.find("\r\nEncoding Dummy Call"));
    EXPECT_NE(std::string::npos, num.ods.find("\r\nEncoding Dummy Jump"));
    // The same ten bytes as the label version above, since the number 10h equals the address of
    // ahead there.
    EXPECT_TRUE(Bytes_Equal(From_Hex("E8 0B 00 00 00 E9 06 00 00 00"), num.output));
}

TEST(Branch_Passes, Undefined_Targets_Are_Reported_In_Pass_Two) {
    // Pass 1 emits a 5-byte dummy (a displacement of 0); pass 2 reports the name and emits
    // the same dummy, so x keeps the address pass 1 gave it.
    const std::string src = "call nowhere\njmp nowhere\nx: jmp x\n";
    Run_Result r = Run_Kex({"u.asm", "out.bin"}, {{"u.asm", src}});
    const std::string p2 = Error("Label undefined:", "nowhere", "u.asm", 1) +
                           Error("Label undefined:", "nowhere", "u.asm", 2);
    EXPECT_TRUE(Bytes_Equal(expect::Console("u.asm", "", p2), r.console));
    EXPECT_EQ(2, r.exit_code);
    // The last jump proves that x stayed at 0Ah: it targets itself, so its distance is -5. Had
    // either undefined branch changed length between the passes, x would no longer match the place
    // of the jump and the distance would differ.
    EXPECT_TRUE(Bytes_Equal(From_Hex("E8 00 00 00 00 E9 00 00 00 00 E9 FB FF FF FF"), r.output));
}

TEST(Branch_Errors, Are_Reported_With_Their_Text_And_Emit_Nothing) {
    struct Case {
        const char *source;
        const char *msg;
        const char *token;
        bool pass1; // also reported in pass 1
        const char *hex;
    };
    // The token is what the report quotes. Spaces inside brackets are dropped from it ("foo + 4"
    // is quoted as foo+4), but empty brackets are quoted with their blanks. The five characters in
    // quotes are one more than a 32-bit number can hold. The rows marked false can be judged in
    // pass 2 alone, because a name unknown in pass 1 may still be defined further down.
    const Case cases[] = {
        {"call al", "Wrong register size:", "al", true, ""},
        {"jmp bh", "Wrong register size:", "bh", true, ""},
        {"jmp [ax]", "Wrong register size:", "ax", true, ""},
        {"jmp [ bl ]", "Wrong register size:", "bl", true, ""},
        {"jmp []", "Empty barckets?:", "[]", true, ""},
        {"jmp [ \t ]", "Empty barckets?:", "[ \t ]", true, ""},
        // pass 2 only: the bytes of pass 1 (address 0) again, so that no address moves
        {"jmp [foo + 4]", "Wrong address expresion:", "foo+4", false, "FF 25 00 00 00 00"},
        {"jmp [nothing]", "Wrong address expresion:", "nothing", false, "FF 25 00 00 00 00"},
        {"call [ax]", "Wrong register size:", "ax", true, ""},
        {"call []", "Empty barckets?:", "[]", true, ""},
        {"jmp \"xxxxx\"", "Number too big:", "\"xxxxx\"", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        Run_Result r = Run_Kex({"e.asm", "out.bin"}, {{"e.asm", std::string(c.source) + "\n"}});
        // The same report text serves both passes; pass1 decides whether it is expected once or
        // twice.
        const std::string report = Error(c.msg, c.token, "e.asm", 1);
        EXPECT_TRUE(
            Bytes_Equal(expect::Console("e.asm", c.pass1 ? report : "", report), r.console));
        EXPECT_TRUE(Bytes_Equal(From_Hex(c.hex), r.output));
    }
}

} // namespace

namespace {

// A trace record starts with CR LF and ends with a NUL. The NUL is added as a one-character
// string, because a "\0" literal converted to std::string would be empty.
std::string Msg(const std::string &text) {
    return "\r\n" + text + std::string(1, '\0');
}
// The space at the end delimits the number, so that "dec=3 " does not match the start of a longer
// one.
std::string Dec(long v) {
    return "dec=" + std::to_string(v) + " ";
}

TEST(Branch_Trace, Encoders_Write_Their_Records) {
    const std::string src = "here: call here\n"
                            "call ebx\n"
                            "call fn\n"
                            "jmp [1000h]\n"
                            "fn proc\n"
                            "endp\n";
    // The instructions start at 0, 5, 7 and 12, and fn comes at 18. The call to fn ends at 12, so
    // pass 2 must write 18 - 12 = 6 where pass 1 wrote 0. The call to here gives -5 in both
    // passes, as its label is already known in pass 1.
    Run_Result r = Run_Kex({"t.asm", "out.bin"}, {{"t.asm", src}});
    // In pass 2: the call to the label at 0 from 0, the register, the forward procedure
    // (found as a procedure, so no label encoder), the memory jump.
    EXPECT_TRUE(
        In_Order(r.ods, {
                            Msg("On Mode Call"),
                            Msg("+++Encode Call Label") + Msg("Call Displacement:") + Dec(-5),
                            Msg("On Mode Call"),
                            Msg("Register Found") + Dec(3) + Msg("+++Encode Call Register"),
                            Msg("On Mode Call"),
                            Msg("Encoding Dummy Call") + Msg("+++Encode Call Label") +
                                Msg("Call Displacement:") + Dec(0),
                            Msg("On Mode Jump []"),
                            Msg("Encode JMP Indirect Mem"),
                            // pass 2
                            Msg("+++Encode Call Label") + Msg("Call Displacement:") + Dec(-5),
                            Msg("+++Encode Call PROC") + Msg("Call Displacement:") + Dec(6),
                            Msg("Encode JMP Indirect Mem"),
                        }));
    // Eighteen bytes in total: the empty procedure, which has no ret, is expected to add none of
    // its own.
    EXPECT_TRUE(Bytes_Equal(From_Hex("E8 FB FF FF FF  FF D3  E8 06 00 00 00  FF 25 00 10 00 00"),
                            r.output));
}

} // namespace
