#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build/fuzz and runs each for a
# bounded time, starting from its checked-in corpus (fuzz/corpus/<name>/, left unchanged).
#   MIREQ_FUZZ_SECONDS  seconds per target (default 20); 0 builds only
#   MIREQ_FUZZ_JOBS     targets run at once (default: the number of cores)
# A crash stops the run with status 1; its input is kept in build/fuzz/findings/<name>/.
# Prints executions per second of each target and the total.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${MIREQ_FUZZ_SECONDS:-20}
jobs=${MIREQ_FUZZ_JOBS:-$(nproc)}
build="$top/build/fuzz"

args=(-G Ninja -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREQ_FUZZ=ON -DMIREQ_WERROR=ON
      -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
command -v ccache >/dev/null && args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake "${args[@]}" >/dev/null
cmake --build "$build" --target fuzz_targets
[ "$seconds" -gt 0 ] || exit 0

rm -rf "$build/work" "$build/findings"
mkdir -p "$build/work" "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local program=$1 seconds=$2 build=$3 top=$4
  local name=${program##*/fuzz_}
  mkdir -p "$build/work/$name" "$build/findings/$name"
  # New inputs go to the work folder; the checked-in corpus is only read.
  if "$program" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$name/" "$build/work/$name" "$top/fuzz/corpus/$name" \
      >"$build/work/$name.log" 2>&1; then
    status=ok
  else
    status=FAILED
  fi
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/work/$name.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/work/$name.log" | tail -1)
  printf '%-20s %-6s %12s runs %10s exec/s\n' "$name" "$status" "${runs:-0}" "${rate:-0}"
}
export -f run_one

ls "$build"/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build" "$top" \
  | tee "$build/work/summary"
total=$(awk '{s += $3} END {print s}' "$build/work/summary")
echo "fuzz: $total executions in all ($seconds s per target, $jobs at a time)"
if grep -q FAILED "$build/work/summary"; then
  echo "fuzz: findings in $build/findings (logs in $build/work)" >&2
  exit 1
fi
