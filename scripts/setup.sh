#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are missing. Quick when all are there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done < "$here/packages.txt"

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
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
