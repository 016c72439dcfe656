#!/usr/bin/env bash
# Tests of the Windows build: the x64 DLL under Wine64 against the reader simulator, and the
# export table of the x86 DLL (these machines cannot run 32-bit code).
#   tests/wine/run.sh [linux-build-dir] [windows-x64-build-dir] [windows-x86-build-dir]
# MIREQ_WINE_FILTER=<text> runs only the Windows test cases whose name contains it.
# Needs scripts/build.sh release (the simulator) and scripts/build-windows.sh first.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=${1:-$top/build/release}
win64=${2:-$top/build/win-x64}
win86=${3:-$top/build/win-x86}
sim="$linux/sim/mireq-sim"

status=0

# --- x86: the export table ---------------------------------------------------------------------
# Every name of the .def file, exactly, and nothing else.
expected=$(sed -n '/^EXPORTS/,$p' "$top/resources/Mireq_GetCardInfo.def" | tail -n +2 |
           awk '{print $1}' | grep -v '^;' | sort)
for dll in "$win86/src/host/Mireq_GetCardInfo.dll" "$win64/src/host/Mireq_GetCardInfo.dll"; do
  actual=$(objdump -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -n 's/^\s*\[ *[0-9]*\] //p' | sort)
  if [[ "$actual" == "$expected" ]]; then
    echo "[  OK  ] export table of $dll ($(wc -l <<<"$actual") names)"
  else
    echo "[ FAIL ] export table of $dll differs from the .def file:"
    diff <(echo "$expected") <(echo "$actual") || true
    status=1
  fi
done
# Nothing but system DLLs: no libgcc, libstdc++ or winpthread beside the module.
for dll in "$win86/src/host/Mireq_GetCardInfo.dll" "$win64/src/host/Mireq_GetCardInfo.dll" \
           "$win86/src/host/WltRS.dll" "$win64/src/host/WltRS.dll"; do
  if objdump -p "$dll" | grep -qiE 'DLL Name: (libgcc|libstdc|libwinpthread)'; then
    echo "[ FAIL ] $dll needs a mingw run-time DLL"
    status=1
  fi
done

# --- x64 under Wine ------------------------------------------------------------------------------
export WINEDEBUG=-all
# No Mono or Gecko installers in a fresh prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/mireq-wine.XXXXXX")
export WINEPREFIX
work="$WINEPREFIX/work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

wine wineboot --init >/dev/null 2>&1
# No display here: windows (the control's, its property page) go to Wine's null driver, which
# the prefix's desktop process takes up once the server has restarted.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
# A server of our own with its output dropped: a killed server lists its objects on stderr.
wineserver >/dev/null 2>&1
mkdir -p "$work"
# A share for paths of the form \\server\share: Wine finds it under dosdevices/unc.
mkdir -p "$WINEPREFIX/dosdevices/unc/localhost/share"
export MIREQ_WINE_SHARE='\\localhost\share'

# One simulator per COM port; waits for the pty path it prints once it serves.
start_sim() {
  local com=$1
  shift
  local out="$WINEPREFIX/sim-$com.out"
  "$sim" -q --link "$WINEPREFIX/dosdevices/$com" "$@" >"$out" 2>"$WINEPREFIX/sim-$com.err" &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -s "$out" ]] && return 0
    sleep 0.1
  done
  echo "simulator for $com did not start" >&2
  cat "$WINEPREFIX/sim-$com.err" >&2
  return 1
}
start_sim com5
start_sim com6 --id-card "$top/sim/cards/resident_id.card"

# Every export of the header through the import library, resolved by the loader.
if (cd "$work" && wine "$win64/src/host/mireq_import_check.exe"); then
  echo "[  OK  ] import library binds every export of the header"
else
  echo "[ FAIL ] import library binds every export of the header"
  status=1
fi
(cd "$work" && MIREQ_WINE_COM=5 MIREQ_WINE_ID_COM=6 \
   wine "$win64/src/host/mireq_wine_test.exe" ${MIREQ_WINE_FILTER:-}) || status=1
