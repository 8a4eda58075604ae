#!/usr/bin/env bash
# Installs what building and testing kex_asm needs on a Debian machine:
# cmake, make, g++, GoogleTest (libgtest-dev), objdump (binutils), Google Benchmark
# (libbenchmark-dev, so the micro-benchmarks keep building), NASM (a second decoder
# oracle for some tests; they skip without it), Zydis (libzydis-dev, an in-process
# decoder for the tests) and chattr (e2fsprogs).
# Does nothing when all of it is there already.
set -euo pipefail

packages=(cmake make g++ libgtest-dev binutils libbenchmark-dev nasm libzydis-dev e2fsprogs)

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for pkg in "${packages[@]}"; do
    installed "$pkg" || missing+=("$pkg")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
    echo "setup: missing ${missing[*]}, and apt-get is not available; install them by hand" >&2
    exit 1
fi
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "setup: missing ${missing[*]}; run as root or install sudo" >&2
        exit 1
    fi
    sudo=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
