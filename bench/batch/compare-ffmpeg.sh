#!/usr/bin/env bash
# CPU time of quelbrand-batch with its default settings against ffmpeg running the same
# chain (a 2nd-order Butterworth high-pass at 75 Hz and eight peaking cuts on 50 Hz and its
# harmonics, -48 dB falling by 6 dB a harmonic, the plug-in's Q), on the same file, in the
# same run. Prints both times and their ratio.
#
#   bench/batch/compare-ffmpeg.sh BUILD_DIR [MINUTES] [RATE]
#
# BUILD_DIR holds the built quelbrand-batch and Quelbrand bundle. MINUTES defaults to 60,
# RATE to 48000. The stereo test file (16-bit WAV, music-like tones over hum) is made
# with ffmpeg in a temporary folder and removed at the end.
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [MINUTES] [RATE]}
minutes=${2:-60}
rate=${3:-48000}
tool="$build/tools/quelbrand-batch/quelbrand-batch"
bundle=$(find -L "$build" -type d -name Quelbrand.vst3 -prune | head -n1)
[ -x "$tool" ] || { echo "no $tool" >&2; exit 1; }
[ -n "$bundle" ] || { echo "no Quelbrand.vst3 under $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
seconds=$((minutes * 60))

echo "making a ${minutes}-minute stereo ${rate} Hz file ..." >&2
ffmpeg -v error -y -f lavfi -i \
  "aevalsrc=0.2*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*0.5*t))+0.1*sin(2*PI*660*t)+0.05*sin(2*PI*50*t)+0.02*sin(2*PI*150*t)|0.15*sin(2*PI*330*t)+0.05*sin(2*PI*50*t)+0.01*sin(2*PI*100*t):s=${rate}:d=${seconds}" \
  -c:a pcm_s16le "$work/in.wav"

# The plug-in's notch h (h = 0..7) on fundamental f: gain -48*(8-h)/8 dB and
# q = 0.5/sinh(ln2*m*w/(4 sin(w/2))) with m = max(bandwidth^2, 0.001), w = 2 pi f (h+1)/44100;
# its coefficients are made for 44100 Hz, so at RATE they act at f (h+1) RATE/44100.
chain=$(awk -v rate="$rate" 'BEGIN {
  pi = atan2(0, -1); bw = 0.07999999821186066; m = bw * bw; if (m < 0.001) m = 0.001
  printf "highpass=f=%.6f:p=2", 75 * rate / 44100
  for (h = 0; h < 8; h++) {
    f = 50 * (h + 1); w = 2 * pi * f / 44100
    x = log(2) * m * w / (4 * sin(w / 2)); q = 0.5 / ((exp(x) - exp(-x)) / 2)
    printf ",equalizer=f=%.6f:t=q:w=%.6f:g=%.3f", f * rate / 44100, q, -48 * (8 - h) / 8
  }
}')

cpu() {  # user+system seconds of a command
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null
  awk '{ printf "%.2f", $1 + $2 }' "$work/time"
}

echo "quelbrand-batch ..." >&2
t_batch=$(cpu "$tool" --plugin "$bundle" --no-progress -q -y -o "$work/batch.wav" "$work/in.wav")
echo "ffmpeg ..." >&2
t_ffmpeg=$(cpu ffmpeg -v error -y -threads 1 -i "$work/in.wav" -af "$chain" -c:a pcm_s16le "$work/ffmpeg.wav")

echo "file:            ${minutes} min stereo ${rate} Hz, 16-bit WAV"
echo "quelbrand-batch: ${t_batch} s CPU"
echo "ffmpeg:          ${t_ffmpeg} s CPU   (-af $chain)"
awk -v a="$t_batch" -v b="$t_ffmpeg" 'BEGIN { printf "ratio:           %.2f (quelbrand-batch / ffmpeg)\n", a / b }'
