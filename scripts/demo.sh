#!/usr/bin/env bash
# From a fresh Debian 12 machine to a cleaned recording: installs the build dependencies,
# builds the plug-in and quelbrand-batch, installs the plug-in into ~/.vst3 and ~/.lv2 and runs
# quelbrand-batch on a generated recording (a melody over 50 Hz hum). Writes into
# build-demo/demo/: the recording, the cleaned file, the hum that was removed and a plot.
# Run it as the user who will use the plug-in: install-deps.sh asks for sudo by itself. Started
# under sudo, it installs the packages as root and does the rest as the user who called sudo,
# so that the build belongs to them and the plug-in lands in their ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "$SUDO_USER" != root ]; then
  bash scripts/install-deps.sh
  exec sudo -u "$SUDO_USER" -H env QB_DEMO_DEPS_DONE=1 bash scripts/demo.sh
fi
root=$(pwd)
build="$root/build-demo"
out="$build/demo"

[ -n "${QB_DEMO_DEPS_DONE:-}" ] || bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target Quelbrand_vst3 QuelbrandStudio_vst3 Quelbrand_lv2_bundle \
  QuelbrandStudio_lv2_bundle quelbrand-batch
# The bundles' install rules put them into ~/.vst3 and ~/.lv2 of the user running the install.
cmake --install "$build"
[ -f "$HOME/.vst3/Quelbrand.vst3/Contents/x86_64-linux/Quelbrand.so" ] ||
  { echo "demo: Quelbrand.vst3 did not reach $HOME/.vst3" >&2; exit 1; }
[ -f "$HOME/.lv2/quelbrand.lv2/manifest.ttl" ] || { echo "demo: quelbrand.lv2 did not reach $HOME/.lv2" >&2; exit 1; }
echo "installed $HOME/.vst3/Quelbrand.vst3 and $HOME/.lv2/quelbrand.lv2"

mkdir -p "$out"
"$build/tools/quelbrand-batch/quelbrand-batch" --demo --demo-file "$out/quelbrand-demo.wav" \
  --removed "$out/quelbrand-demo-removed.wav"
echo
echo "listen:  $out/quelbrand-demo.wav (before)  $out/quelbrand-demo-dehum.wav (after)"
echo "         $out/quelbrand-demo-removed.wav (what was taken out)"
echo "look:    $out/quelbrand-demo.png"
