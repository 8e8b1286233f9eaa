#!/usr/bin/env bash
# Builds the fuzz targets of test/fuzz through CMake with clang's libFuzzer and
# the address and undefined-behaviour sanitizers (build-fuzz/), checks each
# against its kept seed corpus, then fuzzes each for a bounded time. New inputs
# collect in build-fuzz/corpus/<target>/; a crash leaves its input in build-fuzz/
# and fails the run. Add an input worth keeping to test/fuzz/corpus/<target>/.
#   bash scripts/fuzz.sh [seconds per target=30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
out=build-fuzz
cmake -S . -B "$out" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE= \
      -DCMAKE_CXX_FLAGS="-O1 -g" -DTAVRODISK_SANITIZE=address -DTAVRODISK_FUZZ=ON -DTAVRODISK_WERROR=ON \
      -DTAVRODISK_BUILD_MODULE=OFF > /dev/null
cmake --build "$out" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target fuzz_targets
ctest --test-dir "$out" -R '^fuzz_corpus\.' --output-on-failure

for src in test/fuzz/*_fuzz.cpp; do
  target=$(basename "$src" .cpp)
  work="$out/corpus/$target"
  mkdir -p "$work"
  echo "== fuzzing ${target} for ${seconds} s"
  # -rss_limit_mb: the code under test must work in bounded memory whatever the
  # input. The first folder takes the new inputs; the kept seeds stay as they are.
  "$out/$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=1024 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/${target}-" "$work" "test/fuzz/corpus/$target" 2>&1 | tail -n 12
done
