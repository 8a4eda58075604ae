// Fuzz target, structure-aware: the bytes after the first four (which choose the run as
// for kex_fuzz_source, see fuzz_flow.h) are choices that compose a program from the
// statements of the language (compose.h); the program then gets the same runs and
// checks as a raw source. KEX_FUZZ_SHOW=1 prints each composed program on stderr.
#include <cstdio>
#include <cstdlib>

#include "compose.h"
#include "fuzz_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 65536 + 4) return -1;
    const fuzz::Choice c = fuzz::Take_Choice(data, size);
    fuzz::Chooser choices(data, size);
    const std::string text = fuzz::Composer().Compose(choices, 65536);
    static const bool show = std::getenv("KEX_FUZZ_SHOW") != nullptr;
    if (show) std::fprintf(stderr, "--- program ---\n%s---------------\n", text.c_str());
    fuzz::Fuzz_Text(c, text);
    fuzz::End_Input();
    return 0;
}
