#!/usr/bin/env bash
# Tests of the Windows build under Wine against the reader simulator: the export tables of both
# DLLs, then for each architecture the export test program, the planted-decoder check and the
# control registered and driven from VBScript. x64 runs through Wine's 64-bit loader and the
# 64-bit regsvr32/cscript; x86 through the 32-bit loader and the syswow64 ones, where the kernel
# runs i386 code and wine32 is installed (scripts/setup.sh test); otherwise one line says so.
#   tests/wine/run.sh [linux-build-dir] [windows-x64-build-dir] [windows-x86-build-dir]
# MIREQ_WINE_FILTER=<text> runs only the Windows test cases whose name contains it.
# Needs scripts/build.sh release (the simulator) and scripts/build-windows.sh first.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$top/build/release}" && pwd)
win64=${2:-$top/build/win-x64}
win86=${3:-$top/build/win-x86}
sim="$linux/sim/mireq-sim"
started=$SECONDS

# 64-bit programs always through the 64-bit loader: with wine32 installed, plain "wine" and the
# programs it starts by name (reg, regsvr32, cscript) are the 32-bit ones.
wine64=/usr/lib/wine/wine64
[[ -x "$wine64" ]] || wine64=$(command -v wine64)
wine32=/usr/lib/wine/wine
run_x86=yes
if ! "$top/scripts/runs-i386.sh"; then
  run_x86="this kernel runs no i386 code"
elif [[ ! -x "$wine32" ]]; then
  run_x86="wine32 is not installed (scripts/setup.sh test installs it)"
fi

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

# --- under Wine --------------------------------------------------------------------------------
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

"$wine64" wineboot --init >/dev/null 2>&1
# No display here: windows (the control's, its property page) go to Wine's null driver, which
# the prefix's desktop process takes up once the server has restarted.
"$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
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
# The ports in Wine's own table too, so that its mount manager names them as the system's serial
# ports (what the tool's "ports" lists) when the server restarts.
for com in com5 com6; do
  "$wine64" reg add 'HKLM\Software\Wine\Ports' /v "${com^^}" \
    /d "$(readlink "$WINEPREFIX/dosdevices/$com")" /f >/dev/null 2>&1
done
wineserver -k 2>/dev/null || true
# A server of our own with its output dropped: a killed server lists its objects on stderr.
wineserver >/dev/null 2>&1

check() {
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "[  OK  ] $what"; else echo "[ FAIL ] $what"; status=1; fi
}
absent() { ! "$@"; }

