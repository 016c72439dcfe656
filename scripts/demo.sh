#!/usr/bin/env bash
# Installs what is missing, builds, and runs `mireq demo`: the built-in reader simulator and
# every card kind end to end (ID card images land in ./out/). Arguments go to mireq before the
# command, e.g. `scripts/demo.sh --json` or `scripts/demo.sh --trace`.
# build/release/tools/mireq-demo is the second example program (HID route, speed probing).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release
exec "$top/build/release/tools/mireq" "$@" demo
