#!/usr/bin/env bash
# Builds kex_asm (Release, in build/), assembles examples/hello.asm into the Linux
# executable build/hello and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build --target kex_asm -j"$(nproc)"

echo
echo "== build/kex_asm -format=elf -no_trace examples/hello.asm build/hello"
build/kex_asm -format=elf -no_trace examples/hello.asm build/hello </dev/null

if [ ! -x build/hello ]; then
    echo "example: build/hello was not written" >&2
    exit 1
fi
echo
echo "== wrote $(pwd)/build/hello ($(wc -c <build/hello) bytes); build/hello prints:"
build/hello
