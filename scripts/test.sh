#!/usr/bin/env bash
# Builds and runs every test: a normal build, then an ASan+UBSan build (clang) that also builds
# the fuzzers (optimised, with coverage, over their own build of the libraries), replays their
# corpora and runs each for a bounded time, then a ThreadSanitizer build (clang) of the tests
# where the device's thread meets the caller's (labelled threads: the engine's and the device
# layer's); the files past 4 GiB are tested in the normal build only. Any failure fails the script, and so does a temporary that a test or fuzzer leaves. The
# summary names the tests that were skipped and why. KORVEL_TEST_JOBS caps the parallel jobs
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${KORVEL_TEST_JOBS:-$(nproc)}
fuzz_seconds=${KORVEL_FUZZ_SECONDS:-30} # per fuzzer

# This run's temporaries go to folders of its own (TMPDIR, and the fuzzers' on /dev/shm), so
# that what it leaves is told apart from other programs' and other runs' files without guessing:
# a korvel-* name left in them fails the run. A name in the shared /dev/shm itself could be any
# run's; the fuzzers keep their files in TMPDIR when it is set. Open to others for reading, as
# icecast2 runs as nobody under root and must reach its folder inside.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/korvel-test-run.XXXXXX")
fuzz_tmp=$run_tmp
[ ! -d /dev/shm ] || fuzz_tmp=$(mktemp -d /dev/shm/korvel-test-fuzz.XXXXXX)
trap 'rm -rf "$run_tmp" "$fuzz_tmp"' EXIT
chmod 755 "$run_tmp"
export TMPDIR=$run_tmp TEST_TMPDIR=$run_tmp

# The tests ctest skipped in build folder $1, each with the line gtest printed after "Skipped".
summary=""
note_skipped() {
  local skipped report
  skipped=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; next_is_reason = 0; next }
    next_is_reason { reason = $0; next_is_reason = 0 }
    /: Skipped$/ { next_is_reason = 1 }
    /^Skip regular expression found/ {
      print "  " name ": " (reason == "" ? "(no reason printed)" : reason)
    }' "$1/Testing/Temporary/LastTest.log")
  report="skipped in $1: none"
  [ -z "$skipped" ] || report="skipped in $1:"$'\n'"$skipped"
  echo "$report"
  summary+="$report"$'\n'
}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
note_skipped build

CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DKORVEL_SANITIZE=ON -DKORVEL_FUZZ=ON -DKORVEL_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE large
note_skipped build-asan

# A short run of every fuzzer (the committed corpora are already replayed by ctest above).
TMPDIR=$fuzz_tmp KORVEL_FUZZ_BUILD=build-asan KORVEL_FUZZ_JOBS="$jobs" \
  scripts/fuzz.sh "$fuzz_seconds"

# Only the tests labelled threads are built and run here, to keep the run short.
CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVEL_TSAN=ON -DKORVEL_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target threads_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
note_skipped build-tsan

left=$(find "$run_tmp" "$fuzz_tmp" -mindepth 1 -maxdepth 1 -name 'korvel-*' | sort -u)
if [ -n "$left" ]; then
  echo "!! the tests left these temporaries:" >&2
  echo "$left" >&2
  exit 1
fi
echo "$summary"
echo "all tests passed"
