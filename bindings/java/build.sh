#!/usr/bin/env bash
# Builds mireq.jar (Java 11 and later) into OUT_DIR with Debian's OpenJDK and JNA:
#   bindings/java/build.sh OUT_DIR      (needs openjdk-17-jdk-headless and libjna-java)
# The jar needs JNA on the class path at run time (/usr/share/java/jna.jar; elsewhere the
# artifact net.java.dev.jna:jna 5.x).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build.sh OUT_DIR}
jna=${MIREQ_JNA_JAR:-/usr/share/java/jna.jar}
rm -rf "$out/classes"
mkdir -p "$out/classes"
javac --release 11 -Xlint:all -Werror -encoding UTF-8 -cp "$jna" -d "$out/classes" \
  "$here"/src/mireq/*.java
printf 'Automatic-Module-Name: mireq\nImplementation-Title: mireq\nImplementation-Version: 1.0.1\n' \
  > "$out/manifest.txt"
jar --create --file "$out/mireq.jar" --manifest "$out/manifest.txt" -C "$out/classes" .
echo "$out/mireq.jar"
