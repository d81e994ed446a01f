#!/usr/bin/env bash
# Builds and runs every test: a normal build, then an ASan+UBSan build (clang) that also runs
# the fuzzers for a bounded time. Any failure fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${KORVEL_FUZZ_SECONDS:-30} # per fuzzer

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVEL_SANITIZE=ON -DKORVEL_FUZZ=ON -DKORVEL_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

for f in build-asan/fuzz/fuzz_*; do
  name=$(basename "$f")
  mkdir -p "build-asan/corpus/$name"
  echo "== $name for ${fuzz_seconds}s"
  ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    "build-asan/corpus/$name" "fuzz/seeds/$name"
done
echo "all tests passed"
