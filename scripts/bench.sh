#!/usr/bin/env bash
# Builds the release flavour and runs every benchmark program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" release
for bench in "$top"/build/release/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" "$@"
done
