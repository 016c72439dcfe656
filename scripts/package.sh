#!/usr/bin/env bash
# Builds the Debian packages (libmireq1, libmireq-dev, mireq-tools, mireq-sim): a Release build
# for the /usr prefix, cpack, then lintian, which must find no error.
#   scripts/package.sh          this machine's architecture: build/deb, into build/packages
#   scripts/package.sh arm64    cross-built for arm64 (scripts/build-arm64.sh's toolchain):
#                               build/deb-arm64, into build/packages-arm64
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-}
dir="$top/build/deb${arch:+-$arch}"
out="$top/build/packages${arch:+-$arch}"

args=(-G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr
      -DMIREQ_WERROR=ON -DMIREQ_BUILD_TESTS=OFF -DMIREQ_BUILD_BENCH=OFF)
case "$arch" in
  "") ;;
  # The multiarch library folder, which CMake picks for /usr by itself only in a native build.
  arm64) args+=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-aarch64-linux-gnu.cmake"
                -DCMAKE_INSTALL_LIBDIR=lib/aarch64-linux-gnu)
         # dpkg-shlibdeps reads the dependencies of arm64 programs with the arm64 tools.
         export DEB_HOST_ARCH=arm64 ;;
  *) echo "package: unknown architecture $arch (arm64, or none for this machine's)" >&2; exit 2 ;;
esac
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
