#!/usr/bin/env bash
# CPU time of quelbrand-batch running the "Quelbrand" class with its defaults against ffmpeg
# and sox running the same chain (a 2nd-order Butterworth high-pass at 75 Hz and eight peaking
# cuts on 50 Hz and its harmonics, -48 dB falling by 6 dB a harmonic, the plug-in's Q), on the
# same file, in the same run, each on one thread. Prints the times and both ratios; the
# time of the Studio class on the same file follows, for comparison.
#
#   bench/batch/compare-ffmpeg.sh BUILD_DIR [MINUTES] [RATE]
#
# BUILD_DIR holds the built quelbrand-batch and the bundles. MINUTES defaults to 60, RATE to
# 48000. The stereo test file (16-bit WAV, music-like tones over hum) is made with ffmpeg
# in a temporary folder and removed at the end.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [MINUTES] [RATE]}
minutes=${2:-60}
rate=${3:-48000}
tool="$build/tools/quelbrand-batch/quelbrand-batch"
bundle=$(find -L "$build" -type d -name Quelbrand.vst3 -prune | head -n1)
studio=$(find -L "$build" -type d -name QuelbrandStudio.vst3 -prune | head -n1)
[ -x "$tool" ] || { echo "no $tool" >&2; exit 1; }
[ -n "$bundle" ] || { echo "no Quelbrand.vst3 under $build" >&2; exit 1; }
command -v sox >/dev/null || { echo "sox is not installed (apt-get install sox)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))

echo "making a ${minutes}-minute stereo ${rate} Hz file ..." >&2
ffmpeg -v error -y -f lavfi -i \
  "aevalsrc=0.2*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.1*sin(2*PI*660*t)+0.05*sin(2*PI*50*t)+0.02*sin(2*PI*150*t)|0.15*sin(2*PI*330*t)+0.05*sin(2*PI*50*t)+0.01*sin(2*PI*100*t):s=${rate}:d=${seconds}" \
  -c:a pcm_s16le "$work/in.wav"

# The plug-in's notch h (h = 0..7) on fundamental f: gain -48*(8-h)/8 dB and
# q = 0.5/sinh(ln2*m*w/(4 sin(w/2))) with m = max(bandwidth^2, 0.001), w = 2 pi f (h+1)/44100;
# its notch coefficients are made for 44100 Hz, so at RATE they act at f (h+1) RATE/44100.
# The high-pass is designed at the real rate: 75 Hz.
notches() {  # $1: printf format of one cut (frequency, q, gain)
  awk -v rate="$rate" -v fmt="$1" 'BEGIN {
    pi = atan2(0, -1); bw = 0.07999999821186066; m = bw * bw; if (m < 0.001) m = 0.001
    for (h = 0; h < 8; h++) {
      f = 50 * (h + 1); w = 2 * pi * f / 44100
      x = log(2) * m * w / (4 * sin(w / 2)); q = 0.5 / ((exp(x) - exp(-x)) / 2)
      printf fmt, f * rate / 44100, q, -48 * (8 - h) / 8
    }
  }'
}
ffchain="highpass=f=75:p=2$(notches ',equalizer=f=%.6f:t=q:w=%.6f:g=%.3f')"
# shellcheck disable=SC2207
soxchain=(highpass -2 75 0.7071q $(notches ' equalizer %.6f %.6fq %.3f'))

cpu() {  # user+system seconds of a command
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}

echo "quelbrand-batch ..." >&2
t_batch=$(cpu "$tool" --plugin "$bundle" --edition current --no-progress -q -y -o "$work/batch.wav" "$work/in.wav")
echo "ffmpeg ..." >&2
# -threads 1 leaves the filter graph's slice threads on; -filter_threads 1 stops them.
t_ffmpeg=$(cpu ffmpeg -v error -y -threads 1 -filter_threads 1 -filter_complex_threads 1 -i "$work/in.wav" -af "$ffchain" \
  -c:a pcm_s16le "$work/ffmpeg.wav")
echo "sox ..." >&2
t_sox=$(cpu sox --single-threaded -q "$work/in.wav" -b 16 "$work/sox.wav" "${soxchain[@]}")
t_studio=""
if [ -n "$studio" ]; then
  echo "quelbrand-batch, Studio ..." >&2
  t_studio=$(cpu "$tool" --plugin "$studio" --no-progress -q -y -o "$work/studio.wav" "$work/in.wav")
fi

echo "file:            ${minutes} min stereo ${rate} Hz, 16-bit WAV"
echo "quelbrand-batch: ${t_batch} s CPU   (\"Quelbrand\", defaults, with its before/after measurements)"
echo "ffmpeg:          ${t_ffmpeg} s CPU   (-filter_threads 1 -af $ffchain)"
echo "sox:             ${t_sox} s CPU   (--single-threaded ${soxchain[*]})"
awk -v a="$t_batch" -v b="$t_ffmpeg" 'BEGIN { printf "ratio:           %.2f (quelbrand-batch / ffmpeg)\n", a / b }'
awk -v a="$t_batch" -v b="$t_sox" 'BEGIN { printf "ratio:           %.2f (quelbrand-batch / sox)\n", a / b }'
if [ -n "$t_studio" ]; then
  echo "Studio:          ${t_studio} s CPU   (\"Quelbrand Studio\", defaults)"
  awk -v a="$t_studio" -v b="$t_ffmpeg" 'BEGIN { printf "ratio:           %.2f (Studio / ffmpeg)\n", a / b }'
fi
