#!/usr/bin/env bash
# CPU time --plot adds to a default run of quelbrand-batch (target: at most 25 %), on one
# stereo 48 kHz file; the least of three runs each way.
#
#   bench/batch/plot-cost.sh BUILD_DIR [MINUTES]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [MINUTES]}
minutes=${2:-10}
tool="$build/tools/quelbrand-batch/quelbrand-batch"
[ -x "$tool" ] || { echo "no $tool" >&2; exit 1; }
bundles=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$work" "$bundles"' EXIT
for b in Quelbrand QuelbrandStudio; do
  found=$(find -L "$build" -type d -name "$b.vst3" -prune | head -n1)
  [ -n "$found" ] && ln -s "$(cd "$found" && pwd)" "$bundles/$b.vst3"
done
ffmpeg -v error -y -f lavfi -i \
  "aevalsrc=0.2*sin(2*PI*440*t)+0.05*sin(2*PI*50*t)+0.02*sin(2*PI*150*t)|0.15*sin(2*PI*330*t)+0.05*sin(2*PI*50*t):s=48000:d=$((minutes * 60))" \
  -c:a pcm_s16le "$work/in.wav"
least() {  # the least user+system seconds of three runs of a command
  local best=""
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
    t=$(awk '{ printf "%.2f", $1 + $2 }' "$work/time")
    best=$(awk -v a="$best" -v b="$t" 'BEGIN { print (a == "" || b < a) ? b : a }')
  done
  echo "$best"
}
plain=$(least "$tool" --plugin "$bundles" --no-progress -q -y -o "$work/out.wav" "$work/in.wav")
plot=$(least "$tool" --plugin "$bundles" --no-progress -q -y --plot "$work/plot.png" -o "$work/out.wav" "$work/in.wav")
echo "file:    ${minutes} min stereo 48 kHz, default edition"
echo "plain:   ${plain} s CPU"
echo "--plot:  ${plot} s CPU"
awk -v a="$plain" -v b="$plot" 'BEGIN { printf "added:   %.0f %% (target <= 25 %%)\n", 100 * (b - a) / a }'
