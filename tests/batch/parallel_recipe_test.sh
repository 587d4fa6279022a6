#!/usr/bin/env bash
# The README's recipe for many machines, on this machine alone: GNU parallel runs one
# quelbrand-batch per file into a shared folder; every output appears, complete, and a
# rerun with --skip-existing passes over them without touching them.
#
#   parallel_recipe_test.sh PROGRAM BUNDLE
set -euo pipefail
program=${1:?program}
bundle=${2:?bundle}
if ! command -v parallel >/dev/null; then
  echo "GNU parallel is not installed (apt-get install parallel): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tapes/a" "$work/tapes/b"
for i in 1 2 3; do
  for d in a b; do
    "$program" --demo --demo-file "$work/tapes/$d/reel$i.wav" --no-progress -q --plugin "$bundle" >/dev/null 2>&1 || true
  done
done
# --demo also cleans its recording: keep only the recordings.
find "$work/tapes" -name '*-dehum.wav' -delete
find "$work/tapes" -name '*.png' -delete
count=$(find "$work/tapes" -name '*.wav' | wc -l)
[ "$count" -eq 6 ] || { echo "expected 6 recordings, made $count"; exit 1; }
# Same names in two folders would meet in one output folder: one folder per source here.
run() {
  find "$work/tapes/a" -name '*.wav' |
    parallel --will-cite --sshlogin : --joblog "$work/clean.log" \
      "$program" --plugin "$bundle" -q -j 1 --skip-existing -d "$work/clean" {} 2>"$work/err"
}
run
n=$(find "$work/clean" -name '*.wav' | wc -l)
[ "$n" -eq 3 ] || { echo "expected 3 outputs, found $n"; cat "$work/err"; exit 1; }
if find "$work/clean" -name '.*.part' | grep -q .; then echo "temporaries left behind"; exit 1; fi
awk 'NR > 1 && $7 != 0 { bad = 1 } END { exit bad }' "$work/clean.log" || { echo "a job failed:"; cat "$work/clean.log"; exit 1; }
before=$(stat -c %Y "$work/clean/reel1.wav")
sleep 1.1
run
grep -q "skipped" "$work/err" || { echo "the rerun did not pass over the done files"; cat "$work/err"; exit 1; }
[ "$(stat -c %Y "$work/clean/reel1.wav")" = "$before" ] || { echo "the rerun rewrote a done file"; exit 1; }
echo "ok"