# The module of one architecture: arch (x64 or x86), its build folder, its loader and the
# folder of its system programs.
module_stage() {
  local arch=$1 build=$2 loader=$3 system=$4
  local host="$build/src/host"
  local stage_started=$SECONDS
  echo "--- $arch module under Wine"
  # Every export of the header through the import library, resolved by the loader.
  if (cd "$work" && "$loader" "$host/mireq_import_check.exe"); then
    echo "[  OK  ] $arch: import library binds every export of the header"
  else
    echo "[ FAIL ] $arch: import library binds every export of the header"
    status=1
  fi
  (cd "$work" && MIREQ_WINE_COM=5 MIREQ_WINE_ID_COM=6 \
     "$loader" "$host/mireq_wine_test.exe" ${MIREQ_WINE_FILTER:-}) || status=1
  # A WltRS.dll planted in the current folder must not be loaded when the module's own folder
  # has none: the module alone in one folder, the planted decoder in the folder it runs in.
  local alone="$WINEPREFIX/alone-$arch" planted="$WINEPREFIX/planted-$arch"
  mkdir -p "$alone" "$planted"
  cp "$host/Mireq_GetCardInfo.dll" "$host/mireq_wine_test.exe" "$alone/"
  cp "$host/WltRS.dll" "$planted/"
  (cd "$planted" && MIREQ_WINE_PLANTED=1 MIREQ_WINE_ID_COM=6 \
     "$loader" "$alone/mireq_wine_test.exe" PlantedDecoder) || status=1

  # The COM server: registration, the control from VBScript, unregistration.
  local dll regsvr32="C:\\windows\\$system\\regsvr32.exe" cscript="C:\\windows\\$system\\cscript.exe"
  dll=$(winepath -w "$host/Mireq_GetCardInfo.dll")
  local clsid='HKCR\CLSID\{2107BAAF-3F79-4F87-8746-11F493236D00}'
  # The registry as a program of this architecture sees it (x86: the 32-bit view).
  reg() { "$loader" reg query "$@"; }
  registered_entries() {
    check "$arch: control class in process, apartment" reg "$clsid\InprocServer32" /v ThreadingModel
    check "$arch: ProgID" reg 'HKCR\Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1\CLSID'
    check "$arch: control's type library" reg "$clsid\TypeLib"
    check "$arch: type library" reg 'HKCR\TypeLib\{71C3725A-FE7C-4EEC-A538-989E9B1620B5}\1.0'
    check "$arch: property page class" reg 'HKCR\CLSID\{434BACAD-ECF4-4045-942E-8E1AFE373548}'
    check "$arch: implemented: safe for scripting" \
      reg "$clsid\Implemented Categories\{7DD95801-9882-11CF-9FA9-00AA006C42C4}"
    check "$arch: implemented: safe for initialising" \
      reg "$clsid\Implemented Categories\{7DD95802-9882-11CF-9FA9-00AA006C42C4}"
  }
  described() { reg "HKCR\\Component Categories\\$1" /v 409 | tr -d '\r' | grep -qF "$2"; }
  categories() {
    check "$arch: category safe for scripting, described" \
      described '{7DD95801-9882-11CF-9FA9-00AA006C42C4}' 'Controls that are safely scriptable'
    check "$arch: category safe for initialising, described" described \
      '{7DD95802-9882-11CF-9FA9-00AA006C42C4}' 'Controls safely initializable from persistent data'
  }
  check "$arch: regsvr32 registers" "$loader" "$regsvr32" /s "$dll"
  registered_entries
  categories
  check "$arch: registering twice" "$loader" "$regsvr32" /s "$dll"
  registered_entries
  cp "$top/tests/wine/control_test.vbs" "$work/"
  # c_IDCardReadInfo on a COM port reads through the ID-reader library stand-in, which serves
  # the card named here, by a Windows path (its photo is found beside it).
  local card_path
  card_path="Z:$(tr / '\\' <<<"$top/sim/cards/resident_id.card")"
  (cd "$work" && MIREQ_SDTAPI_CARD="$card_path" \
     "$loader" "$cscript" //nologo control_test.vbs 5 6 "$MIREQ_WINE_SHARE") >"$work/vbs.out" 2>&1 ||
    status=1
  tr -d '\r' <"$work/vbs.out" | sed -n "s/^\(\[[^]]*\]\) /\1 $arch: /p"
  if ! grep -q '^\[ DONE \]' "$work/vbs.out"; then
    echo "[ FAIL ] $arch: control_test.vbs stopped on an error:"
    cat "$work/vbs.out"
    status=1
  fi
  check "$arch: regsvr32 /u unregisters" "$loader" "$regsvr32" /u /s "$dll"
  check "$arch: control class gone" absent reg "$clsid"
  check "$arch: ProgID gone" absent reg 'HKCR\Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1'
  check "$arch: type library gone" absent reg 'HKCR\TypeLib\{71C3725A-FE7C-4EEC-A538-989E9B1620B5}\1.0'
  categories
  echo "--- $arch module: $((SECONDS - stage_started)) s"
}

module_stage x64 "$win64" "$wine64" system32

# mireq.exe, the tool for Windows (x64), against the same simulators: each command's exit status
# and a piece of what it prints.
tool_stage() {
  local tool="$win64/src/host/mireq.exe" stage_started=$SECONDS
  echo "--- mireq.exe under Wine"
  tool_prints() {
    local what=$1 expected=$2
    shift 2
    local out
    if out=$(cd "$work" && "$wine64" "$tool" "$@" 2>&1) && grep -qF -- "$expected" <<<"$out"; then
      echo "[  OK  ] mireq.exe $what"
    else
      echo "[ FAIL ] mireq.exe $what: mireq $*"
      sed 's/^/    /' <<<"$out"
      status=1
    fi
  }
  tool_prints "version" "V1.0.1 Build 171227" version
  tool_prints "ports lists the COM ports" '"COM6"' --json ports
  tool_prints "version with the reader's firmware" "firmware" --port 5 version
  tool_prints "ID card read with images" 'C:\tool\id\head.jpg' --port 6 -q id read --out 'C:\tool\id'
  check "mireq.exe wrote the head photo" test -s "$WINEPREFIX/drive_c/tool/id/head.jpg"
  tool_prints "ID card SAM" "05.01" --port 6 -q id sam
  tool_prints "bank card data" "e-cash balance" --port 5 -q pboc info
  tool_prints "stripe, card number masked" "622202******5678=***" --port 5 -q --timeout 3 mag read
  tool_prints "stripe in full" "=2512" --port 5 -q --timeout 3 mag read --full
  tool_prints "M1 request" "DEADBEEF" --port 5 -q m1 request
  tool_prints "ETC card number" "card number" --port 5 -q etc
  # The module's trace in a file named by a Windows path: the card number only masked there.
  local trace_file="$WINEPREFIX/drive_c/tool/trace.log"
  rm -f "$trace_file"
  MIREQ_DEBUG='C:\tool\trace.log' tool_prints "ETC card number, traced" "card number" --port 5 -q etc
  check "mireq.exe trace shows the card number masked" \
    grep -qF "card number 440123**********EF10" "$trace_file"
  check "mireq.exe trace leaves the card number out" \
    absent grep -qF "3A 3B 3C 3D 3E 3F 31 30" "$trace_file"
  MIREQ_DEBUG=yes tool_prints "MIREQ_DEBUG=yes turns the trace off and says so" \
    "MIREQ_DEBUG=yes is not" --port 5 -q version
  echo "--- mireq.exe: $((SECONDS - stage_started)) s"
}
tool_stage

# mireq-bridge.exe (x64): its Windows pieces, then the program as a user starts it, reached from
# the Linux side by the bridge's program tests and by the browser test, each with a simulator of
# its own on a COM port.
bridge_stage() {
  local bridge="$win64/src/host/mireq-bridge.exe" stage_started=$SECONDS
  if [[ ! -f "$bridge" ]]; then
    echo "[ SKIP ] mireq-bridge.exe: not built"
    return
  fi
  echo "--- mireq-bridge.exe under Wine"
  check "mireq-bridge.exe needs nothing but system DLLs" \
    absent grep -qiE 'DLL Name: (libgcc|libstdc|libwinpthread|libboost)' <(objdump -p "$bridge")
  (cd "$work" && "$wine64" "$win64/src/host/bridge_wine_test.exe" ${MIREQ_WINE_FILTER:-}) ||
    status=1
  local tests="$linux/tests/test_bridge"
  if (cd "$work" && MIREQ_BRIDGE_LOADER="$wine64" MIREQ_BRIDGE_PROGRAM="$bridge" \
        MIREQ_BRIDGE_COM_LINK="$WINEPREFIX/dosdevices/com7" \
        "$tests" --gtest_filter='BridgeProgramTest.*' >"$work/bridge.out" 2>&1); then
    echo "[  OK  ] mireq-bridge.exe: the bridge's program tests" \
         "($(grep -c '^\[       OK' "$work/bridge.out") cases)"
  else
    echo "[ FAIL ] mireq-bridge.exe: the bridge's program tests:"
    sed 's/^/    /' "$work/bridge.out"
    status=1
  fi
  local browser_status=0
  node "$top/web/test/browser_test.mjs" --sim "$sim" --bridge "$bridge" --loader "$wine64" \
    --com-link "$WINEPREFIX/dosdevices/com8" --out "$work/web" >"$work/browser.out" 2>&1 ||
    browser_status=$?
  case $browser_status in
    0) echo "[  OK  ] mireq-bridge.exe: the browser test" ;;
    77) echo "[ SKIP ] mireq-bridge.exe: the browser test: $(head -1 "$work/browser.out")" ;;
    *) echo "[ FAIL ] mireq-bridge.exe: the browser test:"
       sed 's/^/    /' "$work/browser.out"
       status=1 ;;
  esac
  echo "--- mireq-bridge.exe: $((SECONDS - stage_started)) s"
}
bridge_stage
if [[ "$run_x86" == yes ]]; then
  module_stage x86 "$win86" "$wine32" syswow64