# A WltRS.dll planted in the current folder must not be loaded when the module's own folder has
# none: the module alone in one folder, the planted decoder in the folder it runs in.
mkdir -p "$WINEPREFIX/alone" "$WINEPREFIX/planted"
cp "$win64/src/host/Mireq_GetCardInfo.dll" "$win64/src/host/mireq_wine_test.exe" "$WINEPREFIX/alone/"
cp "$win64/src/host/WltRS.dll" "$WINEPREFIX/planted/"
(cd "$WINEPREFIX/planted" && MIREQ_WINE_PLANTED=1 MIREQ_WINE_ID_COM=6 \
   wine "$WINEPREFIX/alone/mireq_wine_test.exe" PlantedDecoder) || status=1

# --- the COM server: registration, the control from VBScript, unregistration ------------------
dll=$(winepath -w "$win64/src/host/Mireq_GetCardInfo.dll")
clsid='HKCR\CLSID\{2107BAAF-3F79-4F87-8746-11F493236D00}'
check() {
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "[  OK  ] $what"; else echo "[ FAIL ] $what"; status=1; fi
}
absent() { ! "$@"; }
registered_entries() {
  check "control class in process, apartment" wine reg query "$clsid\InprocServer32" /v ThreadingModel
  check "ProgID" wine reg query 'HKCR\Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1\CLSID'
  check "control's type library" wine reg query "$clsid\TypeLib"
  check "type library" wine reg query 'HKCR\TypeLib\{71C3725A-FE7C-4EEC-A538-989E9B1620B5}\1.0'
  check "property page class" wine reg query 'HKCR\CLSID\{434BACAD-ECF4-4045-942E-8E1AFE373548}'
  check "implemented: safe for scripting" \
    wine reg query "$clsid\Implemented Categories\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"
  check "implemented: safe for initialising" \
    wine reg query "$clsid\Implemented Categories\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"
}
described() {
  wine reg query "HKCR\\Component Categories\\$1" /v 409 | tr -d '\r' | grep -qF "$2"
}
categories() {
  check "category safe for scripting, described" \
    described '{7DD95801-9882-11CF-9FA9-00AA006C42C4}' 'Controls that are safely scriptable'
  check "category safe for initialising, described" described \
    '{7DD95802-9882-11CF-9FA9-00AA006C42C4}' 'Controls safely initializable from persistent data'
}
check "regsvr32 registers" wine regsvr32 /s "$dll"
registered_entries
categories
check "registering twice" wine regsvr32 /s "$dll"
registered_entries
cp "$top/tests/wine/control_test.vbs" "$work/"
# c_IDCardReadInfo on a COM port reads through the ID-reader library stand-in, which serves the
# card named here.
(cd "$work" && MIREQ_SDTAPI_CARD="$top/sim/cards/resident_id.card" \
   wine cscript //nologo control_test.vbs 5 6 "$MIREQ_WINE_SHARE") >"$work/vbs.out" 2>&1 || status=1
grep -E '^\[' "$work/vbs.out"
if ! grep -q '^\[ DONE \]' "$work/vbs.out"; then
  echo "[ FAIL ] control_test.vbs stopped on an error:"
  cat "$work/vbs.out"
  status=1
fi
check "regsvr32 /u unregisters" wine regsvr32 /u /s "$dll"
check "control class gone" absent wine reg query "$clsid"
check "ProgID gone" absent wine reg query 'HKCR\Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1'
check "type library gone" absent wine reg query 'HKCR\TypeLib\{71C3725A-FE7C-4EEC-A538-989E9B1620B5}\1.0'
categories

# MIREQ_WINE_OUT=<folder> keeps the card images the test drew, for a look.
if [[ -n "${MIREQ_WINE_OUT:-}" ]]; then
  mkdir -p "$MIREQ_WINE_OUT"
  cp -r "$work/out/." "$MIREQ_WINE_OUT/"
fi
exit $status
