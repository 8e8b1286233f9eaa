#!/usr/bin/env bash
# Builds the 32-bit Windows unit tests, module and engine with MinGW and
# GoogleTest and runs them under wine: the unit tests, then the module loaded
# by the 32-bit node.exe (needs scripts/setup-win32.sh first; the build is kept
# in build-win32, so a second run only rebuilds what changed).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/win32-env.sh
win32_configure

mapfile -t unit_tests < <(ctest --test-dir "$build_win32" -N | awk '/Test +#/ {print $3}')
cmake --build "$build_win32" -j4 --target tavrodisk "${unit_tests[@]}"
win32_start_wine
ctest --test-dir "$build_win32" --output-on-failure -j4
TAVRODISK_WIN32_BUILD="$build_win32" TAVRODISK_WIN32_NODE="$node_win_exe" node --test test/win32/