else
  echo "[ SKIP ] x86 module under Wine: $run_x86"
fi

# The installer (scripts/build-msi.sh): installed by the 64-bit msiexec, both controls created
# from their installed places by 32- and 64-bit scripts without regsvr32, then removed with
# nothing left in either registry view or on disk.
msi_stage() {
  local msi="$top/build/msi/Mireq.msi" stage_started=$SECONDS
  if [[ ! -f "$msi" ]]; then
    echo "[ SKIP ] MSI: $msi is not built (scripts/build-msi.sh)"
    return
  fi
  echo "--- MSI under Wine"
  local view package pf64="$WINEPREFIX/drive_c/Program Files/Mireq"
  local pf32="$WINEPREFIX/drive_c/Program Files (x86)/Mireq"
  local control='HKCR\CLSID\{2107BAAF-3F79-4F87-8746-11F493236D00}'
  package=$(winepath -w "$msi")
  # Either registry view: the 64-bit one, and the 32-bit one as 32-bit programs see it (through
  # the 32-bit reg where it runs: /reg:32 of the 64-bit one misses the keys both views share).
  in_view() {
    local view=$1
    shift
    if [[ "$view" == 32 && "$run_x86" == yes ]]; then
      "$wine32" reg query "$@"
    else
      "$wine64" reg query "$@" "/reg:$view"
    fi
  }
  path_is() { in_view "$1" "$control\InprocServer32" /ve | tr -d '\r' | grep -qF "$2"; }
  # The installed bridge as a logon starts it: the command of the machine's Run key, with an
  # origin added to its origins.txt as an administrator would; it must answer that origin (a
  # preflight) and refuse another.
  bridge_at_logon() {
    local run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run' command logon origin session
    check "MSI: the bridge in Program Files\\Mireq with its origins file" \
      test -f "$pf64/mireq-bridge.exe" -a -f "$pf64/origins.txt"
    command=$(in_view 64 "$run_key" /v mireq-bridge | tr -d '\r' |
              sed -n 's/^ *mireq-bridge *REG_SZ *//p')
    check "MSI: the bridge starts at logon" grep -qF 'mireq-bridge.exe" --no-prompt' <<<"$command"
    origin=https://counter.example.bank
    echo "$origin" >>"$pf64/origins.txt"
    logon="$work/logon.bat"
    printf '@%s\r\n' "$command" >"$logon"
    (cd "$work" && "$wine64" cmd /c "$(winepath -w "$logon")" >"$work/logon.out" 2>&1) &
    session=$!
    answering() {
      local answer
      for _ in $(seq 100); do
        answer=$(curl -s -o /dev/null -w '%{http_code}' -X OPTIONS -H "Origin: $1" \
                   -H 'Access-Control-Request-Method: POST' http://127.0.0.1:47130/call) &&
          [[ "$answer" != 000 ]] && break
        sleep 0.1
      done
      [[ "$answer" == "$2" ]]
    }
    check "MSI: the installed bridge answers its origin" answering "$origin" 204
    check "MSI: the installed bridge refuses another origin" answering https://other.example 403
    # Logging off: the bridge ends with the session.
    wineserver -k 2>/dev/null || true
    wait "$session" || true
    wineserver >/dev/null 2>&1
  }
  check "MSI: msiexec installs" "$wine64" msiexec /i "$package" /qn \
    ALLOWEDSITES=https://counter.example.bank
  # The control's site lock reads the sites of ALLOWEDSITES in either view.
  sites_in() {
    in_view "$1" 'HKLM\Software\Mireq' /v AllowedSites | tr -d '\r' |
      grep -qF 'https://counter.example.bank'
  }
  for view in 64 32; do
    check "MSI: the control's allowed sites in the $view-bit view" sites_in "$view"
  done
  check "MSI: x64 module, tool in Program Files\\Mireq" \
    test -f "$pf64/Mireq_GetCardInfo.dll" -a -f "$pf64/mireq.exe"
  check "MSI: x86 module in Program Files (x86)\\Mireq" test -f "$pf32/Mireq_GetCardInfo.dll"
  bridge_at_logon
  check "MSI: stand-ins in samples, not beside the modules" \
    test -f "$pf64/samples/WltRS.dll" -a -f "$pf32/samples/sdtapi.dll" -a ! -e "$pf64/WltRS.dll"
  check "MSI: x64 control registered at its installed place" \
    path_is 64 'C:\Program Files\Mireq\Mireq_GetCardInfo.dll'
  check "MSI: x86 control registered at its installed place" \
    path_is 32 'C:\Program Files (x86)\Mireq\Mireq_GetCardInfo.dll'
  check "MSI: type library in the 64-bit view" \
    in_view 64 'HKCR\TypeLib\{71C3725A-FE7C-4EEC-A538-989E9B1620B5}\1.0\0\win64'
  check "MSI: type library in the 32-bit view" \
    in_view 32 'HKCR\TypeLib\{71C3725A-FE7C-4EEC-A538-989E9B1620B5}\1.0\0\win32'
  for view in 64 32; do
    check "MSI: ProgID in the $view-bit view" in_view "$view" 'HKCR\Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1\CLSID'
  done
  cp "$top/tests/wine/installed_control.vbs" "$work/"
  check "MSI: a 64-bit script creates the installed control" \
    bash -c "cd '$work' && '$wine64' 'C:\\windows\\system32\\cscript.exe' //nologo installed_control.vbs"
  if [[ "$run_x86" == yes ]]; then
    check "MSI: a 32-bit script creates the installed control" \
      bash -c "cd '$work' && '$wine32' 'C:\\windows\\syswow64\\cscript.exe' //nologo installed_control.vbs"
  fi
  check "MSI: msiexec removes" "$wine64" msiexec /x "$package" /qn
  local key
  for view in 64 32; do
    for key in "$control" 'HKCR\CLSID\{434BACAD-ECF4-4045-942E-8E1AFE373548}' \
               'HKCR\Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1' \
               'HKCR\TypeLib\{71C3725A-FE7C-4EEC-A538-989E9B1620B5}' \
               'HKCR\Interface\{9DBCB113-E573-43F3-8803-ABA3999F4051}'; do
      check "MSI: removed from the $view-bit view: $key" absent in_view "$view" "$key"
    done
  done
  for view in 64 32; do
    check "MSI: allowed sites removed from the $view-bit view" absent sites_in "$view"
  done
  check "MSI: no files left" test ! -e "$pf64" -a ! -e "$pf32"
  echo "--- MSI: $((SECONDS - stage_started)) s"
}
msi_stage

# MIREQ_WINE_OUT=<folder> keeps the card images the test drew, for a look.
if [[ -n "${MIREQ_WINE_OUT:-}" ]]; then
  mkdir -p "$MIREQ_WINE_OUT"
  cp -r "$work/out/." "$MIREQ_WINE_OUT/"
fi
echo "--- Windows stage: $((SECONDS - started)) s"
exit $status
