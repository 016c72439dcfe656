// The control's dispatch table as a script host drives it: a name looked up, a property read,
// a method call that needs no reader, and the summary text mapping of c_GetIdCardInfo.
#include <benchmark/benchmark.h>

#include <string>

#include "host/control/dispatch_table.h"
#include "host/control/summary_text.h"

namespace {

using namespace mireq::control;

void BM_DispIdOfLastName(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DispIdOfName("id_serialnum"));
}
BENCHMARK(BM_DispIdOfLastName);

void BM_PropertyGet(benchmark::State& state) {
  CMireq_GetCardInfoCtrl control;
  Variant value;
  for (auto _ : state) {
    Invoke(control, 55, kPropertyGet, {}, &value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_PropertyGet);

void BM_MethodCall(benchmark::State& state) {
  CMireq_GetCardInfoCtrl control;
  const Variant arg = Variant::Text("ddd");
  Variant result;
  for (auto _ : state) {
    Invoke(control, 53, kMethod, std::span(&arg, 1), &result);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_MethodCall);

void BM_MapResidentSummary(benchmark::State& state) {
  const std::string text =
      "N|\xD5\xC5\xC8\xFD|\xC4\xD0|\xBA\xBA|19900105|ADDRESS OF THE HOLDER|110101199001051239|"
      "AUTHORITY|20150301|20350301|1|01||" +
      std::string(98000, 'A') + "|" + std::string(102400, 'B') + "|";
  for (auto _ : state) benchmark::DoNotOptimize(MapSummaryText(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MapResidentSummary);

}  // namespace
