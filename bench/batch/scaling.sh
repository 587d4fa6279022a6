#!/usr/bin/env bash
# Wall time of quelbrand-batch over 16 files of 5 minutes (stereo 48 kHz, 16-bit) with -j 1
# and with -j N, N = the machine's cores up to 8, in the same run. Prints both, the speed-up
# and how far the parallel run is from ideal scaling (target: within 1.3x, that is at most
# 1.3 x the -j 1 time / N).
#
#   bench/batch/scaling.sh BUILD_DIR [FILES] [MINUTES] [EDITION]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [FILES] [MINUTES] [EDITION]}
files=${2:-16}
minutes=${3:-5}
edition=${4:-current}
tool="$build/tools/quelbrand-batch/quelbrand-batch"
[ -x "$tool" ] || { echo "no $tool" >&2; exit 1; }
bundles=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$work" "$bundles"' EXIT
# A folder with the bundles built here: --plugin finds the edition's bundle in it.
for b in Quelbrand QuelbrandStudio; do
  found=$(find -L "$build" -type d -name "$b.vst3" -prune | head -n1)
  [ -n "$found" ] && ln -s "$(cd "$found" && pwd)" "$bundles/$b.vst3"
done
cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))

echo "making ${files} files of ${minutes} minutes ..." >&2
mkdir -p "$work/in"
ffmpeg -v error -y -f lavfi -i \
  "aevalsrc=0.2*sin(2*PI*440*t)+0.05*sin(2*PI*50*t)+0.02*sin(2*PI*150*t)|0.15*sin(2*PI*330*t)+0.05*sin(2*PI*50*t):s=48000:d=$((minutes * 60))" \
  -c:a pcm_s16le "$work/in/take01.wav"
for i in $(seq -w 2 "$files"); do cp "$work/in/take01.wav" "$work/in/take$i.wav"; done

measure() {  # "wall cpu" seconds of a command
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null
  awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time"
}
run() {  # $1: jobs
  rm -rf "$work/out"
  measure "$tool" --plugin "$bundles" --edition "$edition" --no-progress -q -j "$1" -d "$work/out" "$work"/in/*.wav
}
load=$(cut -d' ' -f1 /proc/loadavg)
echo "-j 1 ..." >&2
read -r t1 c1 <<<"$(run 1)"
echo "-j $jobs ..." >&2
read -r tn cn <<<"$(run "$jobs")"
echo "files:   ${files} x ${minutes} min stereo 48 kHz 16-bit WAV, edition ${edition}, ${cores} cores (load ${load} before)"
echo "-j 1:    ${t1} s wall, ${c1} s CPU"
echo "-j ${jobs}:    ${tn} s wall, ${cn} s CPU"
awk -v a="$t1" -v b="$tn" -v n="$jobs" -v ca="$c1" -v cb="$cn" 'BEGIN {
  printf "speed-up: %.2fx of %d; wall / ideal = %.2f (target <= 1.3); CPU -j %d / -j 1 = %.2f\n", a / b, n, b / (a / n), n, cb / ca }'
