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
source "$(dirname "$0")/common.sh"
cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))

echo "making ${files} files of ${minutes} minutes ..." >&2
mkdir -p "$work/in"
hum_file "$work/in/take01.wav" "$minutes"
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
