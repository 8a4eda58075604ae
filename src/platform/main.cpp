#include <string>
#include <vector>

#include "kex_asm.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    return Start(args);
}
