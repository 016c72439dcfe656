#!/usr/bin/env bash
# The Debian packages as a user gets them: installed on this machine with apt-get (which resolves
# their dependencies), used from a folder outside the source tree with the source and build
# trees hidden, then purged, leaving none of their files behind. Needs root.
#   tests/package/run.sh build/packages [BUILD]   BUILD: also install that build under a prefix,
#                                                  move it, and run it from there
#   tests/package/run.sh build/packages-arm64     the arm64 packages, used under qemu-user
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
packages=$(cd "${1:-$top/build/packages}" && pwd)
# Packages of another architecture (arm64) are named with it; their programs run under qemu-user
# (binfmt_misc) and the client is built with that architecture's compiler and pkg-config.
debs=("$packages"/libmireq1_*.deb)
arch=$(dpkg-deb -f "${debs[0]}" Architecture)
names=()
for name in libmireq1 libmireq-dev mireq-tools mireq-sim; do names+=("$name:$arch"); done
if [[ $arch != "$(dpkg --print-architecture)" ]]; then
  triple=$(dpkg-architecture -qDEB_HOST_MULTIARCH -a"$arch" 2>/dev/null)
  export CC="$triple-gcc" PKG_CONFIG="$triple-pkg-config"
fi
fail() { echo "package test: $*" >&2; exit 1; }

export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$packages"/*.deb >/dev/null
files=$(dpkg -L "${names[@]}" | sort -u)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No installed program or library, nor any of the build tree given, loads from the current folder.
# shellcheck disable=SC2046
"$top/tests/package/runpaths.sh" $(for f in $files; do [ -f "$f" ] && echo "$f"; done) ${2:+"$2"} ||
  fail "a run path reaches the current folder"
# Nothing installed names the folders it was built in (a build elsewhere gives the same bytes,
# and no installed program reaches into a source tree that happens to be there).
named_build() {
  local f
  for f in "$@"; do
    [ -f "$f" ] && [ ! -L "$f" ] && grep -qaF -e "$top" ${build:+-e "$build"} "$f" && echo "$f"
  done
  return 0
}
build=${2:+$(cd "$2" && pwd)}
# shellcheck disable=SC2086
named=$(named_build $files)
[ -z "$named" ] || fail "installed files name the source or build folder: $named"
# Everything below runs with the repository hidden behind an empty folder: the installed copy
# must find its simulator, cards and stand-ins by itself.
unshare --mount sh -e -c '
  mount -t tmpfs none "$1"
  cd "$2"
  mireq --version
  mireq-sim --version
  mireq demo > demo.txt || { cat demo.txt; exit 1; }
  grep -q "Every step succeeded." demo.txt
  test -s out/resident_id/head.jpg
  test -s out/library/head.jpg

  # The simulator and the tool against each other, as two programs of the installed copy.
  mireq-sim --quiet --id-card foreign_id --link "$2/reader" --parent-pid $$ > /dev/null 2>&1 &
  sim=$!
  for i in $(seq 100); do [ -e "$2/reader" ] && break; sleep 0.05; done
  MIREQ_COM3="$2/reader" mireq --port 3 --json id read --out "$2/id" > id.json
  grep -q "\"result\"" id.json
  test -s "$2/id/head.jpg"
  kill $sim

  # A program of the integrator, built against the development package.
  printf "%s\n" "#include <Mireq_GetCardInfo.h>" "#include <stdio.h>" \
    "int main(void) { char v[32]; return GetDllVersion(v) == 0 && printf(\"%s\\n\", v) > 0 ? 0 : 1; }" > version.c
  ${CC:-cc} version.c $(${PKG_CONFIG:-pkg-config} --cflags --libs mireq) -o version
  ./version | grep -q "V1.0.1"
' sh "$top" "$work" || fail "the installed copy failed"

bash -c 'source /usr/share/bash-completion/completions/mireq &&
  COMP_WORDS=(mireq m1 va); COMP_CWORD=2; _mireq && [ "${COMPREPLY[*]}" = value ]' ||
  fail "bash completion does not complete 'mireq m1 va'"

apt-get -o DPkg::Lock::Timeout=900 purge -y -qq "${names[@]}" >/dev/null
left=$(for f in $files; do [ -f "$f" ] || [ -L "$f" ] && echo "$f"; done || true)
[ -z "$left" ] || fail "left after purge: $left"

# The same tree installed under a prefix of its own and moved elsewhere, with the packages gone:
# it must still run, and build a program with its own header and library.
if [[ -n "${2:-}" ]]; then
  cmake --install "$2" --prefix "$work/prefix" >/dev/null
  mv "$work/prefix" "$work/moved"
  "$top/tests/package/runpaths.sh" "$work/moved" || fail "a run path of the prefix install is unsafe"
  # shellcheck disable=SC2046
  named=$(named_build $(find "$work/moved" -type f))
  [ -z "$named" ] || fail "the prefix install names the source or build folder: $named"
  # Its tool runs and its pkg-config file, read where it now lies, builds a program against it.
  unshare --mount sh -e -c '
    mount -t tmpfs none "$1"
    cd "$2"
    "$2/moved/bin/mireq" --sim=foreign_id id read --out "$2/moved-id" > /dev/null
    test -s "$2/moved-id/head.jpg"
    export PKG_CONFIG_PATH="$(dirname "$(find "$2/moved" -name mireq.pc)")"
    cc version.c $(pkg-config --cflags --libs mireq) -o moved-version
    LD_LIBRARY_PATH="$(pkg-config --variable=libdir mireq)" ./moved-version | grep -q "V1.0.1"
  ' sh "$top" "$work" || fail "a moved prefix install does not run or build a client"
fi

echo "package test: installed, used and removed $(echo "$files" | wc -l) paths"
