#!/usr/bin/env bash
# Installs the Debian packages that are missing. Quick when all are there.
#   scripts/setup.sh demo   what building and running the demo needs (packages.txt)
#   scripts/setup.sh [test] that and what every test needs (packages-test.txt, the web test's
#                           npm packages)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
purpose=${1:-test}
lists=("$here/packages.txt")
case "$purpose" in
  demo) ;;
  test) lists+=("$here/packages-test.txt") ;;
  *) echo "setup: unknown purpose $purpose (demo or test)" >&2; exit 2 ;;
esac

# Installed for this machine's architecture (or all), or for the one its name gives ("x:arm64"):
# with a second architecture, dpkg-query lists a package once for each.
native=$(dpkg --print-architecture)
installed() {
  dpkg-query -W -f='${Status} ${Architecture}\n' "$1" 2>/dev/null |
    grep -qE "^install ok installed ($native|all|${1#*:})\$"
}

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  installed "$pkg" || missing+=("$pkg")
done < <(cat "${lists[@]}")

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
fi

[[ "$purpose" == test ]] || exit 0

# Wine's 32-bit loader, for the x86 module's tests, where the kernel runs i386 code.
if "$here/runs-i386.sh"; then
  if ! installed wine32:i386; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    echo "setup: installing wine32:i386"
    export DEBIAN_FRONTEND=noninteractive
    $sudo dpkg --add-architecture i386
    $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
    $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends wine32:i386
  fi
else
  echo "setup: this kernel runs no i386 code: the x86 module is built but not run under Wine"
fi

# The arm64 cross build and its tests (packages-arm64.txt), and qemu's handler in the kernel's
# binfmt_misc, so that arm64 programs start, and start their own children, by themselves.
arm64=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  installed "$pkg" || arm64+=("$pkg")
done < "$here/packages-arm64.txt"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
if ((${#arm64[@]})); then
  echo "setup: installing ${arm64[*]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${arm64[@]}"
fi
binfmt=/proc/sys/fs/binfmt_misc
if [[ ! -e $binfmt/qemu-aarch64 ]]; then
  [[ -e $binfmt/register ]] || $sudo mount -t binfmt_misc binfmt_misc $binfmt 2>/dev/null || true
  if [[ -e $binfmt/register ]]; then
    $sudo sh -c "cat /usr/lib/binfmt.d/qemu-aarch64.conf > $binfmt/register" 2>/dev/null || true
  fi
fi
if [[ -e $binfmt/qemu-aarch64 ]]; then
  echo "setup: arm64 programs run through qemu-aarch64 in binfmt_misc"
else
  echo "setup: binfmt_misc cannot be used here: the arm64 tests start through" \
       "qemu-aarch64-static, and those that start arm64 programs of their own fail"
fi

# The browser test's npm packages (web/package-lock.json), never a browser download: it drives
# the Debian chromium above.
web="$here/../web"
if command -v npm >/dev/null && [[ -f "$web/package-lock.json" ]]; then
  lock="$web/package-lock.json" installed="$web/node_modules/playwright-core/package.json"
  wanted=$(node -p "require('$lock').packages['node_modules/playwright-core'].version")
  have=$(node -p "try { require('$installed').version } catch { '' }")
  if [[ "$wanted" != "$have" ]]; then
    echo "setup: npm ci in web/"
    (cd "$web" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
