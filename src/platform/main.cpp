#include <csignal>
#include <string>
#include <vector>

#include "kex_asm.h"

int main(int argc, char **argv) {
    // A closed pipe on standard output (| head) must not stop the run before the output
    // file is written: the failed write is dropped instead.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    std::vector<std::string> args(argv, argv + argc);
    return Start(args);
}
