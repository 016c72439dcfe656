#!/usr/bin/env bash
# Cross-builds mireq for Linux on arm64 (aarch64) into build/arm64: the module, the tools, the
# simulator, the stand-ins, the bridge and the tests, a Release build like scripts/build.sh's,
# with the arm64 compiler and -dev packages that scripts/setup.sh installs. Its tests run under
# qemu-user: ctest --test-dir build/arm64 (tests/arm64/run.sh picks the ones qemu can run).
#   scripts/build-arm64.sh [CMAKE ARGS...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/arm64"

args=(-G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMIREQ_WERROR=ON
      -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-aarch64-linux-gnu.cmake"
      -DMIREQ_BUILD_TESTS=ON -DMIREQ_BUILD_BENCH=OFF -DMIREQ_BUILD_BRIDGE=ON)
command -v ccache >/dev/null && export CCACHE_BASEDIR="$top" &&
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake "${args[@]}" "$@" >/dev/null
cmake --build "$dir"
