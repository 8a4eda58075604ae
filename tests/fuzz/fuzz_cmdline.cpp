// Fuzz target: arbitrary command lines. The bytes are cut at NUL bytes into arguments
// that follow the program name. Four small sources lie among the files (a.asm, b.asm
// including a.asm, c.asm with an error, and d.asm with includes, a missing one and
// errors in both passes), so names the fuzzer finds reach the assembler. The files are held in
// memory (fuzz_common.h); arguments still hold no '/' except as the first byte of an option-like
// word, so that the names stay short.
#include <cstring>
#include <map>

#include "fuzz_common.h"
#include "fuzz_elf.h"

namespace {
// A '/' anywhere could point the output outside the scratch directory; a leading '/'
// stays when the rest is a plain word (it may then be an option such as /help).
std::string Confine(std::string arg) {
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] != '/') continue;
        if (i == 0 && arg.find('/', 1) == std::string::npos && arg.size() < 16) continue;
        arg[i] = '_';
    }
    // A leading '/' word that is not an option is a path from the root: "/x" would
    // name a file in "/". Only option names are left with it.
    if (!arg.empty() && arg[0] == '/') {
        static const char *const kOptions[] = {
            "/h",          "/help",      "/show_labels", "/show_procs", "/show_strucs",
            "/show_files", "/no_errors", "/out_text",    "/no_trace",   "/quiet"};
        bool option = false;
        for (const char *o : kOptions)
            option = option || arg == o;
        if (!option) arg[0] = '_';
    }
    return arg;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 65536) return -1;
    fuzz::Setup s;
    s.sources = {{"a.asm", "nop\r\nx: db 1, 2\r\n"},
                 {"b.asm", "include a.asm\r\nmov eax, [x]\r\n"},
                 {"c.asm", "bogus eax\r\n"},
                 {"d.asm", "include b.asm\r\nbogus\r\ninclude none.asm\r\nmov eax, [zz]\r\n"
                           "db 300\r\nbuf dd ?\r\n"}};
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    while (p <= end && s.args.size() < 63) {
        const char *z =
            static_cast<const char *>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
        if (z == nullptr) z = end;
        s.args.push_back(Confine(std::string(p, z)));
        p = z + 1;
    }
    // Bytes 0xFF repeated stand for a very long name: "\xFF" followed by a count byte.
    for (std::string &a : s.args)
        if (a.size() == 2 && static_cast<unsigned char>(a[0]) == 0xFF)
            a.assign(static_cast<std::size_t>(static_cast<unsigned char>(a[1])) * 64 + 1, 'n');

    const fuzz::Run r = fuzz::Assemble(s);
    const Cmd_Options &opt = g.run.opt;
    if (opt.flag_option_help && r.exit_code != 0) fuzz::Fail("help did not exit 0", r.console);
    if (!opt.flag_option_help && !opt.flag_filename_in && r.exit_code != 1)
        fuzz::Fail("a run without an input file did not exit 1", r.console);
    const bool named = !opt.flag_option_help && opt.flag_filename_in &&
                       !opt.sz_filename_out.empty() && opt.sz_filename_out != "/dev/null";
    // An executable: written whole after a run without reports, else not at all.
    if (named && opt.format == Output_Format::elf) {
        // (written: there now, and not as it was before the run)
        const auto it = r.files.find(opt.sz_filename_out);
        std::map<std::string, std::string> before = fuzz::Old_Files();
        for (const auto &[name, bytes] : s.sources)
            before[name] = bytes;
        const auto was = before.find(opt.sz_filename_out);
        const bool written =
            it != r.files.end() && (was == before.end() || !it->second.Is(was->second));
        fuzz::Check_Elf_Run(r.exit_code, written, written ? it->second.Text() : std::string(),
                            r.console);
        fuzz::End_Input();
        return 0;
    }
    // When the output was named and the run did not fail, it holds the image.
    if (named && r.exit_code != 1) {
        if (r.files.count(opt.sz_filename_out) == 0)
            fuzz::Fail("exit 0 or 2 without the named output file", r.console);
        if (!r.output_is_image) fuzz::Fail("the output file is not the image", r.console);
    }
    fuzz::End_Input();
    return 0;
}
