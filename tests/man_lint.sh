#!/usr/bin/env bash
# The manual pages render without a single groff warning.
# Arguments: the pages.
set -euo pipefail
if ! command -v groff >/dev/null; then
  echo "groff is not installed; manual pages not checked"
  exit 77
fi
for page in "$@"; do
  warnings=$(groff -ww -man -Tutf8 -z "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "$page:" >&2
    echo "$warnings" >&2
    exit 1
  fi
done
echo "checked $*"
