#!/usr/bin/env bash
# The five-minute nine-band WAV -> WAV export beside sox and single-threaded ffmpeg running the
# chain korvel-convert exports for them, and a default settings file's export, all pinned to
# one core and taken in turns, round after round, so that the machine's load falls on each.
# usage: bench/compare_export.sh [-r ROUNDS] [-c CORE] KORVEL_CONVERT... (KORVEL_SIMD applies)
set -euo pipefail
rounds=5
core=2
while getopts r:c: opt; do
  case $opt in
    r) rounds=$OPTARG ;;
    c) core=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-r ROUNDS] [-c CORE] KORVEL_CONVERT..." >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 300 pinknoise vol 0.3
# Nine series bands, which sox and ffmpeg both express.
{
  echo "[EQ1]"; echo "dB=1"; echo "gain=5"; echo "frequecny=80"; echo "q=0.707"; echo "ftype=4"
  freqs=(150 300 600 1200 2400 4800 9000)
  for i in 0 1 2 3 4 5 6; do
    echo "[EQ$((i + 2))]"; echo "dB=1"; echo "gain=$((i % 2 == 0 ? 3 : -2))"
    echo "frequecny=${freqs[$i]}"; echo "q=1.2"; echo "ftype=5"
  done
  echo "[EQ9]"; echo "dB=1"; echo "gain=-3"; echo "frequecny=12000"; echo "q=0.707"; echo "ftype=6"
} > "$work/nine.INI"
: > "$work/default.INI"

first=$1
# shellcheck disable=SC2207
sox_effects=($("$first" --ini "$work/nine.INI" --export sox))
ffmpeg_graph=$("$first" --ini "$work/nine.INI" --export ffmpeg)

seconds() { # the wall time of a command, in seconds
  local start=$EPOCHREALTIME
  "$@" > /dev/null 2>&1
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

for round in $(seq "$rounds"); do
  sox_s=$(seconds taskset -c "$core" sox "$work/in.wav" "$work/sox.wav" "${sox_effects[@]}")
  ffmpeg_s=$(seconds taskset -c "$core" ffmpeg -nostdin -v error -y -threads 1 -filter_threads 1 \
    -i "$work/in.wav" -af "$ffmpeg_graph" -c:a pcm_s16le "$work/ffmpeg.wav")
  copy_s=$(seconds taskset -c "$core" cp "$work/in.wav" "$work/copy.wav")
  line="round $round: sox ${sox_s}s, ffmpeg ${ffmpeg_s}s, cp ${copy_s}s"
  for convert in "$@"; do
    nine_s=$(seconds taskset -c "$core" "$convert" -q --force --ini "$work/nine.INI" \
      "$work/in.wav" "$work/korvel.wav")
    default_s=$(seconds taskset -c "$core" "$convert" -q --force --ini "$work/default.INI" \
      "$work/in.wav" "$work/default.wav")
    line+=" | $convert: nine ${nine_s}s (sox/korvel $(ratio "$sox_s" "$nine_s"), ffmpeg/korvel"
    line+=" $(ratio "$ffmpeg_s" "$nine_s")), default ${default_s}s"
  done
  echo "$line"
done
