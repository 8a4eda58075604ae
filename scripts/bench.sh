#!/usr/bin/env bash
# Whole-program timings of kex_asm, and of the peer assemblers where installed, in one
# table.
#
#   scripts/bench.sh [--runs N] [--sizes "10000 100000 1000000"] [--bin PATH]
#                    [--peer-sizes "10 100000 1000000"] [--isa "base full"]
#                    [--cores "all 0,1 0"] [--no-hard] [--workdir DIR] [--no-peers]
#                    [--no-build]
#
# 1. kex_asm on programs of bench/gen_program.py (the project's own generator) at each
#    size: median wall time, peak resident memory, trace bytes per second.
# 2. Side by side (when ../shared/tools/gen_bench.py is there): one program in every
#    peer's dialect at each peer size, for the base subset and the whole instruction
#    set (--isa), kex_asm with and without its trace log against nasm, yasm, fasm and
#    GNU as (+ objcopy) where installed, on the whole machine and on the cores of each
#    --cores set (taskset -c); runs interleaved, medians and ratios to fasm. The images
#    are compared: a peer whose image differs from kex_asm's is named.
# 3. The inputs that once were slow (bench/gen_hard.py), with -no_trace, each against
#    an ordinary program of its size: a 1 MB line of words joined by commas, 4,000
#    self-includes, a 16 MB db line, 100,000 labels in one hash bucket.
#
# A traced run writes ods.txt (about 1.4 GB at 1M lines) in the work folder, removed
# before each run so that every run starts alike. The work folder must have room for a
# few GB (default: a new folder under $TMPDIR or /tmp). Timings are only as steady as
# the machine: other load shows in the spread (min..max) printed beside each median;
# compare ratios of interleaved runs, not seconds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=5
sizes="10000 100000 1000000"
peer_sizes="10 100000 1000000"
isas="base full"
core_sets="all 0,1 0"
hard=1
bin=""
workdir=""
peers=1
build=1
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --peer-sizes) peer_sizes="$2"; shift 2 ;;
    --isa) isas="$2"; shift 2 ;;
    --cores) core_sets="$2"; shift 2 ;;
    --no-hard) hard=0; shift ;;
    --bin) bin="$2"; build=0; shift 2 ;;
    --workdir) workdir="$2"; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --no-build) build=0; shift ;;
    -h | --help) sed -n '2,29p' "$0"; exit 0 ;;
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

# timed TOOL PROGRAM CORES DIR CMD...: one run in DIR on the cores CORES ("all" or a
# taskset list); appends tool, program, cores, wall s, CPU s (user + system), peak KB
# and trace bytes to results. kex_asm's exit status 2 (written, with reports) counts
# as a run for the inputs that are reported on purpose (KEX_REPORTS_OK=1).
timed() {
    local tool="$1" program="$2" cores="$3" dir="$4"
    shift 4
    local pin=()
    [ "$cores" = all ] || pin=(taskset -c "$cores")
    (
        cd "$dir"
        rm -f ods.txt
        local t0 t1 rc=0
        t0="$(date +%s%N)"
        "${pin[@]}" /usr/bin/time -v -o time.txt "$@" >console.txt 2>&1 || rc=$?
        t1="$(date +%s%N)"
        if [ "$rc" != 0 ] && ! { [ "$rc" = 2 ] && [ "${KEX_REPORTS_OK:-0}" = 1 ]; }; then
            echo "bench.sh: $tool failed in $dir (status $rc):" >&2
            tail -5 console.txt >&2
            exit 1
        fi
        local wall cpu kb trace=0
        wall="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", (b - a) / 1e9}')"
        cpu="$(awk -F': ' '/User time/ {u = $2} /System time/ {s = $2} END {printf "%.3f", u + s}' time.txt)"
        kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' time.txt)"
        [ -f ods.txt ] && trace="$(stat -c %s ods.txt)"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$tool" "$program" "$cores" "$wall" "$cpu" "$kb" \
            "$trace" >>"$results"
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
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(date -u +%Y-%m-%d)"

# --- 1. own programs -------------------------------------------------------------
for n in $sizes; do
    d="$workdir/own_$n"
    python3 "$root/bench/gen_program.py" --lines "$n" --seed 1 --out "$d" 2>/dev/null
    for ((r = 0; r < runs; r++)); do
        timed kex_asm "own_$n" all "$d" "$bin" main.asm out.bin
        check_kex_console "$d"
    done
    rm -f "$d/ods.txt"
done

# --- 2. side by side -------------------------------------------------------------
gen="${KEX_GEN_BENCH:-$root/../shared/tools/gen_bench.py}" # the shared generator (a worktree elsewhere: set KEX_GEN_BENCH)
if [ "$peers" = 1 ] && [ -f "$gen" ]; then
    tools=(kex_asm kex_asm_no_trace)
    command -v nasm >/dev/null && tools+=(nasm)
    command -v yasm >/dev/null && tools+=(yasm)
    command -v fasm >/dev/null && tools+=(fasm)
    command -v as >/dev/null && command -v objcopy >/dev/null && tools+=(gas)
    for isa in $isas; do
        for n in $peer_sizes; do
            d="$workdir/peer_${isa}_$n"
            prog="$isa $n"
            mkdir -p "$d"
            # the peers write kex_asm's choice of mov reg,reg encoding, so that every image
            # is the same
            # is the same (the whole instruction set's program does so by itself)
            python3 "$gen" --lines "$n" --dialect kex --seed 1 --isa "$isa" >"$d/p.kex.asm"
            same=(--kex-image)
            [ "$isa" = base ] || same=()
            for dialect in nasm yasm fasm gas; do
                python3 "$gen" --lines "$n" --dialect "$dialect" --seed 1 --isa "$isa" "${same[@]}" \
                    >"$d/p.$dialect.asm"
            done
            mv "$d/p.gas.asm" "$d/p.gas.s"
            # fasm's memory is given in KB: room for the source and its passes
            fasm_kb=$(($(stat -c %s "$d/p.fasm.asm") / 1024 * 40 + 65536))
            for cores in $core_sets; do
                for ((r = 0; r < runs; r++)); do
                    for t in "${tools[@]}"; do
                        case "$t" in
                        kex_asm)
                            timed kex_asm "$prog" "$cores" "$d" "$bin" p.kex.asm p.kex.bin
                            check_kex_console "$d"
                            ;;
                        kex_asm_no_trace)
                            timed "kex_asm -no_trace" "$prog" "$cores" "$d" "$bin" -no_trace \
                                p.kex.asm p.kex.bin
                            check_kex_console "$d"
                            ;;
                        nasm) timed nasm "$prog" "$cores" "$d" nasm -f bin -o p.nasm.bin p.nasm.asm ;;
                        yasm) timed yasm "$prog" "$cores" "$d" yasm -f bin -o p.yasm.bin p.yasm.asm ;;
                        fasm)
                            timed fasm "$prog" "$cores" "$d" fasm -m "$fasm_kb" p.fasm.asm p.fasm.bin
                            ;;
                        gas)
                            timed gas "$prog" "$cores" "$d" sh -c \
                                'as --32 -o p.gas.o p.gas.s && objcopy -O binary p.gas.o p.gas.bin'
                            ;;
                        esac
                    done
                done
            done
            for t in nasm yasm fasm gas; do
                if [ -f "$d/p.$t.bin" ] && ! cmp -s "$d/p.kex.bin" "$d/p.$t.bin"; then
                    echo "bench.sh: $prog: the image of $t differs from kex_asm's" >&2
                fi
            done
            rm -f "$d/ods.txt"
        done
    done
