#include <csignal>
#include <string>
#include <vector>

#include "kex_asm.h"
#include "platform/output_file.h"

int main(int argc, char **argv) {
    // A closed pipe on standard output (| head) must not stop the run before the output
    // file is written: the failed write is dropped instead.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    // A file half written beside its name goes when the run is interrupted.
    platform::Remove_Temp_Files_On_Signals();
    std::vector<std::string> args(argv, argv + argc);
    return Start(args);
}
