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

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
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
  if [[ $(dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null || true) != "install ok installed" ]]; then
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
