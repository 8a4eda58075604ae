#!/usr/bin/env bash
# Runs the programs of this folder: each is assembled by kex_asm with
# -format=elf and, from the same source, by nasm -f elf32 and ld -m elf_i386;
# both executables run with the program's standard input (NAME.in, else empty)
# and arguments (NAME.args, one a line, else none), and their standard output and
# exit status must be the same.
#
#   tests/programs/run.sh KEX_ASM [--pending]
#
# --pending also tries the programs that wait for a notation kex_asm does not
# read yet, and says which of them pass now (they do not change the result).
# Exit status: 0 all passed, 1 a program failed, 77 nasm, ld or the running of
# i386 executables is not available here (ctest reads 77 as skipped).
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
if [ $# -lt 1 ]; then
    echo "usage: $0 KEX_ASM [--pending]" >&2
    exit 2
fi
kex="$(realpath "$1")"
try_pending=0
[ "${2:-}" = "--pending" ] && try_pending=1

# The programs that must pass.
programs=(
    hello
    toupper
    hexdump
    fizzbuzz
    sieve
    factorial
    gcd
    argsum
    reverse
    printnum
    wc
    bubble
)

# The programs that wait for a notation, each with what it waits for.
pending=(
)

for tool in nasm ld; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "programs: $tool not found, skipped"
        exit 77
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# An i386 executable that only exits 3: if it cannot run, nothing here can.
printf 'global _start\n_start: mov eax, 1\nmov ebx, 3\nint 0x80\n' >"$work/probe.asm"
if ! nasm -f elf32 "$work/probe.asm" -o "$work/probe.o" ||
    ! ld -m elf_i386 "$work/probe.o" -o "$work/probe"; then
    echo "programs: nasm or ld cannot build an i386 executable here, skipped"
    exit 77
fi
"$work/probe" 2>/dev/null
if [ $? -ne 3 ]; then
    echo "programs: this machine does not run i386 executables, skipped"
    exit 77
fi

# run_one NAME: 0 when both executables agree, 1 (with the reason) otherwise.
run_one() {
    local name="$1" dir="$work/$1"
    local src="$name.asm"
    mkdir -p "$dir"
    local input=/dev/null
    [ -f "$here/$name.in" ] && input="$here/$name.in"
    local args=()
    [ -f "$here/$name.args" ] && mapfile -t args <"$here/$name.args"

    # Includes are named relative to this folder, so both assemblers run from it.
    if ! (cd "$here" && "$kex" -format=elf -no_trace "$src" "$dir/kex") >"$dir/kex.console" 2>&1; then
        echo "FAIL $name: kex_asm failed; its first reports:"
        grep -E '^(Error|Warning)' "$dir/kex.console" | awk '!seen[$0]++' | head -n 12
        return 1
    fi
    if ! (cd "$here" && nasm -f elf32 "$src" -o "$dir/nasm.o" && ld -m elf_i386 "$dir/nasm.o" -o "$dir/nasm") \
        >"$dir/nasm.console" 2>&1; then
        echo "FAIL $name: nasm or ld failed"
        cat "$dir/nasm.console"
        return 1
    fi

    local kex_rc nasm_rc
    timeout 10 "$dir/kex" "${args[@]}" <"$input" >"$dir/kex.out" 2>/dev/null
    kex_rc=$?
    timeout 10 "$dir/nasm" "${args[@]}" <"$input" >"$dir/nasm.out" 2>/dev/null
    nasm_rc=$?

    if ! cmp -s "$dir/kex.out" "$dir/nasm.out"; then
        echo "FAIL $name: the output differs (< kex_asm, > nasm)"
        diff "$dir/kex.out" "$dir/nasm.out" | head -n 20
        return 1
    fi
    if [ "$kex_rc" -ne "$nasm_rc" ]; then
        echo "FAIL $name: exit status $kex_rc, with nasm $nasm_rc"
        return 1
    fi
    echo "ok   $name (exit status $kex_rc, $(wc -c <"$dir/kex.out") bytes of output)"
    return 0
}

failed=0
for name in "${programs[@]}"; do
    run_one "$name" || failed=$((failed + 1))
done
for entry in "${pending[@]}"; do
    name="${entry%%:*}"
    if [ "$try_pending" -eq 1 ]; then
        if run_one "$name" >"$work/$name.report" 2>&1; then
            echo "NOW  $name passes: move it to the run list"
        else
            echo "wait $name (${entry#*: })"
            sed 's/^/     /' "$work/$name.report" | head -n 13
        fi
    else
        echo "wait $name (${entry#*: })"
    fi
done

if [ "$failed" -ne 0 ]; then
    echo "programs: $failed of ${#programs[@]} failed"
    exit 1
fi
echo "programs: ${#programs[@]} passed, ${#pending[@]} pending"
exit 0
