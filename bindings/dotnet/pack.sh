#!/usr/bin/env bash
# Builds the NuGet package Mireq.1.0.1.nupkg into OUT_DIR: the assembly under
# lib/netstandard2.0/ and the native library of each platform under runtimes/RID/native/.
#   bindings/dotnet/pack.sh OUT_DIR [RID=LIBRARY ...]
# Without RID=LIBRARY arguments it takes the three builds of this tree (scripts/build.sh
# release, scripts/build-windows.sh): linux-x64, win-x64 and win-x86, and fails when one is
# missing. Needs mono-mcs and python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
out=${1:?usage: pack.sh OUT_DIR [RID=LIBRARY ...]}
shift
version=1.0.1
natives=("$@")
if ((${#natives[@]} == 0)); then
  natives=("linux-x64=$top/build/release/src/host/libMireq_GetCardInfo.so.1"
           "win-x64=$top/build/win-x64/src/host/Mireq_GetCardInfo.dll"
           "win-x86=$top/build/win-x86/src/host/Mireq_GetCardInfo.dll")
fi

stage="$out/nupkg-stage"
rm -rf "$stage"
mkdir -p "$stage/lib/netstandard2.0" "$stage/_rels"
"$here/build.sh" "$stage/lib/netstandard2.0" >/dev/null
for item in "${natives[@]}"; do
  rid=${item%%=*} library=${item#*=}
  [[ -f "$library" ]] || { echo "pack: $rid: $library is missing (build it first)" >&2; exit 1; }
  # The names .NET looks for when the assembly imports "Mireq_GetCardInfo".
  case "$rid" in
    win-*) name=Mireq_GetCardInfo.dll ;;
    linux-*) name=libMireq_GetCardInfo.so ;;
    *) echo "pack: unknown runtime $rid (win-x86, win-x64, linux-x64)" >&2; exit 2 ;;
  esac
  mkdir -p "$stage/runtimes/$rid/native"
  cp -L "$library" "$stage/runtimes/$rid/native/$name"
done

cat > "$stage/Mireq.nuspec" <<NUSPEC
<?xml version="1.0" encoding="utf-8"?>
<package xmlns="http://schemas.microsoft.com/packaging/2013/05/nuspec.xsd">
  <metadata>
    <id>Mireq</id>
    <version>$version</version>
    <authors>mireq</authors>
    <description>The multi-function card reader's module (Mireq_GetCardInfo) from .NET: every export under its own name, outputs returned, GBK texts as strings, failures as MireqException.</description>
    <dependencies>
      <group targetFramework=".NETStandard2.0">
        <dependency id="System.Text.Encoding.CodePages" version="4.5.0" />
      </group>
    </dependencies>
  </metadata>
</package>
NUSPEC
cat > "$stage/[Content_Types].xml" <<'TYPES'
<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml" />
  <Default Extension="nuspec" ContentType="application/octet" />
  <Default Extension="dll" ContentType="application/octet" />
  <Default Extension="so" ContentType="application/octet" />
  <Default Extension="config" ContentType="application/octet" />
</Types>
TYPES
cat > "$stage/_rels/.rels" <<'RELS'
<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
  <Relationship Type="http://schemas.microsoft.com/packaging/2010/07/manifest" Target="/Mireq.nuspec" Id="R0" />
</Relationships>
RELS

package="$out/Mireq.$version.nupkg"
rm -f "$package"
(cd "$stage" && python3 - "$package" <<'ZIP'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for folder, _, files in sorted(os.walk(".")):
        for name in sorted(files):
            path = os.path.join(folder, name)[2:]
            z.write(path, path)
ZIP
)
rm -rf "$stage"
echo "$package"