elif [ "$peers" = 1 ]; then
    echo "(no $gen: side-by-side runs skipped)"
fi

# --- 3. inputs that once were slow -------------------------------------------------
if [ "$hard" = 1 ]; then
    d="$workdir/hard"
    python3 "$root/bench/gen_hard.py" --out "$d" >/dev/null
    for ((r = 0; r < runs; r++)); do
        for name in commas selfinc dbline collide; do
            for v in "$name" "$name.plain"; do
                # never with the trace log: collide.asm's chain walks would fill the disk
                KEX_REPORTS_OK=1 timed "kex_asm -no_trace" "$v" all "$d" "$bin" -no_trace \
                    "$v.asm" out.bin
            done
        done
    done
fi

# --- the table -------------------------------------------------------------------
python3 - "$results" "$runs" <<'EOF'
import sys, statistics
rows = {}
order = []
for line in open(sys.argv[1]):
    tool, program, cores, wall, cpu, kb, trace = line.rstrip("\n").split("\t")
    key = (program, cores, tool)
    if key not in rows:
        order.append(key)
    rows.setdefault(key, []).append((float(wall), float(cpu), int(kb), int(trace)))

def med(key, i):
    return statistics.median(v[i] for v in rows[key])

hard = ("commas", "selfinc", "dbline", "collide")
print("\nMedians of %s interleaved runs; ratios of the medians (wall, CPU = user + system)"
      % sys.argv[2])
print("| program | cores | tool | wall s | min..max s | CPU s | peak RSS MB | trace MB"
      " | against | wall ratio | CPU ratio |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for key in order:
    program, cores, tool = key
    v = rows[key]
    t = [x[0] for x in v]
    ref = None
    if program in hard:
        ref = ((program + ".plain", cores, tool), "plain program")
    elif not program.startswith("own_") and not program.endswith(".plain"):
        ref = ((program, cores, "fasm"), "fasm")
    against, wr, cr = "-", "-", "-"
    if ref and ref[0] in rows and ref[0] != key:
        against = ref[1]
        if med(ref[0], 0) > 0:
            wr = "%.2f" % (med(key, 0) / med(ref[0], 0))
        if med(ref[0], 1) > 0:
            cr = "%.2f" % (med(key, 1) / med(ref[0], 1))
    trace = v[-1][3]
    print("| %s | %s | %s | %.3f | %.3f..%.3f | %.3f | %.1f | %s | %s | %s | %s |" % (
        program, cores, tool, med(key, 0), min(t), max(t), med(key, 1),
        max(x[2] for x in v) / 1024, "%.0f" % (trace / 1e6) if trace else "-", against, wr, cr))

own = sorted({p for p, _, _ in order if p.startswith("own_")}, key=lambda s: int(s[4:]))
meds = [(int(p[4:]), med((p, "all", "kex_asm"), 0)) for p in own]
for (n0, t0), (n1, t1) in zip(meds, meds[1:]):
    print("scaling %d -> %d lines: %.1fx the lines, %.1fx the time" % (n0, n1, n1 / n0, t1 / t0))
EOF
