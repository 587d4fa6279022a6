#!/usr/bin/env bash
# Style gates: every tracked C++ file is as clang-format 19 writes it, and clang-tidy 19's
# bugprone and performance checks (.clang-tidy) stay quiet. Needs a configured build tree
# with compile_commands.json (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

mapfile -t files < <(git ls-files '*.cpp' '*.hpp' '*.h' '*.c')
clang-format-19 --dry-run --Werror "${files[@]}"
echo "lint: formatting clean (${#files[@]} files)"

# Translation units of our own code; the tests and benchmarks follow the same style but are
# held to the compiler's warnings only.
run-clang-tidy-19 -p "$build" -j "$(nproc)" -quiet -warnings-as-errors='*' \
  "^$PWD/(base|dsp|draw2d|internal|plugins|vexkit|tools)/" > "$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" | sort -u >&2
  echo "lint: clang-tidy found problems (full log: $build/clang-tidy.log)" >&2
  exit 1
}
echo "lint: clang-tidy clean"
