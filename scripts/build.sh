#!/usr/bin/env bash
# Configures and builds one flavour into build/<flavour>: release (default; the Release type a
# user or a distribution builds, -O3) or asan (Debug, AddressSanitizer and
# UndefinedBehaviorSanitizer, no benchmarks). Warnings are errors in both.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift || true

args=(-G Ninja -S "$top" -B "$top/build/$flavour" -DMIREQ_WERROR=ON)
case "$flavour" in
  release) args+=(-DCMAKE_BUILD_TYPE=Release -DMIREQ_BUILD_TESTS=ON -DMIREQ_BUILD_BENCH=ON
                  -DMIREQ_BUILD_BRIDGE=ON) ;;
  asan) args+=(-DCMAKE_BUILD_TYPE=Debug -DMIREQ_SANITIZE=ON -DMIREQ_BUILD_BENCH=OFF) ;;
  *) echo "build: unknown flavour $flavour (release or asan)" >&2; exit 2 ;;
esac
# Paths relative to the top folder, so the package build reuses what the release build compiled.
command -v ccache >/dev/null && export CCACHE_BASEDIR="$top" &&
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

cmake "${args[@]}" "$@" >/dev/null
cmake --build "$top/build/$flavour"
