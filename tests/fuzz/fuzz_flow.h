// The run every source input gets, shared by the raw-byte and the composing targets.
//
// The first four bytes of an input (when there are more than four) choose the run:
//   byte 0  bit 0 -show_labels, bit 1 -show_procs, bit 2 -show_strucs, bit 3 -show_files,
//           bit 4 -no_errors, bit 5 -out_text, bits 6-7 the layout:
//           0 the text is in.asm; 1 in.asm includes inc.asm, which holds the text;
//           2 the text is cut at the offset in bytes 1-2: the first part is in.asm,
//           followed by "include inc.asm", the rest is inc.asm; 3 in.asm includes
//           inc.asm between two copies of the text, inc.asm holds it too.
//   bytes 1-2  the cut offset (little endian) for layout 2; the low bit of byte 1 also
//           chooses -format=elf (checked as fuzz_elf.h says).
//   byte 3  a fault for a third run: bits 0-2 the kind, bits 3-4 `which`, bits 5-7 `at`:
//           0 none; 1 a short read (the read `which` of the run); 2 a write that fails,
//           3 a write that fills the disk, into the output (`which` 0, 3), the trace log
//           (1) or out.txt (2), at `at` eighths of what the clean run wrote there;
//           4 in.asm (`which` even) or inc.asm vanishes once read, before pass 2;
//           5 the output is a hard link to in.asm; 6 a symbolic link to it; 7 the source
//           is named like the trace log (or out.txt with -out_text).
// Every input runs once as it is, then again: without a fault (kind 0) it must give the
// same console, exit code and files, trace log included (so each run starts from a
// clean state and the trace log is the same for the same input); with its fault it
// must give the fault's message and exit code and damage no file, and a fault that did
// not strike, or a file that vanished once read, must change nothing at all.
#pragma once
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_common.h"
#include "fuzz_elf.h"

