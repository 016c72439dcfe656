#!/usr/bin/env bash
# The arm64 build's tests (scripts/build-arm64.sh) under qemu-user, but for those qemu cannot
# run, listed below with the reason and skipped on arm64 only.
#   tests/arm64/run.sh [BUILD] [CTEST ARGS...]   BUILD: build/arm64 by default
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$top/build/arm64}
shift || true

# name|reason, one test a line.
skipped=(
  "bindings.python|the amd64 Python interpreter cannot load an arm64 library into its process"
  "bindings.java|the amd64 Java VM cannot load an arm64 library into its process"
  "bindings.dotnet|the amd64 Mono runtime cannot load an arm64 library into its process"
  "web.browser|qemu-user resolves /proc/self/exe against the current folder: the bridge, started as ./mireq-bridge and moved into its state folder, loses its own path and prints a pairing command without it"
)

if [[ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]]; then
  echo "arm64 tests: arm64 programs run through the kernel's qemu-aarch64 handler (binfmt_misc)"
else
  echo "arm64 tests: no binfmt_misc handler for arm64: ctest starts each test program through" \
       "qemu-aarch64-static (CMAKE_CROSSCOMPILING_EMULATOR); programs they start need the handler"
fi
pattern=""
for entry in "${skipped[@]}"; do
  echo "arm64 tests: skipped ${entry%%|*}: ${entry#*|}"
  pattern+="${pattern:+|}^${entry%%|*}\$"
done
# Tests whose timing slips under qemu when many run at once (a stop signal sent just as the
# tool makes its work folder; the simulator's line speed checked as the call returns): they
# run after the others, one at a time.
alone="^Cli/IdReadStopTest\.|^PbocPty\."

# Two at a time for each processor: most of a test's time under qemu is waiting on its
# simulator and on read timeouts.
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) * 2))" -E "$pattern|$alone" "$@"
ctest --test-dir "$build" --output-on-failure -R "$alone" -E "$pattern" "$@"
