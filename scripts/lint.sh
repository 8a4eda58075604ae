#!/usr/bin/env bash
# Static checks of src/: clang-tidy (bugprone, cert, performance; see .clang-tidy for
# the two checks that are off and why) and cppcheck (warning, style, performance,
# portability). Exits non-zero on any finding.
# cppcheck's useStlAlgorithm is suppressed: the table walks in cmd_line.cpp and
# keywords.cpp stop at the first match and trace as they go, which reads plainer as a
# loop than as std::any_of / std::find_if.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-tidy >/dev/null 2>&1 || ! command -v cppcheck >/dev/null 2>&1; then
    sudo_cmd=""
    if [ "$(id -u)" != 0 ]; then sudo_cmd="sudo"; fi
    $sudo_cmd apt-get update -qq
    $sudo_cmd apt-get install -y -qq clang-tidy cppcheck
fi
build="${1:-build-lint}"
cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DKEX_BUILD_TESTS=OFF >/dev/null
status=0
out="$(ls src/*.cpp src/*/*.cpp | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>/dev/null)" || true
if grep -E "warning:|error:" <<<"$out"; then status=1; fi
if ! cppcheck --enable=warning,style,performance,portability --std=c++20 --inline-suppr \
    --suppress=useStlAlgorithm --error-exitcode=1 --quiet -I src src; then
    status=1
fi
[ "$status" = 0 ] && echo "lint: clean"
exit "$status"
