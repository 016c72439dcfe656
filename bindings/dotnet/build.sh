#!/usr/bin/env bash
# Builds Mireq.dll (the API of .NET Standard 2.0, C#) into OUT_DIR with Mono's compiler:
#   bindings/dotnet/build.sh OUT_DIR      (Debian: mono-mcs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build.sh OUT_DIR}
mkdir -p "$out"
mcs -target:library -warnaserror -warn:4 -optimize+ -out:"$out/Mireq.dll" -r:System.Core.dll \
  "$here"/src/*.cs
cp "$here/src/Mireq.dll.config" "$out/"
echo "$out/Mireq.dll"
