#!/usr/bin/env bash
# Whole-program timings of kex_asm, and of the peer assemblers where installed, in one
# table.
#
#   scripts/bench.sh [--runs N] [--sizes "10000 100000 1000000"] [--bin PATH]
#                    [--peer-sizes "10 100000 1000000"] [--isa "base full"]
#                    [--cores "all 0,1 0"] [--no-hard] [--workdir DIR] [--no-peers]
#                    [--no-build]
#
# 1. Growth: kex_asm with its trace log and with -no_trace on programs of
#    bench/gen_program.py (the project's own generator) at each --sizes size, on the
#    whole machine, and the growth from size to size. The growth check is
#    --sizes "10000 100000 1000000 3000000" (the traced 3M-line run writes about 4.5 GB).
#    Above 1M lines every program of the run is made with --sparse F (F million lines
#    fit the label table; the rows say "sparse F"), so that the sizes stay alike.
# 2. Side by side (when ../shared/tools/gen_bench.py is there): one program in every
#    peer's dialect at each peer size, for the base subset and the whole instruction
#    set (--isa), kex_asm with its trace log, with ods.txt a link to /dev/null (the log
#    made but not kept) and with -no_trace, against nasm, yasm, fasm and GNU as
#    (+ objcopy) where installed, on the whole machine and on the cores of each --cores
#    set (taskset -c); ratios to fasm. The images are compared with kex_asm's.
# 3. The inputs that once were slow (bench/gen_hard.py), with -no_trace, each against
#    an ordinary program of its size, on the whole machine and on the cores of each
#    --cores set: a 1 MB line of words joined by commas, 4,000 self-includes, a 16 MB
#    db line, 100,000 labels in one hash bucket. Never with the trace log: the comma
#    line and the labels would write tens of GB of it.
#
# Each round runs every tool (or input) of a row group once, in turn; the table gives
# for each row the median wall time and the min..max of the runs, the median CPU time
# (user + system), the peak resident memory, the trace log's size, the row it is
# compared with and the ratios of the medians, the wall time per source line (ns/line:
# the same from size to size when the growth is linear; the 10-line rows are start-up),
# and for a side-by-side row whether the tool's image is byte for byte kex_asm's
# ("same" or "differs"; "ref" on kex_asm's own row). After the table, a line for each
# side-by-side program names the tools whose images matched kex_asm's and those that
# differed.
#
# A traced run writes ods.txt (about 1.6 GB at 1M lines) in the work folder, removed
# before each run so that every run starts alike. The work folder must have room for
# that at the largest size (default: a new folder under $TMPDIR or /tmp). Timings are
# only as steady as the machine: other load shows in the spread (min..max) printed
# beside each median; compare ratios of interleaved runs, not seconds.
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
    -h | --help) awk 'NR > 1 && !/^#/ {exit} NR > 1' "$0"; exit 0 ;;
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
# a traced run's log is about 1.6 KB a line; with the sources and images, 2 KB a line of
# the largest program
largest=0
for n in $sizes $peer_sizes; do
    if [ "$n" -gt "$largest" ]; then largest="$n"; fi
done
need_kb=$((largest * 2))
if [ "$avail_kb" -lt "$need_kb" ]; then
    echo "bench.sh: $workdir has $((avail_kb / 1024)) MB free; the $largest-line run needs" \
        "about $((need_kb / 1024)) MB" >&2
fi
results="$workdir/results.tsv"
images="$workdir/images.tsv" # program, tool, same or differs
lines="$workdir/lines.tsv"   # program, source lines
: >"$results"
: >"$images"
: >"$lines"

