// Fuzz target: arbitrary bytes as a source file and as an included file.
//
// The first four bytes (when there are more than four) choose the run:
//   byte 0  bit 0 -show_labels, bit 1 -show_procs, bit 2 -show_strucs, bit 3 -show_files,
//           bit 4 -no_errors, bit 5 -out_text, bits 6-7 the layout:
//           0 the bytes are in.asm; 1 in.asm includes inc.asm, which holds the bytes;
//           2 the bytes are cut at the offset in bytes 1-2: the first part is in.asm,
//           followed by "include inc.asm", the rest is inc.asm; 3 in.asm includes
//           inc.asm between two copies of the bytes, inc.asm holds them too.
//   bytes 1-2  the cut offset (little endian) for layout 2; the low bit of byte 1 also
//           chooses -format=elf (checked as fuzz_elf.h says); byte 3 is not used.
// After every input: no crash, no hang, no byte outside the image, both passes ended
// at the same out_crt when nothing was reported, every statement placed the same bytes
// in both passes, no instruction reported in pass 1 placed any, the exit status is 0 only
// when nothing was reported, the output file is the image up to out_crt, and a fixed
// source still assembles to the same bytes and console.
// It moves into a scratch directory at its first input: give absolute paths.
#include <cstring>

#include "fuzz_common.h"
#include "fuzz_elf.h"

namespace {
constexpr const char *kReference_Source = "org 100h\r\n"
                                          "start: mov eax, [value]\r\n"
                                          "  call work\r\n"
                                          "  jmp start\r\n"
                                          "work proc\r\n"
                                          "  uses ebx\r\n"
                                          "  mov ebx, 1\r\n"
                                          "  ret\r\n"
                                          "work endp\r\n"
                                          "value dd 12345678h\r\n"
                                          "text db \"ref\", 0\r\n";

fuzz::Run g_reference;

fuzz::Run Assemble_Reference() {
    fuzz::Write_File("ref.asm", kReference_Source);
    return fuzz::Assemble({"kex_asm", "ref.asm", "ref.bin"}, "ref.bin");
}

// Per statement: an instruction reported in pass 1 placed nothing (but a jump out of
// range keeps its two bytes, and with -format=elf a byte placed where the file cannot
// load it is reported at the statement that places it), and both passes placed the same
// bytes (unless pass 2 said that a procedure's frame depends on the pass, or the image
// overflowed).
void Check_Statements(const fuzz::Run &r, bool elf) {
    const Run_State &run = g.run;
    if (run.status.Has(Failure::Image)) return;
    const bool kept = elf || run.status.By_Id(Msg_Id::Jump_Out_Of_Range) != 0;
    for (const Stmt_Log_Entry &s : run.stmt_log[1])
        if (!kept && s.instruction && s.reported && s.placed != 0)
            fuzz::Fail("an instruction reported in pass 1 placed bytes", r.console);
    if (run.stmt_log[2].empty() || run.status.By_Id(Msg_Id::Pass_Dependent) != 0) return;
    if (run.stmt_log[1].size() != run.stmt_log[2].size())
        fuzz::Fail("the passes met different numbers of statements", r.console);
    for (std::size_t i = 0; i < run.stmt_log[1].size(); ++i)
        if (run.stmt_log[1][i].placed != run.stmt_log[2][i].placed)
            fuzz::Fail("a statement placed other bytes in pass 2 than in pass 1", r.console);
}

void Check_Run(const fuzz::Run &r, bool no_errors, bool elf) {
    const Run_State &run = g.run;
    Check_Statements(r, elf);
    if (run.status.errors == 0 && !run.status.Has(Failure::Image) && r.exit_code != 1 &&
        run.pass_end_out_crt[1] != run.pass_end_out_crt[2])
        fuzz::Fail("the passes emitted different byte counts without an error", r.console);
    if (!no_errors && run.status.errors == 0 && r.console.find("\r\nError:") != std::string::npos)
        fuzz::Fail("an error text without a report", r.console);
    if (elf) {
        fuzz::Check_Elf_Run(r.exit_code, r.output_exists, r.output, r.console);
    } else if (r.exit_code != 1) {
        if (!r.output_exists) fuzz::Fail("exit 0 or 2 without an output file", r.console);
        if (r.output.size() != g.pass.out_crt) fuzz::Fail("output size is not out_crt", r.console);
        if (std::memcmp(r.output.data(), run.lp_out_buff.get(), r.output.size()) != 0)
            fuzz::Fail("output file differs from the image", r.console);
    } else if (r.output_exists) {
        fuzz::Fail("a failed run left an output file", r.console);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Done at the first input, not at start-up: with -jobs the parent process stays
    // where it was started and its workers' logs land there.
    static bool started = false;
    if (!started) {
        started = true;
        fuzz::Enter_Scratch_Dir();
        g_reference = Assemble_Reference();
        if (g_reference.exit_code != 0 || !g_reference.output_exists)
            fuzz::Fail("the reference source does not assemble", g_reference.console);
    }
    std::uint8_t flags = 0;
    std::size_t cut = 0;
    bool elf = false;
    if (size > 4) {
        elf = (data[1] & 1) != 0;
        flags = data[0];
        cut = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
        data += 4;
        size -= 4;
    }
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::remove("inc.asm");
    switch (flags >> 6) {
    case 0: fuzz::Write_File("in.asm", bytes); break;
    case 1:
        fuzz::Write_File("in.asm", "include inc.asm\r\n");
        fuzz::Write_File("inc.asm", bytes);
        break;
    case 2: {
        if (cut > size) cut = size;
        std::string main(bytes.substr(0, cut));
        main.append("\r\ninclude inc.asm\r\n");
        fuzz::Write_File("in.asm", main);
        fuzz::Write_File("inc.asm", bytes.substr(cut));
        break;
    }
    default: {
        std::string main(bytes);
        main.append("\r\ninclude inc.asm\r\n");
        main.append(bytes);
        fuzz::Write_File("in.asm", main);
        fuzz::Write_File("inc.asm", bytes);
        break;
    }
    }
    std::vector<std::string> args = {"kex_asm"};
    if (flags & 0x01) args.emplace_back("-show_labels");
    if (flags & 0x02) args.emplace_back("-show_procs");
    if (flags & 0x04) args.emplace_back("-show_strucs");
    if (flags & 0x08) args.emplace_back("-show_files");
    if (flags & 0x10) args.emplace_back("-no_errors");
    if (flags & 0x20) args.emplace_back("-out_text");
    if (elf) args.emplace_back("-format=elf");
    args.emplace_back("in.asm");
    args.emplace_back("out.bin");

    const fuzz::Run r = fuzz::Assemble(args, "out.bin");
    Check_Run(r, (flags & 0x30) != 0, elf);

    const fuzz::Run again = Assemble_Reference();
    if (again.exit_code != g_reference.exit_code || again.output != g_reference.output ||
        again.console != g_reference.console)
        fuzz::Fail("the next run did not start from a clean state", again.console);
    return 0;
}
