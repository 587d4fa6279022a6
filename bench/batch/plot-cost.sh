#!/usr/bin/env bash
# CPU time --plot adds to a default run of quelbrand-batch (target: at most 25 %), on one
# stereo 48 kHz file; the least of three runs each way.
#
#   bench/batch/plot-cost.sh BUILD_DIR [MINUTES]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [MINUTES]}
minutes=${2:-10}
source "$(dirname "$0")/common.sh"
hum_file "$work/in.wav" "$minutes"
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