namespace fuzz {

struct Choice {
    std::uint8_t flags = 0;
    std::size_t cut = 0;
    std::uint8_t fault = 0;
    bool elf = false;
};

inline Choice Take_Choice(const std::uint8_t *&data, std::size_t &size) {
    Choice c;
    if (size > 4) {
        c.flags = data[0];
        c.cut = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
        c.fault = data[3];
        c.elf = (data[1] & 1) != 0;
        data += 4;
        size -= 4;
    }
    return c;
}

inline Setup Make_Setup(const Choice &c, std::string_view text) {
    Setup s;
    switch (c.flags >> 6) {
    case 0: s.sources = {{"in.asm", std::string(text)}}; break;
    case 1: s.sources = {{"in.asm", "include inc.asm\r\n"}, {"inc.asm", std::string(text)}}; break;
    case 2: {
        const std::size_t cut = c.cut > text.size() ? text.size() : c.cut;
        std::string main(text.substr(0, cut));
        main.append("\r\ninclude inc.asm\r\n");
        s.sources = {{"in.asm", main}, {"inc.asm", std::string(text.substr(cut))}};
        break;
    }
    default: {
        std::string main(text);
        main.append("\r\ninclude inc.asm\r\n");
        main.append(text);
        s.sources = {{"in.asm", main}, {"inc.asm", std::string(text)}};
        break;
    }
    }
    if (c.flags & 0x01) s.args.emplace_back("-show_labels");
    if (c.flags & 0x02) s.args.emplace_back("-show_procs");
    if (c.flags & 0x04) s.args.emplace_back("-show_strucs");
    if (c.flags & 0x08) s.args.emplace_back("-show_files");
    if (c.flags & 0x10) s.args.emplace_back("-no_errors");
    if (c.flags & 0x20) s.args.emplace_back("-out_text");
    if (c.elf) s.args.emplace_back("-format=elf");
    s.args.emplace_back("in.asm");
    s.args.emplace_back("out.bin");
    return s;
}

inline std::string File_Of(const Run &r, const std::string &name) {
    const auto it = r.files.find(name);
    return it == r.files.end() ? std::string("(none)") : it->second.Text();
}

// The file is there and holds what it held before the run.
inline bool Kept(const Run &r, const std::string &name) {
    const auto it = r.files.find(name);
    return it != r.files.end() && it->second.Is(Old_Files().at(name));
}

inline bool Same_File(const Run &a, const Run &b, const std::string &name) {
    const auto ia = a.files.find(name), ib = b.files.find(name);
    if (ia == a.files.end() || ib == b.files.end())
        return ia == a.files.end() && ib == b.files.end();
    return ia->second == ib->second;
}

inline bool Has(const std::string &text, const std::string &what) {
    return text.find(what) != std::string::npos;
}

// The run's messages: the console, and out.txt when it was written (-out_text).
inline std::string Messages(const Run &r) {
    std::string all = r.console;
    if (!Kept(r, "out.txt")) all += File_Of(r, "out.txt");
    return all;
}

// Per statement: an instruction reported in pass 1 placed nothing (but a jump out of
// range keeps its two bytes), and both passes placed the same bytes (unless pass 2 said
// that a procedure's frame depends on the pass, or the image overflowed). Reads the
// state the run just left.
inline void Check_Statements(const Run &r, bool elf) {
    const Run_State &run = g.run;
    if (run.status.Has(Failure::Image)) return;
    // (with -format=elf a byte placed where the file cannot load it is reported at the
    // statement that places it)
    // (a stray "]" or a "[" inside brackets is reported by the lexer while the statement
    // is open, and the word it leaves is still taken as the statement's operand: that
    // statement places bytes, in both passes alike, which the pass comparison below
    // still checks)
    const bool kept = elf || run.status.By_Id(Msg_Id::Jump_Out_Of_Range) != 0 ||
                      run.status.By_Id(Msg_Id::Expecting_Start_Bracket) != 0 ||
                      run.status.By_Id(Msg_Id::Bracket_Nesting) != 0;
    for (const Stmt_Log_Entry &s : run.stmt_log[1])
        if (!kept && s.instruction && s.reported && s.placed != 0)
            Fail("an instruction reported in pass 1 placed bytes", r.console);
    if (run.stmt_log[2].empty() || run.status.By_Id(Msg_Id::Pass_Dependent) != 0) return;
    if (run.stmt_log[1].size() != run.stmt_log[2].size())
        Fail("the passes met different numbers of statements", r.console);
    for (std::size_t i = 0; i < run.stmt_log[1].size(); ++i)
        if (run.stmt_log[1][i].placed != run.stmt_log[2][i].placed)
            Fail("a statement placed other bytes in pass 2 than in pass 1", r.console);
}

// What every clean run must show (called right after it, while its state stands).
inline void Check_Clean(const Run &r, bool no_errors, bool elf) {
    Check_Statements(r, elf);
    if (r.errors == 0 && !r.failed_image && r.exit_code != 1 && !r.same_byte_counts)
        Fail("the passes emitted different byte counts without an error", Messages(r));
    if (!no_errors && r.errors == 0 && Has(r.console, "\r\nError:"))
        Fail("an error text without a report", Messages(r));
    if (elf)
        return Check_Elf_Run(r.exit_code, !Kept(r, "out.bin"), File_Of(r, "out.bin"), r.console);
    if (r.exit_code != 1 && !r.output_is_image)
        Fail("exit 0 or 2 without the image in the output", Messages(r));
    if (r.exit_code == 1 && !Kept(r, "out.bin") && !r.output_is_image)
        Fail("a failed run damaged the output file", Messages(r));
}

inline void Check_Same(const Run &a, const Run &b, const char *what,
                       const std::string &except = {}) {
    if (a.exit_code != b.exit_code || a.console != b.console) Fail(what, Messages(b));
    auto fa = a.files, fb = b.files;
    fa.erase(except);
    fb.erase(except);
    if (fa != fb) Fail(what, Messages(b));
}

inline void Check_Written_Fault(const Run &clean, const Run &r, const std::string &name) {
    if (!Kept(r, name)) Fail("a failed write damaged its file", Messages(r));
    if (name == "ods.txt") { // the trace log fails silently
        if (r.exit_code != clean.exit_code || r.console != clean.console ||
            !Same_File(r, clean, "out.bin"))
            Fail("a failed write of the trace log changed the run", Messages(r));
        return;
    }
    if (r.exit_code != 1 || !Has(Messages(r), "\r\nError:Can not write output file:" + name))
        Fail("a failed write was not reported", Messages(r));
}

inline void Run_Fault(const Choice &c, Setup s, const Run &clean) {
    const unsigned kind = c.fault & 7u, which = (c.fault >> 3) & 3u, at = c.fault >> 5;
    const bool has_include = s.sources.size() > 1;
    std::string name;
    switch (kind) {
    case 1: {
        s.faults.short_read = 1 + static_cast<int>(which) % (clean.reads > 0 ? clean.reads : 1);
        const Run r = Assemble(s);
        if (!Files().Fault_Struck())
            return Check_Same(clean, r, "a read that was not cut changed the run");
        if (r.exit_code != 1 || !Has(Messages(r), "\r\nError:Can not read file:"))
            Fail("a short read was not reported", Messages(r));
        if (!Kept(r, "out.bin")) Fail("a short read damaged the output", Messages(r));
        return;
    }
    case 2:
    case 3: {
        static const char *const kNames[] = {"out.bin", "ods.txt", "out.txt", "out.bin"};
        name = kNames[which];
        s.faults.write = kind == 2 ? platform::Memory_Files::Write_Fault::fails
                                   : platform::Memory_Files::Write_Fault::disk_full;
        s.faults.write_name = name;
        const auto it = clean.written.find(name);
        s.faults.write_at = (it == clean.written.end() ? 0 : it->second) * at / 8;
        const Run r = Assemble(s);
        if (!Files().Fault_Struck())
            return Check_Same(clean, r, "a write that did not fail changed the run");
        return Check_Written_Fault(clean, r, name);
    }
    case 4: {
        s.faults.vanish = (which & 1u) && has_include ? "inc.asm" : "in.asm";
        const Run r = Assemble(s);
        return Check_Same(clean, r, "a file that vanished once read changed the run",
                          s.faults.vanish);
    }
    case 5:
    case 6: {
        if (kind == 5)
            s.hard_links = {{"in.asm", "out.bin"}};
        else
            s.symlinks = {{"in.asm", "out.bin"}};
        const Run r = Assemble(s);
        // (a run that writes no output, such as an executable after a report, has
        // nothing to refuse)
        if (Kept(clean, "out.bin")) return;
        if (r.exit_code != 1)
            Fail("an output that is the source did not fail the run", Messages(r));
        // (a run that fails before it writes its output has nothing to refuse)
        if (clean.exit_code != 1 &&
            !Has(Messages(r), "\r\nError:Can not create output file:out.bin"))
            Fail("an output that is the source was not refused", Messages(r));
        return;
    }
    case 7: {
        name = (c.flags & 0x20) ? "out.txt" : "ods.txt";
        s.sources[0].first = name;
        s.args.back() = "out.bin";
        s.args[s.args.size() - 2] = name;
        const Run r = Assemble(s);
        const std::string said = "\r\nError:Can not create output file:" + name;
        if (r.exit_code != 1 || !Has(r.console, said) ||
            r.console.find(said) != r.console.rfind(said))
            Fail("a source named like a written file was not said once", Messages(r));
        return;
    }
    default: return;
    }
}

inline Setup Reference_Setup() {
    Setup s;
    s.sources = {{"ref.asm", "org 100h\r\n"
                             "start: mov eax, [value]\r\n"
                             "  call work\r\n"
                             "  jmp start\r\n"
                             "work proc\r\n"
                             "  uses ebx\r\n"
                             "  mov ebx, 1\r\n"
                             "  ret\r\n"
                             "work endp\r\n"
                             "value dd 12345678h\r\n"
                             "text db \"ref\", 0\r\n"}};
    s.args = {"ref.asm", "out.bin"};
    return s;
}

// The whole treatment of one source text.
inline void Fuzz_Text(const Choice &c, std::string_view text) {
    const Setup s = Make_Setup(c, text);
    const Run clean = Assemble(s);
    Check_Clean(clean, (c.flags & 0x30) != 0, c.elf);
    if ((c.fault & 7u) != 0) {
        Run_Fault(c, s, clean);
        // and a fixed source still assembles to the same bytes and console after it
        static const Run reference = Assemble(Reference_Setup());
        const Run again = Assemble(Reference_Setup());
        Check_Same(reference, again, "the next run did not start from a clean state");
        return;
    }
    // Pass 2 steps over the lines it need not assemble again (copying their trace
    // records): run again with every line assembled, everything is the same.
    Setup every = s;
    every.replay = false;
    const Run again = Assemble(every);
    Check_Same(clean, again,
               "the same input gave another run (console, files or trace log) when pass 2 "
               "assembled every line");
    // Without the trace log the console and every file but the trace log are the same.
    Setup untraced_setup = s;
    untraced_setup.args.insert(untraced_setup.args.begin(), "-no_trace");
    const Run untraced = Assemble(untraced_setup);
    Check_Same(clean, untraced, "the run without a trace log differs (console or files)",
               "ods.txt");
}

} // namespace fuzz
