#!/usr/bin/env bash
# The include check of the build (cmake/check_rooms.cmake) over planted trees: each
# way of reaching a room above must be refused, and a tree that keeps the order must
# pass. Argument: the source directory.
set -u
check="$1/cmake/check_rooms.cmake"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
status=0
run() { # expected (pass|fail), file, include line
    rm -rf "$tmp/src"
    mkdir -p "$tmp/src/util" "$tmp/src/parser" "$tmp/src/platform"
    printf '#pragma once\n' >"$tmp/src/parser/lexer.h"
    printf '#pragma once\n' >"$tmp/src/util/print.h"
    printf '#pragma once\n' >"$tmp/src/assembler_state.h"
    printf '%s\n' "$3" >>"$tmp/src/$2"
    if cmake -DSOURCE_DIR="$tmp" -DROOMS=platform,util,parser -DSTATE_SEEN_FROM=parser \
        -P "$check" >"$tmp/out" 2>&1; then got=pass; else got=fail; fi
    if [ "$got" != "$1" ]; then
        echo "expected $1, got $got: $3 in src/$2"
        cat "$tmp/out"
        status=1
    fi
}
run fail util/print.cpp '#include "parser/lexer.h"'
run fail util/print.cpp '#include "../parser/lexer.h"'
run fail util/print.cpp '#include "./../parser/lexer.h"'
run fail util/print.cpp '#include "/usr/include/stdio.h"'
run fail util/print.cpp '#include "assembler_state.h"'
run fail util/print.cpp '#include "nowhere.h"'
run fail util/print.cpp '#  include "parser/lexer.h" // spaced'
run fail assembler_state.h '#include "cmd_line/cmd_line.h"'
run fail platform/platform.cpp '#include "util/print.h"'
run pass parser/lexer.cpp '#include "util/print.h"'
run pass parser/lexer.cpp '#include "assembler_state.h"'
run pass parser/lexer.cpp '#include "lexer.h"'
run pass util/print.cpp '#include <string>'
run pass platform/main.cpp '#include "parser/lexer.h"'
run pass kex_asm.cpp '#include "parser/lexer.h"'
exit "$status"
