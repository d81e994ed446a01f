#!/usr/bin/env bash
# Builds and runs every test: a normal build, then an ASan+UBSan build (clang) that also builds
# the fuzzers (optimised, with coverage, over their own build of the libraries), replays their
# corpora and runs each for a bounded time; the files past 4 GiB are tested in the normal build
# only. Any failure fails the script.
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
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE large

# A short run of every fuzzer (the committed corpora are already replayed by ctest above).
KORVEL_FUZZ_BUILD=build-asan KORVEL_FUZZ_JOBS="$jobs" scripts/fuzz.sh "$fuzz_seconds"
echo "all tests passed"
