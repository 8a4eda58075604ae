// Fuzz target: arbitrary bytes as a source file and as an included file, in process, over
// files held in memory (see fuzz_flow.h for what the first four bytes choose and what
// every run must show).
#include "fuzz_flow.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size > 65536 + 4) return -1;
    const fuzz::Choice c = fuzz::Take_Choice(data, size);
    fuzz::Fuzz_Text(c, std::string_view(reinterpret_cast<const char *>(data), size));
    fuzz::End_Input();
    return 0;
}
