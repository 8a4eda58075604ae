#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build in build/ and an
# AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/.
# Exits non-zero when either build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs="$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

summaries=()
status=0

# run_suite NAME DIR CMAKE-ARGS...
run_suite() {
    local name="$1" dir="$2"
    shift 2
    local log="$dir/ctest.log"
    echo "== $name: configure and build"
    if ! cmake -S . -B "$dir" "$@"; then
        summaries+=("$name:" "configure failed")
        return 1
    fi
    if ! cmake --build "$dir" -j"$jobs"; then
        summaries+=("$name:" "build failed")
        return 1
    fi
    echo "== $name: ctest"
    local rc=0
    (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs") 2>&1 | tee "$log" || rc=$?
    local summary
    summary="$(grep -E 'tests passed|No tests were found' "$log" | tail -n 1 || true)"
    summaries+=("$name:" "${summary:-no ctest summary (ctest exit $rc)}")
    return "$rc"
}

# The normal build also builds the micro-benchmarks, so that they do not rot.
run_suite "normal build (build/)" build -DCMAKE_BUILD_TYPE=Release -DKEX_BUILD_BENCH=ON || status=1
run_suite "sanitizer build (build-asan/)" build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEX_SANITIZE=ON || status=1

echo
echo "== summary"
for line in "${summaries[@]}"; do
    echo "$line"
done
exit "$status"
