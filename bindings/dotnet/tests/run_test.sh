#!/usr/bin/env bash
# Builds the assembly, runs the scenario under Mono against the simulator, and builds the
# NuGet package with this build's Linux library (and the Windows DLLs when they are built):
#   run_test.sh SIM LIBRARY HEADER WORK_DIR. Exits 77 when Mono is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
sim=$1 library=$2 header=$3 work=$4
if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
  echo "dotnet binding test skipped: mono-mcs or mono-runtime is not installed" \
    "(scripts/setup.sh installs them)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/run"
"$here/../build.sh" "$work" >/dev/null
mcs -warnaserror -out:"$work/ScenarioTest.exe" -r:"$work/Mireq.dll" -r:System.Core.dll \
  "$here/ScenarioTest.cs"
(cd "$work/run" && MIREQ_SIM=$sim MIREQ_LIBRARY=$library MIREQ_HEADER=$header \
  mono "$work/ScenarioTest.exe")

natives=("linux-x64=$library")
for rid in win-x64 win-x86; do
  dll="$top/build/$rid/src/host/Mireq_GetCardInfo.dll"
  [[ -f "$dll" ]] && natives+=("$rid=$dll")
done
package=$("$here/../pack.sh" "$work" "${natives[@]}")
python3 - "$package" "${natives[@]%%=*}" <<'PY'
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
wanted = {"Mireq.nuspec", "[Content_Types].xml", "_rels/.rels", "lib/netstandard2.0/Mireq.dll"}
for rid in sys.argv[2:]:
    wanted.add("runtimes/%s/native/%s" % (rid, "libMireq_GetCardInfo.so" if rid.startswith("linux")
                                            else "Mireq_GetCardInfo.dll"))
if wanted - names:
    sys.exit("the package lacks %s; it has %s" % (sorted(wanted - names), sorted(names)))
PY
# The entry points the bindings call on Windows (plain, or decorated for six) are the DLLs'.
for rid in win-x64 win-x86; do
  dll="$top/build/$rid/src/host/Mireq_GetCardInfo.dll"
  [[ -f "$dll" ]] && command -v x86_64-w64-mingw32-objdump >/dev/null || continue
  x86_64-w64-mingw32-objdump -p "$dll" | python3 -c '
import json, re, sys
exported = set(re.findall(r"^\t\[ *\d+\] (\S+)$", sys.stdin.read(), re.M))
table = json.load(open(sys.argv[1]))
missing = [e["windows_name"] for e in table["exports"] if e["windows_name"] not in exported]
if missing:
    sys.exit("%s does not export %s" % (sys.argv[2], missing))
' "$top/bindings/exports.json" "$dll"
  echo "$rid: every entry point the bindings call is exported"
done
echo "package $(basename "$package") with ${natives[*]%%=*}"
