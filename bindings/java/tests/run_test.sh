#!/usr/bin/env bash
# Builds the jar, compiles the scenario against it and runs it with OpenJDK 17 against the
# simulator: run_test.sh SIM LIBRARY HEADER WORK_DIR. Exits 77 when the JDK or JNA is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sim=$1 library=$2 header=$3 work=$4
jna=/usr/share/java/jna.jar
jdk=/usr/lib/jvm/java-17-openjdk-amd64/bin
[[ -x "$jdk/javac" ]] || jdk=$(dirname "$(command -v javac || echo /none/javac)")
if [[ ! -x "$jdk/javac" || ! -f "$jna" ]]; then
  echo "java binding test skipped: openjdk-17-jdk-headless or libjna-java is not installed" \
    "(scripts/setup.sh installs them)"
  exit 77
fi
export PATH="$jdk:$PATH"
rm -rf "$work"
mkdir -p "$work/test-classes" "$work/run"
"$here/../build.sh" "$work" >/dev/null
javac --release 11 -Xlint:all -Werror -encoding UTF-8 -cp "$work/mireq.jar:$jna" \
  -d "$work/test-classes" "$here/ScenarioTest.java"
cd "$work/run"
MIREQ_SIM=$sim MIREQ_LIBRARY=$library MIREQ_HEADER=$header \
  exec java -cp "$work/mireq.jar:$jna:$work/test-classes" ScenarioTest
