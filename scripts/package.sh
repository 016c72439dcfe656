#!/usr/bin/env bash
# Builds the Debian packages (libmireq1, libmireq-dev, mireq-tools, mireq-sim) into
# build/packages: a Release build for the /usr prefix in build/deb, cpack, then lintian, which
# must find no error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/deb"
out="$top/build/packages"

args=(-G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
      -DMIREQ_WERROR=ON -DMIREQ_BUILD_TESTS=OFF -DMIREQ_BUILD_BENCH=OFF)
# Paths relative to the top folder, so the package build reuses what the release build compiled.
command -v ccache >/dev/null && export CCACHE_BASEDIR="$top" &&
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake "${args[@]}" >/dev/null
cmake --build "$dir"

rm -rf "$out"
(cd "$dir" && cpack -G DEB -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
ls "$out"/*.deb
lintian --fail-on error --no-tag-display-limit "$out"/*.deb
