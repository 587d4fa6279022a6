#!/usr/bin/env bash
# Builds and runs the whole test suite: the normal build (warnings are errors) with the style
# gates, then the address/undefined sanitizer build of everything and the thread sanitizer
# build of the threaded tests, then a minute of each fuzz target. Tests that need an X server
# start their own Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_WERROR=ON
cmake --build build -j"$jobs"
if [ "${QB_SKIP_LINT:-0}" != 1 ]; then
  bash scripts/lint.sh build
fi
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

if [ "${QB_SKIP_SANITIZERS:-0}" != 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQB_SANITIZE=address,undefined -DQB_BUILD_BENCH=OFF -DQB_WERROR=ON
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900 -LE "nosan"

  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZE=thread -DQB_BUILD_BENCH=OFF -DQB_WERROR=ON
  cmake --build build-tsan -j"$jobs" --target qb_threads_tests
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build-tsan --output-on-failure -j"$jobs" --timeout 900 -L "threads"
fi

if [ "${QB_SKIP_FUZZ:-0}" != 1 ]; then
  bash scripts/fuzz.sh "${QB_FUZZ_SECONDS:-60}"
fi