# timed TOOL PROGRAM CORES DIR CMD...: one run in DIR on the cores CORES ("all" or a
# taskset list); appends tool, program, cores, wall s, CPU s (user + system), peak KB
# and trace bytes (-1: ods.txt was a link to /dev/null) to results. kex_asm's exit
# status 2 (written, with reports) counts as a run for the inputs that are reported on
# purpose (KEX_REPORTS_OK=1). With KEX_ODS_NULL=1 ods.txt is made a link to /dev/null
# before the run.
timed() {
    local tool="$1" program="$2" cores="$3" dir="$4"
    shift 4
    local pin=()
    [ "$cores" = all ] || pin=(taskset -c "$cores")
    (
        cd "$dir"
        rm -f ods.txt
        if [ "${KEX_ODS_NULL:-0}" = 1 ]; then ln -s /dev/null ods.txt; fi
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
        if [ "${KEX_ODS_NULL:-0}" = 1 ]; then
            if [ "$(readlink ods.txt)" != /dev/null ]; then
                echo "bench.sh: $tool left no link ods.txt -> /dev/null in $dir" >&2
                exit 1
            fi
            trace=-1
        elif [ -f ods.txt ]; then
            trace="$(stat -c %s ods.txt)"
        fi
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

# count_lines PROGRAM FILE...: the source lines of PROGRAM, for the ns/line column
count_lines() {
    local program="$1"
    shift
    printf '%s\t%s\n' "$program" "$(cat "$@" | wc -l)" >>"$lines"
}

# image TOOL PROGRAM REF FILE: whether FILE (TOOL's image of PROGRAM) is byte for byte REF
image() {
    local verdict=same
    if ! cmp -s "$3" "$4"; then
        verdict=differs
        echo "bench.sh: $2: the image of $1 differs from kex_asm's" >&2
    fi
    printf '%s\t%s\t%s\n' "$2" "$1" "$verdict" >>"$images"
}

echo "kex_asm: $bin"
echo "work folder: $workdir ($((avail_kb / 1024)) MB free), $runs runs each, load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo), $(date -u +%Y-%m-%d)"

# --- 1. own programs -------------------------------------------------------------
# one in `sparse` of the names a program could make, so that the largest fits the label
# table (1M lines of the plain program do)
largest_own=0
for n in $sizes; do
    if [ "$n" -gt "$largest_own" ]; then largest_own="$n"; fi
done
sparse=$(((largest_own + 999999) / 1000000))
[ "$sparse" -ge 1 ] || sparse=1
for n in $sizes; do
    d="$workdir/own_$n"
    prog="own_$n"
    [ "$sparse" = 1 ] || prog="own_$n sparse $sparse"
    python3 "$root/bench/gen_program.py" --lines "$n" --seed 1 --sparse "$sparse" --out "$d" \
        2>/dev/null
    count_lines "$prog" "$d"/*.asm
    for ((r = 0; r < runs; r++)); do
        timed kex_asm "$prog" all "$d" "$bin" main.asm out.bin
        check_kex_console "$d"
        timed "kex_asm -no_trace" "$prog" all "$d" "$bin" -no_trace main.asm out.bin
        check_kex_console "$d"
    done
    rm -f "$d/ods.txt"
done

# --- 2. side by side -------------------------------------------------------------
gen="${KEX_GEN_BENCH:-$root/../shared/tools/gen_bench.py}" # the shared generator (a worktree elsewhere: set KEX_GEN_BENCH)
if [ "$peers" = 1 ] && [ -f "$gen" ]; then
    tools=(kex_asm kex_asm_null kex_asm_no_trace)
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
            # is the same (the whole instruction set's program does so by itself)
            python3 "$gen" --lines "$n" --dialect kex --seed 1 --isa "$isa" >"$d/p.kex.asm"
            count_lines "$prog" "$d/p.kex.asm"
            same=(--kex-image)
            [ "$isa" = base ] || same=()
            for dialect in nasm yasm fasm gas; do
                python3 "$gen" --lines "$n" --dialect "$dialect" --seed 1 --isa "$isa" "${same[@]}" \
                    >"$d/p.$dialect.asm"
            done
            mv "$d/p.gas.asm" "$d/p.gas.s"
            # fasm's memory is given in KB: room for the source and its passes
            fasm_kb=$(($(stat -c %s "$d/p.fasm.asm") * 40 / 1024 + 65536))
            for cores in $core_sets; do
                for ((r = 0; r < runs; r++)); do
                    for t in "${tools[@]}"; do
                        case "$t" in
                        kex_asm)
                            timed kex_asm "$prog" "$cores" "$d" "$bin" p.kex.asm p.kex.bin
                            check_kex_console "$d"
                            ;;
                        kex_asm_null)
                            KEX_ODS_NULL=1 timed "kex_asm ods.txt->/dev/null" "$prog" "$cores" \
                                "$d" "$bin" p.kex.asm p.kex.null.bin
                            check_kex_console "$d"
                            ;;
                        kex_asm_no_trace)
                            timed "kex_asm -no_trace" "$prog" "$cores" "$d" "$bin" -no_trace \
                                p.kex.asm p.kex.no_trace.bin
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
            image "kex_asm ods.txt->/dev/null" "$prog" "$d/p.kex.bin" "$d/p.kex.null.bin"
            image "kex_asm -no_trace" "$prog" "$d/p.kex.bin" "$d/p.kex.no_trace.bin"
            for t in nasm yasm fasm gas; do
                if [ -f "$d/p.$t.bin" ]; then
                    image "$t" "$prog" "$d/p.kex.bin" "$d/p.$t.bin"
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
    for cores in $core_sets; do
        for ((r = 0; r < runs; r++)); do
            for name in commas selfinc dbline collide; do
                for v in "$name" "$name.plain"; do
                    # never with the trace log: the chain walks of collide.asm and the
                    # look-aheads of commas.asm would fill the disk
                    KEX_REPORTS_OK=1 timed "kex_asm -no_trace" "$v" "$cores" "$d" "$bin" \
                        -no_trace "$v.asm" out.bin
                done
            done
        done
    done
fi

# --- the table -------------------------------------------------------------------
python3 - "$results" "$runs" "$lines" "$images" <<'EOF'
import sys, statistics
rows = {}
order = []
for line in open(sys.argv[1]):
    tool, program, cores, wall, cpu, kb, trace = line.rstrip("\n").split("\t")
    key = (program, cores, tool)
    if key not in rows:
        order.append(key)
    rows.setdefault(key, []).append((float(wall), float(cpu), int(kb), int(trace)))
lines = dict(l.rstrip("\n").split("\t") for l in open(sys.argv[3]))
images = {}  # program -> [(tool, verdict)] in the order compared
for line in open(sys.argv[4]):
    program, tool, verdict = line.rstrip("\n").split("\t")
    images.setdefault(program, []).append((tool, verdict))

def med(key, i):
    return statistics.median(v[i] for v in rows[key])

hard = ("commas", "selfinc", "dbline", "collide")
print("\nMedians of %s interleaved runs; ratios of the medians (wall, CPU = user + system);"
      " ns/line: median wall time per source line" % sys.argv[2])
print("| program | cores | tool | wall s | min..max s | CPU s | peak RSS MB | trace MB"
      " | against | wall ratio | CPU ratio | ns/line | image |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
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
    trace = "/dev/null" if trace < 0 else "%.0f" % (trace / 1e6) if trace else "-"
    per_line = "%.0f" % (med(key, 0) / int(lines[program]) * 1e9) if program in lines else "-"
    image = dict(images.get(program, [])).get(tool, "ref" if tool == "kex_asm" else "-")
    if program not in images:
        image = "-"
    print("| %s | %s | %s | %.3f | %.3f..%.3f | %.3f | %.1f | %s | %s | %s | %s | %s | %s |" % (
        program, cores, tool, med(key, 0), min(t), max(t), med(key, 1),
        max(x[2] for x in v) / 1024, trace, against, wr, cr, per_line, image))

size = lambda p: int(p[4:].split()[0])  # own_N or own_N sparse F
own = sorted({p for p, _, _ in order if p.startswith("own_")}, key=size)
for tool, label in (("kex_asm", ""), ("kex_asm -no_trace", " (-no_trace)")):
    meds = [(size(p), med((p, "all", tool), 0)) for p in own if (p, "all", tool) in rows]
    for (n0, t0), (n1, t1) in zip(meds, meds[1:]):
        print("scaling%s %d -> %d lines: %.1fx the lines, %.1fx the time" % (
            label, n0, n1, n1 / n0, t1 / t0))
for program, verdicts in images.items():
    same = [t for t, v in verdicts if v == "same"]
    differ = [t for t, v in verdicts if v != "same"]
    print("images of %s: byte-identical to kex_asm's: %s; different: %s" % (
        program, ", ".join(same) or "none", ", ".join(differ) or "none"))
EOF
