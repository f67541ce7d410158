#!/usr/bin/env bash
# Runs clang-tidy (configured in .clang-tidy) and cppcheck over the programs
# and the fuzz targets; fails on any finding.
# Usage: tools/static-analysis.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-analysis}

# A clang configuration with the fuzz targets, for its compile commands.
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DSONGENTRY_BUILD_TESTS=OFF -DSONGENTRY_BUILD_FUZZERS=ON >/dev/null

mapfile -t sources < <(find src fuzz -name '*.cc' | sort)
jobs=$(nproc 2>/dev/null || echo 2)

echo "== clang-tidy"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\n' "${sources[@]}" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$log" 2>&1 ||
    grep -qE '(warning|error):' "$log"; then
  cat "$log"
  echo "clang-tidy: findings above" >&2
  exit 1
fi

echo "== cppcheck"
# useStlAlgorithm is off: it asks for std::accumulate in place of short
# loops that read more plainly as they are.
cppcheck --enable=warning,style,performance,portability --std=c++20 \
  --language=c++ -I src -I tests -I "$build/generated" --inline-suppr \
  --suppress=useStlAlgorithm \
  --error-exitcode=1 --quiet -j "$jobs" src/ fuzz/
echo "static analysis: clean"
