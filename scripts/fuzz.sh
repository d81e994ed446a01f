#!/usr/bin/env bash
# scripts/fuzz.sh [SECONDS [TARGET...]]
# A fuzzing campaign: every fuzz target (or the ones named) for SECONDS (default 1200) each, in
# parallel, at most KORVEL_FUZZ_JOBS at a time (default: all cores). Each starts from its
# committed corpus (fuzz/corpus/<target>, never written) and keeps what it finds in the build
# folder's fuzz-corpus/<target>; findings go to fuzz-findings/, logs to fuzz-logs/. The build
# folder is KORVEL_FUZZ_BUILD (default build-fuzz, configured here when missing). Prints each
# target's executions, rate and coverage; fails when a target found anything.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-1200}
build=${KORVEL_FUZZ_BUILD:-build-fuzz}
jobs=${KORVEL_FUZZ_JOBS:-$(nproc)}

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKORVEL_FUZZ=ON -DKORVEL_BENCH=OFF
fi
cmake --build "$build" -j "$jobs" --target korvel_fuzzers

mkdir -p "$build/fuzz-logs" "$build/fuzz-findings"
targets=("${@:2}")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/fuzz/fuzz_*; do
    [ -x "$f" ] && [ -f "$f" ] && targets+=("$(basename "$f")")
  done
fi

# An input that takes longer than the timeout is a finding (a hang), not a slow run.
run() {
  local name=$1
  mkdir -p "$build/fuzz-corpus/$name"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$name" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 -close_fd_mask=1 \
    -artifact_prefix="$build/fuzz-findings/$name-" \
    "$build/fuzz-corpus/$name" "fuzz/corpus/$name" >"$build/fuzz-logs/$name.log" 2>&1
}

echo "fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
pids=()
names=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run "$name" &
  pids+=($!)
  names+=("$name")
done

failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    failed=1
    echo "!! ${names[$i]} found something: $build/fuzz-logs/${names[$i]}.log" >&2
    grep -m 3 -E "ERROR|runtime error|deadly|SUMMARY" "$build/fuzz-logs/${names[$i]}.log" >&2 || true
  fi
done

printf '%-16s %12s %10s %8s %8s\n' target executions exec/s cov ft
for name in "${targets[@]}"; do
  log="$build/fuzz-logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-16s %12s %10s %8s %8s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}"
done
exit "$failed"
