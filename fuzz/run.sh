#!/usr/bin/env bash
# Runs every fuzz target for a bounded time on its seed corpus and fails on
# any finding. New inputs go to a scratch corpus, so the seeds in the tree
# stay as committed; a crashing input is kept under the scratch directory
# and its path printed.
# Usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -euo pipefail
build=$1 seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/songentry-fuzz.XXXXXX)

status=0
for target in delay_fuzz dialogue_fuzz midi_fuzz abc_fuzz; do
  mkdir -p "$scratch/$target"
  log=$scratch/$target.log
  echo "== fuzz $target, $seconds s"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -print_final_stats=1 -artifact_prefix="$scratch/$target-" \
      "$scratch/$target" "$here/corpus/$target" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$log" || true
  else
    status=1
    tail -n 40 "$log"
    echo "fuzz $target: FINDING; input and log kept in $scratch" >&2
  fi
done
[[ $status -eq 0 ]] && rm -rf "$scratch"
exit $status
