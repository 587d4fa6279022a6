#!/bin/bash
# quelbrand.lv2 in Ardour 7, headless (its Lua session on the dummy backend): a session is built
# with the plug-in on a stereo track holding a hum recording and two parameters moved, saved,
# then loaded twice and exported each time, and once more with the plug-in bypassed.
#   ardour_test.sh LV2_DIR PLUGIN_URI WORKDIR
# Passes when both loaded sessions show the moved values, export identical samples and differ
# from the bypassed export, and the session holds the plug-in's state under its state key.
# Then a second session (44.1 kHz, 60 Hz hum, high-pass off) lets "Capture Hum Profile" find the
# fundamental during an export and is saved: Ardour's control keeps 50 Hz (it applies no
# patch:Set to a port), and after loading, with capture off, the restored state still
# removes the 60 Hz hum.
# Ardour 7.3's command-line host sometimes aborts while tearing itself down after a step has
# finished (with other vendors' plug-ins too): a step counts once it printed its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lv2dir=$1 uri=$2 work=$3
rm -rf "$work"; mkdir -p "$work"
home=$work/home
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
mkdir -p "$HOME/.config/ardour7/export" && cp "$here"/export/f32.* "$HOME/.config/ardour7/export/"
export LV2_PATH=$lv2dir:/usr/lib/lv2
session=$work/s
lua() {
  local out rc=0
  out=$(timeout 120 ardour7-lua "$here/lv2_session.lua" "$@" 2>&1) || rc=$?
  echo "$out" | grep -v -E 'Reasonable Synth|Butler drops|direct dispatch of call slot' || true
  if [ $rc -ne 0 ]; then
    echo "$out" | grep -qE '^(saved|exported) ' || return $rc
    echo "note: ardour7-lua exited $rc after the step finished (host teardown)"
  fi
  printf '%s\n' "$out" >>"$work/lua.log"
}
rate=48000
n=$((rate * 3))
# 50 Hz hum with harmonics under a 440 Hz tone, left and right apart.
sox -n -r $rate -c 2 -b 32 -e floating-point "$work/input.wav" synth 3 sine 50 sine 440 remix 1v0.3,2v0.2 1v0.3,2v0.25
lua build "$session" "$uri" "$n" "@Fundamental Frequency=60" "@Attenuation=30"
af="$session/interchange/s/audiofiles"
sox "$work/input.wav" -b 32 -e floating-point "$af/input%L.wav" remix 1
sox "$work/input.wav" -b 32 -e floating-point "$af/input%R.wav" remix 2
lua export "$session" run1
lua export "$session" run2
lua export "$session" bypassed bypass
fail() { echo "FAIL: $*"; exit 1; }
loaded=$(grep -A12 '^loaded:' "$work/lua.log")
echo "$loaded" | grep -qE 'Fundamental Frequency += +60\.0000' || fail "the loaded session lost the fundamental"
echo "$loaded" | grep -qE 'Attenuation += +30\.0000' || fail "the loaded session lost the attenuation"
grep -rqs "https://www.kestrun.com/lv2/quelbrand#state" "$session" || fail "no plug-in state in the session"
raw() { sox "$1" -t f32 -; }
cmp -s <(raw "$session/export/run1.wav") <(raw "$session/export/run2.wav") || fail "run1 and run2 differ"
if cmp -s <(raw "$session/export/run1.wav") <(raw "$session/export/bypassed.wav"); then fail "the plug-in did nothing"; fi

session2=$work/s2
sox -n -r 44100 -c 2 -b 32 -e floating-point "$work/hum60.wav" synth 3 sine 60 vol 0.3
RATE=44100 lua build "$session2" "$uri" $((44100 * 3)) "@Highpass Active=0" "@Capture Hum Profile=1"
af="$session2/interchange/s2/audiofiles"
sox "$work/hum60.wav" "$af/input%L.wav" remix 1
sox "$work/hum60.wav" "$af/input%R.wav" remix 2
lua export "$session2" captured "after:@Capture Hum Profile=0" save
: >"$work/lua.log"
lua export "$session2" restored
grep -A12 '^loaded:' "$work/lua.log" | grep -qE 'Fundamental Frequency += +50\.0000' ||
  fail "Ardour's fundamental control moved (it applied the plug-in's patch:Set?)"
level() { sox "$1" -n trim 1 1 stat 2>&1 | awk '/RMS +amplitude/ {print $3}'; }
before=$(level "$work/hum60.wav") after=$(level "$session2/export/restored.wav")
echo "60 Hz hum after the captured session was loaded: RMS $before -> $after"
python3 -c "import sys; sys.exit(0 if float('$after') < float('$before') / 10 else 1)" ||
  fail "the loaded session lost the captured fundamental"
echo "PASS: state restored, exports identical, effect heard, captured fundamental kept"
