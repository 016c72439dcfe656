#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build/fuzz and runs each for a
# bounded time, starting from its checked-in corpus (fuzz/corpus/<name>/, left unchanged).
#   MIREQ_FUZZ_SECONDS    seconds per target (default 20); 0 builds only
#   MIREQ_FUZZ_MIN_RUNS   a target that ran fewer inputs in that time runs on until it has
#                         (default 100000), for at most MIREQ_FUZZ_EXTRA_SECONDS more (default
#                         three times MIREQ_FUZZ_SECONDS); one still short is named SLOW
#   MIREQ_FUZZ_JOBS       targets run at once (default: the number of cores)
# A finding fails the run with status 1: the failed check and the input (hex) are printed, and
# the input is kept in build/fuzz/findings/<name>/. Prints the runs, seconds and executions per
# second of each target and the total.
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
# The photo target writes and reads its work files for every input: on a disk under load that
# cost it two thirds of its runs, so its files go to memory where the machine has it.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
export MIREQ_FUZZ_MIN_RUNS=${MIREQ_FUZZ_MIN_RUNS:-100000}
export MIREQ_FUZZ_EXTRA_SECONDS=${MIREQ_FUZZ_EXTRA_SECONDS:-$((3 * seconds))}

# One libFuzzer run of a target: new inputs go to the work folder, the checked-in corpus is only
# read. Inputs are at most 4 KiB: a longer corpus input (a deep nesting finding) made every
# mutation that long and the target twenty times slower; the corpus replay in ctest still runs
# it whole. Prints the runs made; the status is libFuzzer's.
fuzz_once() {
  local program=$1 name=$2 log=$3
  shift 3
  "$program" "$@" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
      -artifact_prefix="$build/findings/$name/" "$build/work/$name" "$top/fuzz/corpus/$name" \
      >"$log" 2>&1
}
export -f fuzz_once

stat_of() { sed -n "s/^stat::$1: *//p" "$2" | tail -1; }
export -f stat_of

run_one() {
  local program=$1 seconds=$2 build=$3 top=$4
  local name=${program##*/fuzz_}
  local log="$build/work/$name.log"
  mkdir -p "$build/work/$name" "$build/findings/$name"
  local status=ok start=$SECONDS runs extra
  fuzz_once "$program" "$name" "$log" -max_total_time="$seconds" || status=FAILED
  runs=$(stat_of number_of_executed_units "$log")
  runs=${runs:-0}
  # A slow target runs on from where it stopped (its work folder) until it reaches the minimum.
  if [[ $status == ok && $runs -lt $MIREQ_FUZZ_MIN_RUNS && $MIREQ_FUZZ_EXTRA_SECONDS -gt 0 ]]; then
    fuzz_once "$program" "$name" "$log.more" -runs=$((MIREQ_FUZZ_MIN_RUNS - runs)) \
        -max_total_time="$MIREQ_FUZZ_EXTRA_SECONDS" || status=FAILED
    extra=$(stat_of number_of_executed_units "$log.more")
    runs=$((runs + ${extra:-0}))
    cat "$log.more" >>"$log"
  fi
  local took=$((SECONDS - start))
  [[ $status == ok && $runs -lt $MIREQ_FUZZ_MIN_RUNS ]] && status=SLOW
  printf '%-20s %-6s %12s runs %5s s %10s exec/s\n' "$name" "$status" "$runs" "$took" \
    "$((runs / (took > 0 ? took : 1)))"
}
export -f run_one
export build top

# What a failed target found, in the test command's output: the check or the sanitizer's
# report, and every input it kept, in hex, with the command that replays it.
report_finding() {
  local name=$1
  local log="$build/work/$name.log"
  echo "---- fuzz finding: $name"
  grep -m 20 -E 'check failed|ERROR: |runtime error|SUMMARY|==[0-9]+==|deadly signal|timeout|out-of-memory' \
    "$log" || tail -n 20 "$log"
  local input
  for input in "$build/findings/$name"/*; do
    [[ -f $input ]] || continue
    echo "input ${input##*/} ($(stat -c %s "$input") bytes):"
    od -An -v -tx1 "$input" | head -n 64
    echo "replay: $build/fuzz/fuzz_$name $input"
  done
}

start=$SECONDS
ls "$build"/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$build" "$top" \
  | tee "$build/work/summary"
total=$(awk '{s += $3} END {print s}' "$build/work/summary")
echo "fuzz: $total executions in all ($seconds s per target and up to $MIREQ_FUZZ_EXTRA_SECONDS s" \
  "more for one under $MIREQ_FUZZ_MIN_RUNS runs, $jobs at a time, $((SECONDS - start)) s)"
if grep -q FAILED "$build/work/summary"; then
  while read -r name status _; do
    [[ $status == FAILED ]] && report_finding "$name"
  done <"$build/work/summary"
  echo "fuzz: findings in $build/findings (logs in $build/work)" >&2
  exit 1
fi
# A slow machine is no finding: said, not failed.
if grep -q SLOW "$build/work/summary"; then
  echo "fuzz: a target stayed under $MIREQ_FUZZ_MIN_RUNS runs in its time (SLOW above)" >&2
fi
