#!/bin/bash
# The microphone filter-chain of config/pipewire/ in a private, headless PipeWire: its own daemon
# (dummy driver), WirePlumber on a private D-Bus, a loopback standing in for the microphone. A hum
# recording (50 Hz under a 440 Hz tone) played into the "microphone" is recorded from the
# filtered source; the hum must drop by more than 20 dB and the tone stay within 1 dB.
#   pipewire_test.sh CONFIG LV2_DIR [PLUGIN_URI CONTROLS] [pass]
# PLUGIN_URI and CONTROLS (the config's control block) replace the configured plug-in ("" keeps
# it). With "pass" only the tone is checked: for a build whose effect cannot remove hum yet.
set -euo pipefail
config=$1 lv2dir=$2 uri=${3:-} controls=${4:-} mode=${5:-hum}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run HOME=$work XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
export PIPEWIRE_REMOTE=qb-pipewire-$$ LV2_PATH=$lv2dir:/usr/lib/lv2
mkdir -p "$XDG_RUNTIME_DIR" "$work/pw/daemon.conf.d"
chmod 700 "$XDG_RUNTIME_DIR"
sed "s|@NAME@|$PIPEWIRE_REMOTE|" "$here/daemon.conf" >"$work/pw/daemon.conf"
sed 's|#target.object = .*|target.object = "testmic"|' "$config" >"$work/pw/daemon.conf.d/mic.conf"
if [ -n "$uri" ]; then
  sed -i "s|plugin = \".*\"|plugin = \"$uri\"|; s|control = {.*}|control = { $controls }|" "$work/pw/daemon.conf.d/mic.conf"
fi
grep -q 'target.object = "testmic"' "$work/pw/daemon.conf.d/mic.conf" || { echo "FAIL: no target.object line"; exit 1; }

PIPEWIRE_CONFIG_DIR=$work/pw pipewire -c daemon.conf >"$work/pipewire.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/$PIPEWIRE_REMOTE" ] && break; sleep 0.1; done
# WirePlumber on a session bus of the test's own.
{ read -r DBUS_SESSION_BUS_ADDRESS; read -r dbus_pid; } < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS
pids+=($dbus_pid)
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)
pw-loopback -n testmic-loop --capture-props='media.class=Audio/Sink node.name=testmic-in audio.position=[MONO]' \
  --playback-props='media.class=Audio/Source node.name=testmic audio.position=[MONO]' >"$work/loopback.log" 2>&1 &
pids+=($!)
linked=""
for _ in $(seq 100); do
  if timeout 2 pw-link -l 2>/dev/null | grep -q -- '|-> capture.quelbrand_studio_mic'; then linked=1; break; fi
  sleep 0.1
done
[ -n "$linked" ] || { echo "FAIL: the filter never reached the microphone"; tail -20 "$work/pipewire.log"; exit 1; }

sox -n -r 44100 -c 1 -b 32 -e floating-point "$work/hum.wav" synth 4 sine 50 vol 0.3
sox -n -r 44100 -c 1 -b 32 -e floating-point "$work/tone.wav" synth 4 sine 440 vol 0.2
sox -m "$work/hum.wav" "$work/tone.wav" "$work/in.wav"
pw-cat --record --target quelbrand_studio_mic --rate 44100 --channels 1 --format f32 "$work/out.wav" \
  >"$work/record.log" 2>&1 &
rec=$!
pids+=($rec)
sleep 0.5
timeout 20 pw-cat --playback --target testmic-in "$work/in.wav"
sleep 0.5
kill -INT $rec
wait $rec || true
band() { sox "$1" -n trim 1 2 sinc "$2" stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
hum_in=$(band "$work/in.wav" 40-60) hum_out=$(band "$work/out.wav" 40-60)
tone_in=$(band "$work/in.wav" 400-480) tone_out=$(band "$work/out.wav" 400-480)
echo "50 Hz: $hum_in -> $hum_out   440 Hz: $tone_in -> $tone_out"
python3 - "$hum_in" "$hum_out" "$tone_in" "$tone_out" "$mode" <<'PY'
import math, sys
hi, ho, ti, to = map(float, sys.argv[1:5])
db = lambda a, b: 20 * math.log10(max(b, 1e-12) / a)
ok = (sys.argv[5] == "pass" or db(hi, ho) < -20) and abs(db(ti, to)) < 1
print(("PASS" if ok else "FAIL") + f": hum {db(hi, ho):.1f} dB, tone {db(ti, to):.2f} dB")
sys.exit(0 if ok else 1)
PY
