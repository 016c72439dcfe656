/*
 * Times FormatResult turning one fixed code, -202, into text in a stack buffer.
 */
#include <benchmark/benchmark.h>

#include "core/result_codes.h"

static void BM_FormatResult(benchmark::State& state) {
  char text[mireq::kResultTextSize];
  for (auto _ : state) {
    mireq::FormatResult(-202, text);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FormatResult);
