#!/usr/bin/env bash
# Builds the carving parsers' fuzz target with clang's libFuzzer (and the
# address and undefined-behaviour sanitizers) and runs it for a bounded time,
# from a seed corpus of real files of every carved format.
#   bash scripts/fuzz.sh [seconds=60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
out=build-fuzz
mkdir -p "$out"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I. \
  engine/carving/*.cpp engine/carving/formats/*.cpp engine/record_names.cpp test/fuzz/formats_fuzz.cpp -o "$out/formats_fuzz"
corpus="$out/corpus"
if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
  python3 fixtures/carve_samples.py "$corpus" > /dev/null
fi
echo "== fuzzing the carving parsers for ${seconds} s"
# -rss_limit_mb: the parsers must work in bounded memory whatever the input.
"$out/formats_fuzz" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
  -print_final_stats=1 -artifact_prefix="$out/" "$corpus" 2>&1 | tail -n 15
