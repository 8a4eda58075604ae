#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for its share of the given seconds (default 120), in parallel on the
# machine's cores: raw sources (source), composed programs (compose), command lines
# (cmdline). They run in process over files held in memory, with the trace log written
# and injected file faults. The corpus starts from tests/fuzz/seeds/, the end-to-end
# case sources and examples/; crashing inputs land in build-fuzz/crashes/.
#   scripts/fuzz.sh [seconds] [workers]   (KEX_FUZZ_TARGETS="source" picks targets;
#   0 seconds replays the seeds and explores nothing)
# First every seed and shipped source is replayed once through each target: a failure
# there is a regression and always fails the script. Then each target explores; by
# default a finding of the exploration fails the script too. With
# KEX_FUZZ_FINDINGS=report (as CI runs it) a finding of the exploration is printed, its
# input in hex, and kept, but does not fail the script: new inputs found by chance are
# for a developer to fix and add to the seeds, not a verdict on the change in hand.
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
# (the findings of the run before move aside to crashes-previous/)
rm -rf "$build/crashes-previous"
if [ -d "$build/crashes" ]; then mv "$build/crashes" "$build/crashes-previous"; fi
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

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TMPDIR="$build/fuzz_tmp"
rm -rf "$TMPDIR" && mkdir -p "$TMPDIR"
status=0
for target in ${KEX_FUZZ_TARGETS:-source compose cmdline}; do
    echo "== replay the seeds of $target"
    if ! "$build/tests/fuzz/kex_fuzz_$target" -runs=0 -timeout=60 -rss_limit_mb=4096 \
        -max_len=65540 "$corpus/$target" >"$build/replay_$target.log" 2>&1; then
        echo "== a seed of $target fails:"
        grep -v '^INFO\|^#' "$build/replay_$target.log" | head -60
        status=1
    fi
done
if [ "$status" != 0 ]; then exit "$status"; fi
# (libFuzzer takes a total time of 0 for no limit at all)
if [ "$seconds" = 0 ]; then
    rm -rf "$TMPDIR"
    echo "== no exploration (0 seconds)"
    exit 0
fi

set -- ${KEX_FUZZ_TARGETS:-source compose cmdline}
share=$(((seconds + $# - 1) / $#))
# (the targets make their scratch directories in TMPDIR; removed at the end)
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
    for f in "$build"/crashes/*; do
        case "$f" in *slow-unit*) continue ;; esac
        echo "-- $(basename "$f") ($(wc -c <"$f") bytes):"
        od -An -tx1 -v "$f" | head -64
    done
    if [ "${KEX_FUZZ_FINDINGS:-fail}" = report ]; then
        echo "== (the exploration's findings are reported, not failed on: KEX_FUZZ_FINDINGS=report)"
    else
        status=1
    fi
fi
exit "$status"
