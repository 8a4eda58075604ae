#!/usr/bin/env bash
# Whole-program timings of kex_asm, and of the peer assemblers where installed.
#
#   scripts/bench.sh [--runs N] [--sizes "10000 100000 1000000"] [--bin PATH]
#                    [--workdir DIR] [--no-peers] [--no-build]
#
# 1. kex_asm on programs of bench/gen_program.py (the project's own generator) at each
#    size: median wall time, peak resident memory, trace bytes per second.
# 2. Side by side (when ../shared/tools/gen_bench.py is there): one program in every
#    peer's dialect at 100k and 1M lines, kex_asm against nasm, yasm, fasm and GNU as
#    (+ objcopy) where installed, runs interleaved, medians and ratios to fasm.
#
# Every run writes ods.txt (about 1.4 GB at 1M lines) in the work folder, which is
# removed before each run so that every run starts alike. The work folder must have
# room for a few GB (default: a new folder under $TMPDIR or /tmp). Timings are only as
# steady as the machine: other load shows in the spread (min..max) printed beside each
# median.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
sizes="10000 100000 1000000"
peer_sizes="100000 1000000"
bin=""
workdir=""
peers=1
build=1
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --peer-sizes) peer_sizes="$2"; shift 2 ;;
    --bin) bin="$2"; build=0; shift 2 ;;
    --workdir) workdir="$2"; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,19p' "$0"; exit 0 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

if [ -z "$bin" ]; then
    bin="$root/build-bench/kex_asm"
    if [ "$build" = 1 ]; then
        cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release \
            -DKEX_BUILD_TESTS=OFF >/dev/null
        cmake --build "$root/build-bench" -j"$(nproc)" --target kex_asm >/dev/null
    fi
fi
bin="$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")"
[ -x "$bin" ] || { echo "bench.sh: no kex_asm at $bin" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

if [ -z "$workdir" ]; then
    workdir="$(mktemp -d "${TMPDIR:-/tmp}/kex_bench.XXXXXX")"
    trap 'rm -rf "$workdir"' EXIT
fi
mkdir -p "$workdir"
avail_kb="$(df -Pk "$workdir" | awk 'NR==2 {print $4}')"
if [ "$avail_kb" -lt 4000000 ]; then
    echo "bench.sh: $workdir has $((avail_kb / 1024)) MB free; the 1M-line run needs about 3 GB" >&2
fi
results="$workdir/results.tsv"
: >"$results"

# timed TOOL SIZE DIR CMD...: one run in DIR; appends tool, size, wall s, peak KB,
# trace bytes to results.
timed() {
    local tool="$1" size="$2" dir="$3"
    shift 3
    (
        cd "$dir"
        rm -f ods.txt
        local t0 t1
        t0="$(date +%s%N)"
        /usr/bin/time -v -o time.txt "$@" >console.txt 2>&1 || {
            echo "bench.sh: $tool failed in $dir:" >&2
            tail -5 console.txt >&2
            exit 1
        }
        t1="$(date +%s%N)"
        local wall kb trace=0
        wall="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}')"
        kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)"
        [ -f ods.txt ] && trace="$(stat -c %s ods.txt)"
        printf '%s\t%s\t%s\t%s\t%s\n' "$tool" "$size" "$wall" "$kb" "$trace" >>"$results"
    )
}

check_kex_console() {
    if grep -aq "Error:" "$1/console.txt"; then
        echo "bench.sh: kex_asm reported errors on $1:" >&2
        grep -a -m5 "Error:" "$1/console.txt" >&2
        exit 1
    fi
}

echo "kex_asm: $bin"
echo "work folder: $workdir ($((avail_kb / 1024)) MB free), $runs runs each, load: $(cut -d' ' -f1-3 /proc/loadavg)"

# --- 1. own programs -------------------------------------------------------------
for n in $sizes; do
    d="$workdir/own_$n"
    python3 "$root/bench/gen_program.py" --lines "$n" --seed 1 --out "$d" 2>/dev/null
    for ((r = 0; r < runs; r++)); do
        timed kex_asm "own_$n" "$d" "$bin" main.asm out.bin
        check_kex_console "$d"
    done
    rm -f "$d/ods.txt"
done

