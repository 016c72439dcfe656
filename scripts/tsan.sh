#!/usr/bin/env bash
# ThreadSanitizer stage: only what calls the module from several threads is built with
# -fsanitize=thread (the module's layers, the simulator, the bridge and their two test
# programs, into build/tsan), then run: many threads on one reader over serial and HID, the
# reader pulled and plugged back, and the bridge's worker under WebSocket calls from several
# clients while the program calls the module too, and its card watcher between calls. Any
# report fails the stage.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="$top/build/tsan"

args=(-G Ninja -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREQ_WERROR=ON
      -DMIREQ_BUILD_TESTS=ON -DMIREQ_BUILD_BENCH=OFF -DMIREQ_BUILD_BRIDGE=ON
      "-DCMAKE_C_FLAGS=-fsanitize=thread"
      # Boost.Asio's fences, which TSan does not model, are a warning of gcc's own.
      "-DCMAKE_CXX_FLAGS=-fsanitize=thread -Wno-tsan"
      "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread" "-DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread")
command -v ccache >/dev/null && export CCACHE_BASEDIR="$top" &&
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake "${args[@]}" >/dev/null
cmake --build "$dir" --target test_threads test_bridge

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
tmp="$dir/tests/tmp"
mkdir -p "$tmp"
cd "$dir/tests"
TEST_TMPDIR="$tmp" ./test_threads
TEST_TMPDIR="$tmp" ./test_bridge --gtest_filter='BridgeTest.CallsOverSeveralWebSockets*:CardEventsTest.*'
