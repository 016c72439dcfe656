#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo against the built-in reader simulator.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" release
exec "$top/build/release/tools/mireq-demo" "$@"