# --- 2. side by side -------------------------------------------------------------
gen="$root/../shared/tools/gen_bench.py"
if [ "$peers" = 1 ] && [ -f "$gen" ]; then
    tools=(kex_asm)
    command -v nasm >/dev/null && tools+=(nasm)
    command -v yasm >/dev/null && tools+=(yasm)
    command -v fasm >/dev/null && tools+=(fasm)
    command -v as >/dev/null && command -v objcopy >/dev/null && tools+=(gas)
    for n in $peer_sizes; do
        d="$workdir/peer_$n"
        mkdir -p "$d"
        python3 "$gen" --lines "$n" --dialect kex --seed 1 >"$d/p.kex.asm" 2>/dev/null
        python3 "$gen" --lines "$n" --dialect nasm --seed 1 >"$d/p.nasm.asm" 2>/dev/null
        python3 "$gen" --lines "$n" --dialect yasm --seed 1 >"$d/p.yasm.asm" 2>/dev/null
        python3 "$gen" --lines "$n" --dialect fasm --seed 1 >"$d/p.fasm.asm" 2>/dev/null
        python3 "$gen" --lines "$n" --dialect gas --seed 1 >"$d/p.gas.s" 2>/dev/null
        # fasm's memory is given in KB: room for the source and its passes
        fasm_kb=$(($(stat -c %s "$d/p.fasm.asm") / 1024 * 40 + 65536))
        for ((r = 0; r < runs; r++)); do
            for t in "${tools[@]}"; do
                case "$t" in
                kex_asm)
                    timed kex_asm "peer_$n" "$d" "$bin" p.kex.asm p.kex.bin
                    check_kex_console "$d"
                    ;;
                nasm) timed nasm "peer_$n" "$d" nasm -f bin -o p.nasm.bin p.nasm.asm ;;
                yasm) timed yasm "peer_$n" "$d" yasm -f bin -o p.yasm.bin p.yasm.asm ;;
                fasm) timed fasm "peer_$n" "$d" fasm -m "$fasm_kb" p.fasm.asm p.fasm.bin ;;
                gas)
                    timed gas "peer_$n" "$d" sh -c \
                        'as --32 -o p.gas.o p.gas.s && objcopy -O binary p.gas.o p.gas.bin'
                    ;;
                esac
            done
        done
        rm -f "$d/ods.txt"
    done
elif [ "$peers" = 1 ]; then
    echo "(no $gen: side-by-side runs skipped)"
fi

# --- summary ---------------------------------------------------------------------
python3 - "$results" <<'EOF'
import sys, statistics
rows = {}
for line in open(sys.argv[1]):
    tool, size, wall, kb, trace = line.rstrip("\n").split("\t")
    secs = float(wall)
    rows.setdefault((size, tool), []).append((secs, int(kb), int(trace)))

def report(title, sizes, with_ratio):
    print("\n" + title)
    head = "| program | tool | median wall s | min..max s | peak RSS MB | trace MB | trace GB/s |"
    if with_ratio:
        head += " ratio to fasm |"
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for size in sizes:
        fasm = rows.get((size, "fasm"))
        fmed = statistics.median(s for s, _, _ in fasm) if fasm else None
        for (sz, tool), v in rows.items():
            if sz != size:
                continue
            t = [s for s, _, _ in v]
            med = statistics.median(t)
            rss = max(k for _, k, _ in v) / 1024
            trace = v[-1][2]
            line = "| %s | %s | %.3f | %.3f..%.3f | %.1f | %s | %s |" % (
                size, tool, med, min(t), max(t), rss,
                "%.0f" % (trace / 1e6) if trace else "-",
                "%.2f" % (trace / med / 1e9) if trace and med > 0 else "-")
            if with_ratio:
                line += " %s |" % ("%.2f" % (med / fmed) if fmed else "-")
            print(line)

own = sorted({s for s, _ in rows if s.startswith("own_")}, key=lambda s: int(s[4:]))
peer = sorted({s for s, _ in rows if s.startswith("peer_")}, key=lambda s: int(s[5:]))
if own:
    report("kex_asm on bench/gen_program.py programs", own, False)
    meds = [(int(s[4:]), statistics.median(x for x, _, _ in rows[(s, "kex_asm")])) for s in own]
    for (n0, t0), (n1, t1) in zip(meds, meds[1:]):
        print("scaling %d -> %d lines: %.1fx the lines, %.1fx the time" % (n0, n1, n1 / n0, t1 / t0))
if peer:
    report("side by side on gen_bench.py programs (same program in each dialect)", peer, True)
EOF
