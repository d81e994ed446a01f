#!/usr/bin/env bash
# The share of a core the player takes to play a nine-band WAV in real time on the "null"
# device, each given player at once on a core of its own, read from its CPU time over the
# measured stretch (after a start-up that is not counted).
# usage: bench/playback_cpu.sh [-s SECONDS] [-c FIRST_CORE] KORVEL...
set -euo pipefail
seconds=60
core=4
while getopts s:c: opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    c) core=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s SECONDS] [-c FIRST_CORE] KORVEL..." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-playback.XXXXXX")
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait; rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/music.wav" synth $((seconds + 30)) pinknoise vol 0.3

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Five parallel and four series bands (ftype frequency gain q level), as eq_bench's NineBands.
bands=("1 200 0 0.707 3" "2 8000 0 0.707 2" "3 1000 0 2 -3" "8 300 0 1 2" "9 3000 0 0.707 1"
  "4 100 6 0.707 1" "5 2500 -4 1.5 1" "6 9000 3 0.707 1" "7 40 0 0.707 1")
players=("$@")
i=0
for korvel in "$@"; do
  # A player keeps its settings beside itself when that folder is writable.
  dir=$work/player$i
  mkdir -p "$dir"
  cp "$korvel" "$dir/korvel"
  {
    echo "[AUDIO]"; echo "device=null"
    band=1
    for b in "${bands[@]}"; do
      read -r ftype freq gain q level <<< "$b"
      printf '[EQ%d]\ndB=%s\ngain=%s\nfrequecny=%s\nq=%s\nftype=%s\n' \
        "$band" "$level" "$gain" "$freq" "$q" "$ftype"
      band=$((band + 1))
    done
  } > "$dir/korvel.INI"
  (cd "$dir" && exec env QT_QPA_PLATFORM=offscreen DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-bus \
    taskset -c $((core + i)) ./korvel "$work/music.wav" > "$dir/log" 2>&1) &
  pids+=($!)
  i=$((i + 1))
done
sleep 10
start=()
for p in "${pids[@]}"; do start+=("$(ticks "$p")"); done
sleep "$seconds"
hz=$(getconf CLK_TCK)
i=0
for p in "${pids[@]}"; do
  used=$(( $(ticks "$p") - ${start[$i]} ))
  awk -v t="$used" -v hz="$hz" -v s="$seconds" -v n="$i" \
    'BEGIN { printf "%.3f s of CPU in %d s = %.3f %% of a core", t / hz, s, 100 * t / hz / s }'
  echo " (${players[$i]})"
  i=$((i + 1))
done
