#!/bin/bash
# all.sh BUILD_DIR OUT_DIR [CLASS...]: every class at 44.1, 48 and 96 kHz in Ardour 7 through run.sh, with the
# defaults, with parameters set and with a factory preset; writes OUT_DIR/<case>.log and the line levels of each
# export (linelevels.py). Three runs at a time. Takes a few minutes.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "$1") out=$(realpath -m "$2"); shift 2
mkdir -p "$out"
classes=("$@"); [ ${#classes[@]} -gt 0 ] || classes=("Quelbrand" "Quelbrand (2009)" "Quelbrand Studio")
for rate in 44100 48000 96000; do
  for f in 50 60.2; do [ -f "$out/hum${f}_$rate.wav" ] || python3 "$here/humfile.py" "$out/hum${f}_$rate.wav" $rate $f & done
done; wait
one() {  # one NAME CLASS RATE HUM ARGS...
  local name=$1 cls=$2 rate=$3 hum=$4; shift 4
  local bundle=$build/vst3/Quelbrand.vst3
  [ "$cls" = "Quelbrand Studio" ] && bundle=$build/vst3/QuelbrandStudio.vst3
  local f0=${hum#hum}; f0=${f0%_*}
  { RATE=$rate "$here/run.sh" "$bundle" "$cls" "$out/${hum}.wav" "$out/$name" "$@" &&
    printf 'input vs bypassed (bypass):   ' && python3 "$here/wavdiff.py" "$out/${hum}.wav" "$out/$name/export/bypassed.wav" &&
    python3 "$here/linelevels.py" "$out/${hum}.wav" "$out/$name/export/run1.wav" "$f0" 16; } >"$out/$name.log" 2>&1
  echo "$name: $(grep -c . "$out/$name.log") lines, $(grep -E 'state restore|second export|effect|bypass\)' "$out/$name.log" | tr '\n' ' ')"
}
jobs=0
for cls in "${classes[@]}"; do
  slug=$(echo "$cls" | tr -cd 'A-Za-z0-9')
  for rate in 44100 48000 96000; do
    case $cls in
      "Quelbrand Studio")
        one "$slug-$rate-defaults50" "$cls" $rate hum50_$rate &
        one "$slug-$rate-defaults60" "$cls" $rate hum60.2_$rate &
        one "$slug-$rate-set" "$cls" $rate hum60.2_$rate "@Track=0" "@Fundamental=60.2" "@Harmonics=24" "@Depth=60" &
        one "$slug-$rate-preset" "$cls" $rate hum60.2_$rate "preset=60 Hz mains" & ;;
      *)
        # the archive edition lists the single program "Default"
        preset="60 Hz"; [ "$cls" = "Quelbrand (2009)" ] && preset="Default"
        one "$slug-$rate-defaults" "$cls" $rate hum50_$rate &
        one "$slug-$rate-set" "$cls" $rate hum60.2_$rate "@Fundamental Frequency=60" "@Attenuation=60" "@Highpass Active=0" &
        one "$slug-$rate-preset" "$cls" $rate hum60.2_$rate "preset=$preset" & ;;
    esac
    wait
  done
done
