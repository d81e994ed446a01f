#!/usr/bin/env bash
# Underruns and CPU of nine bands played in real time to the paced capture device at a short
# device period, on a loaded machine: engine_bench's BM_PacedPlayback pinned to one core, first
# alone, then beside BUSY busy loops on that same core, then beside LOAD (a command, e.g. the
# test suite) if given.
# usage: bench/paced_playback.sh [-p PERIOD_MS] [-c CORE] [-b BUSY] [-l LOAD] ENGINE_BENCH
set -euo pipefail
period=5
core=4
busy=2
load=
while getopts p:c:b:l: opt; do
  case $opt in
    p) period=$OPTARG ;;
    c) core=$OPTARG ;;
    b) busy=$OPTARG ;;
    l) load=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "usage: $0 [-p PERIOD_MS] [-c CORE] [-b BUSY] [-l LOAD] ENGINE_BENCH" >&2; exit 2; }
bench=$1

pids=()
stop_load() {
  for p in "${pids[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
}
trap stop_load EXIT

play() {
  KORVEL_PERIOD_MS=$period taskset -c "$core" "$bench" --benchmark_filter=BM_PacedPlayback \
    --benchmark_format=json 2>/dev/null |
    python3 -c 'import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print("period %.2f ms: %d underruns in %.0f s, %.3f %% of a core (%s)" % (b["period_ms"],
      b["underruns"], b["real_time"], b["cpu_percent"], sys.argv[1]))' "$1"
}

play "alone on core $core"
for _ in $(seq "$busy"); do
  taskset -c "$core" sh -c 'while :; do :; done' &
  pids+=($!)
done
play "beside $busy busy loops on core $core"
stop_load
if [ -n "$load" ]; then
  setsid sh -c "$load" > /dev/null 2>&1 &
  pids+=($!)
  sleep 2
  play "beside: $load"
  stop_load
fi
