#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for its share of the given seconds (default 120), in parallel on the
# machine's cores: raw sources (source), composed programs (compose), command lines
# (cmdline). They run in process over files held in memory, with the trace log written
# and injected file faults. The corpus starts from tests/fuzz/seeds/, the end-to-end
# case sources and examples/; crashing inputs land in build-fuzz/crashes/.
#   scripts/fuzz.sh [seconds] [workers]   (KEX_FUZZ_TARGETS="source" picks targets)
# Exits non-zero when a target finds a crash, a leak, a hang or a failed check.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
workers="${2:-$(nproc)}"
build="$(pwd)/${KEX_FUZZ_BUILD:-build-fuzz}"
root="$(pwd)"

if ! command -v clang++ >/dev/null 2>&1; then
    echo "== installing clang"
    sudo_cmd=""
    if [ "$(id -u)" != 0 ]; then sudo_cmd="sudo"; fi
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq clang cmake
fi

echo "== build ($build)"
CXX=clang++ cmake -S . -B "$build" -DKEX_BUILD_FUZZ=ON -DKEX_BUILD_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target kex_fuzz_source kex_fuzz_compose kex_fuzz_cmdline

# Seeds for the source target: every source the project ships, behind four zero
# option bytes (the plain layout), and once more in the include layout.
corpus="$build/corpus"
mkdir -p "$corpus/source" "$corpus/compose" "$corpus/cmdline" "$build/crashes"
cp tests/fuzz/seeds/source/* "$corpus/source/"
cp tests/fuzz/seeds/compose/* "$corpus/compose/"
cp tests/fuzz/seeds/cmdline/* "$corpus/cmdline/"
n=0
while IFS= read -r -d '' f; do
    n=$((n + 1))
    { printf '\0\0\0\0'; head -c 65536 "$f"; } >"$corpus/source/shipped_$n"
    { printf '\100\0\0\0'; head -c 65536 "$f"; } >"$corpus/source/shipped_inc_$n"
done < <(find tests/e2e/cases examples -type f \( -name '*.asm' -o -name '*.inc' -o -name '*.s' \) -print0)

set -- ${KEX_FUZZ_TARGETS:-source compose cmdline}
share=$(((seconds + $# - 1) / $#))
# The targets make their scratch directories here; removed at the end.
export TMPDIR="$build/fuzz_tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for target in ${KEX_FUZZ_TARGETS:-source compose cmdline}; do
    echo "== fuzz $target for ${share}s on $workers workers"
    log="$build/fuzz_$target"
    mkdir -p "$log"
    rm -f "$log"/fuzz-*.log
    (
        cd "$log"
        # The targets move into a scratch directory of their own: absolute paths only.
        "$build/tests/fuzz/kex_fuzz_$target" -workers="$workers" -jobs="$workers" \
            -max_total_time="$share" -timeout=60 -rss_limit_mb=4096 -max_len=65540 \
            -print_final_stats=1 -artifact_prefix="$build/crashes/${target}-" \
            "$corpus/$target" "$root/tests/fuzz/seeds/$target" >/dev/null 2>&1
    ) || true # the verdict comes from the artifacts below
    cat "$log"/fuzz-*.log 2>/dev/null |
        awk '/^stat::number_of_executed_units/ {e += $2} /^stat::peak_rss_mb/ {if ($2 > r) r = $2}
             / cov: / {for (i = 1; i < NF; i++) if ($i == "cov:" && $(i + 1) > c) c = $(i + 1)}
             / ft: / {for (i = 1; i < NF; i++) if ($i == "ft:" && $(i + 1) > f) f = $(i + 1)}
             /^==[0-9]+== ERROR|^SUMMARY/ {print}
             END {printf "executions: %d, coverage: %d edges, %d features, peak RSS: %d MB\n", e, c, f, r}' || true
    echo "corpus: $(ls "$corpus/$target" | wc -l) inputs"
done
rm -rf "$TMPDIR"
# Slow units (a source that includes itself 2,048 levels deep takes seconds under the
# sanitizers) are listed but are no failure; crashes, leaks, timeouts and OOMs are.
if ls "$build"/crashes/*slow-unit* >/dev/null 2>&1; then
    echo "== slow inputs (kept for a look):"
    ls -l "$build"/crashes/*slow-unit*
fi
if ls "$build"/crashes/* 2>/dev/null | grep -qv slow-unit; then
    echo "== findings:"
    ls -l "$build"/crashes/ | grep -v slow-unit
    status=1
fi
exit "$status"
