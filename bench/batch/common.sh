# What the batch benchmarks share; sourced, with $build set to the build folder. Sets $tool (the
# batch tool), $work (a scratch folder) and $bundles (a folder holding the VST3 bundles built
# there, which --plugin finds the edition's bundle in); both folders go when the script ends.
tool="$build/tools/quelbrand-batch/quelbrand-batch"
[ -x "$tool" ] || { echo "no $tool" >&2; exit 1; }
bundles=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$work" "$bundles"' EXIT
for b in Quelbrand QuelbrandStudio; do
  found=$(find -L "$build" -type d -name "$b.vst3" -prune | head -n1)
  [ -n "$found" ] && ln -s "$(cd "$found" && pwd)" "$bundles/$b.vst3"
done

# hum_file OUT MINUTES: a stereo 48 kHz 16-bit WAV, tones over 50 and 150 Hz hum.
hum_file() {
  ffmpeg -v error -y -f lavfi -i \
    "aevalsrc=0.2*sin(2*PI*440*t)+0.05*sin(2*PI*50*t)+0.02*sin(2*PI*150*t)|0.15*sin(2*PI*330*t)+0.05*sin(2*PI*50*t):s=48000:d=$(($2 * 60))" \
    -c:a pcm_s16le "$1"
}
