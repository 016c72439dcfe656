#!/usr/bin/env bash
# Cross-builds the Windows DLL, the stand-ins, the tool, the bridge and the Wine test programs
# with mingw-w64:
#   scripts/build-windows.sh [x64|x86|both]   (default both) into build/win-x64, build/win-x86.
# Both are tested under Wine (tests/wine/run.sh); x86 where the kernel runs i386 code.
# MIREQ_SIGN_CERT and MIREQ_SIGN_KEY (PEM files) sign what a user gets (the modules, the tool,
# the bridge, the stand-ins given as samples) with scripts/sign-windows.sh.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
which=${1:-both}
shift || true

build() {
  local arch=$1 triple=$2
  shift 2
  local dir="$top/build/win-$arch"
  local args=(-G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMIREQ_WERROR=ON
              -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-$triple.cmake"
              -DMIREQ_BUILD_BENCH=OFF)
  command -v ccache >/dev/null &&
    args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake "${args[@]}" "$@" >/dev/null
  cmake --build "$dir"
  if [[ -n "${MIREQ_SIGN_CERT:-}" && -n "${MIREQ_SIGN_KEY:-}" ]]; then
    "$top/scripts/sign-windows.sh" sign "$MIREQ_SIGN_CERT" "$MIREQ_SIGN_KEY" $(signed_files "$arch")
  fi
}

# The files a user gets from the build of one architecture.
signed_files() {
  local host="$top/build/win-$1/src/host"
  for name in Mireq_GetCardInfo.dll WltRS.dll sdtapi.dll HID_sdtapi.dll mireq.exe \
              mireq-bridge.exe; do
    if [[ -f "$host/$name" ]]; then echo "$host/$name"; fi
  done
}

case "$which" in
  x64) build x64 x86_64-w64-mingw32 "$@" ;;
  x86) build x86 i686-w64-mingw32 "$@" ;;
  both) build x64 x86_64-w64-mingw32 "$@"; build x86 i686-w64-mingw32 "$@" ;;
  *) echo "build-windows: unknown target $which (x64, x86 or both)" >&2; exit 2 ;;
esac
