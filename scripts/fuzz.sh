#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded time, in parallel.
# Fails on any crash, leak, sanitizer report or broken property.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
  -DQB_FUZZ=ON -DQB_BUILD_TESTS=OFF -DQB_BUILD_BENCH=OFF >/dev/null
targets=(component_state_fuzz param_text_fuzz process_fuzz program_bank_fuzz
         studio_component_state_fuzz studio_process_fuzz)
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" fuzz_seeds studio_fuzz_seeds

work="$build/fuzz-run"
rm -rf "$work/seeds"
"$build/fuzz/fuzz_seeds" "$work/seeds"
"$build/fuzz/studio_fuzz_seeds" "$work/seeds"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -artifact_prefix="$work/$t-" "$work/corpus/$t" "$work/seeds/$t" >"$work/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -E '^Done [0-9]+ runs' "$work/$t.log" || tail -1 "$work/$t.log")"
  else
    echo "fuzz $t: FAILED"; tail -40 "$work/$t.log"; status=1
  fi
done
exit $status
