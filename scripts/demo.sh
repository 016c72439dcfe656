#!/usr/bin/env bash
# Installs what is missing, builds, and runs `mireq demo`: the built-in reader simulator and
# every card kind end to end (ID card images land in ./out/). Arguments go to mireq before the
# command, e.g. `scripts/demo.sh --json` or `scripts/demo.sh --trace`.
# build/release/tools/mireq-demo is the second example program (HID route, speed probing).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" demo
# Only what the demo runs: no tests, benchmarks or web bridge.
"$top/scripts/build.sh" release -DMIREQ_BUILD_TESTS=OFF -DMIREQ_BUILD_BENCH=OFF \
  -DMIREQ_BUILD_BRIDGE=OFF
exec "$top/build/release/tools/mireq" "$@" demo
