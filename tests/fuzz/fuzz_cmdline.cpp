// Fuzz target: arbitrary command lines. The bytes are cut at NUL bytes into arguments
// that follow the program name. Three small sources lie in the directory (a.asm, b.asm
// including a.asm, and c.asm with an error), so names the fuzzer finds reach the
// assembler; arguments hold no '/' except as the first byte of an option-like word,
// so every file the run touches stays inside the scratch directory.
// It moves into a scratch directory at its first input: give absolute paths.
#include <cstring>

#include "fuzz_common.h"

namespace {
void Make_Sources() {
    fuzz::Write_File("a.asm", "nop\r\nx: db 1, 2\r\n");
    fuzz::Write_File("b.asm", "include a.asm\r\nmov eax, [x]\r\n");
    fuzz::Write_File("c.asm", "bogus eax\r\n");
}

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
    fuzz::Enter_Scratch_Dir(); // once, at the first input
    if (size > 65536) return -1;
    Make_Sources();
    std::vector<std::string> args = {"kex_asm"};
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    while (p <= end && args.size() < 64) {
        const char *z =
            static_cast<const char *>(std::memchr(p, 0, static_cast<std::size_t>(end - p)));
        if (z == nullptr) z = end;
        args.push_back(Confine(std::string(p, z)));
        p = z + 1;
    }
    // Bytes 0xFF repeated stand for a very long name: "\xFF" followed by a count byte.
    for (std::string &a : args)
        if (a.size() == 2 && static_cast<unsigned char>(a[0]) == 0xFF)
            a.assign(static_cast<std::size_t>(static_cast<unsigned char>(a[1])) * 64 + 1, 'n');

    const fuzz::Run r = fuzz::Assemble(args, nullptr);
    const Run_State &run = g.run;
    const bool help = run.opt.flag_option_help;
    if (help && r.exit_code != 0) fuzz::Fail("help did not exit 0", r.console);
    if (!help && !run.opt.flag_filename_in && r.exit_code != 1)
        fuzz::Fail("a run without an input file did not exit 1", r.console);
    if (run.opt.sz_filename_in != "" && !help && run.opt.flag_filename_in) {
        // When the output was named and the run succeeded, it holds the image.
        if (r.exit_code != 1 && !run.opt.sz_filename_out.empty()) {
            std::string out;
            if (!fuzz::Read_File(run.opt.sz_filename_out.c_str(), out))
                fuzz::Fail("exit 0 or 2 without the named output file", r.console);
            if (out.size() != g.pass.out_crt) fuzz::Fail("output size is not out_crt", r.console);
        }
    }
    // Remove whatever the run created besides the sources.
    if (!run.opt.sz_filename_out.empty() && run.opt.sz_filename_out != "a.asm" &&
        run.opt.sz_filename_out != "b.asm" && run.opt.sz_filename_out != "c.asm")
        std::remove(run.opt.sz_filename_out.c_str());
    std::remove("out.txt");
    return 0;
}
