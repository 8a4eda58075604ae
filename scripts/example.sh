#!/usr/bin/env bash
# Builds kex_asm (Release, in build/) and assembles examples/hello.asm into
# build/hello.bin. The assembler's trace log, ods.txt, lands in build/ as well.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kex_asm -j"$(nproc)"

echo
echo "== kex_asm ../examples/hello.asm hello.bin (in build/)"
(cd build && ./kex_asm ../examples/hello.asm hello.bin </dev/null)

if [ ! -f build/hello.bin ]; then
    echo "example: build/hello.bin was not written" >&2
    exit 1
fi
echo
echo "== wrote $(pwd)/build/hello.bin ($(wc -c <build/hello.bin) bytes); trace log: build/ods.txt"
if command -v xxd >/dev/null 2>&1; then
    xxd build/hello.bin
else
    od -An -tx1 build/hello.bin
fi
