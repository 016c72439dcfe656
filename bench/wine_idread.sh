#!/usr/bin/env bash
# An ID card read with images through the exports, on Linux and under Wine against the same
# simulated reader (115200 baud, resident card): milliseconds per read and their ratio.
#   bench/wine_idread.sh [COUNT]     (needs scripts/build.sh release and scripts/build-windows.sh x64)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-20}
linux="$top/build/release"
win64="$top/build/win-x64"

# The 64-bit loader, also when wine32 is installed and plain "wine" is the 32-bit one.
wine64=/usr/lib/wine/wine64
[[ -x "$wine64" ]] || wine64=$(command -v wine64)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mireq-wine.XXXXXX")
export WINEPREFIX
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wine64" wineboot --init >/dev/null 2>&1
work="$WINEPREFIX/work"
mkdir -p "$work"

"$linux/sim/mireq-sim" -q -r 115200 --id-card "$top/sim/cards/resident_id.card" \
  --link "$WINEPREFIX/dosdevices/com5" >"$WINEPREFIX/sim.out" 2>/dev/null &
pid=$!
for _ in $(seq 100); do [[ -s "$WINEPREFIX/sim.out" ]] && break; sleep 0.1; done
pty=$(head -1 "$WINEPREFIX/sim.out")

measure() {
  sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' <<<"$1"
}
for kind in text images; do
  arg=$([[ $kind == images ]] && echo images || echo none)
  on_linux=$(cd "$work" && MIREQ_COM5="$pty" "$linux/bench/idread_timing" 5 "$count" "$arg")
  on_wine=$(cd "$work" && "$wine64" "$win64/src/host/idread_timing.exe" 5 "$count" "$arg" | tr -d '\r')
  echo "Linux: $on_linux"
  echo "Wine:  $on_wine"
  awk -v a="$(measure "$on_wine")" -v b="$(measure "$on_linux")" \
    'BEGIN { printf "Wine / Linux (%s): %.3f\n", "'"$kind"'", a / b }'
done
