// An ID card read over a pty against the simulated reader, from call to return, next to the
// time the simulator takes to deliver the same reply to a bare client on the same line. The
// difference is the host's own share of a read (target: under 1% of a 1 s card read, 10 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "idcard/id_module.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"
#include "sim/pty_server.h"
#include "sim/simulator.h"
#include "support/line_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kComPort = 7;

double Microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

// The simulator with a resident card on a pty that the module reaches as COM7.
struct Bench {
  Bench() : server(simulator) {
    mireq::sim::VirtualIdCard card;
    std::string error;
    if (!mireq::sim::LoadIdCard(mireq::sim::IdCardFixtureDir() + "/resident_id.card", card,
                                error)) {
      std::abort();
    }
    simulator.WithReader([&](mireq::sim::Reader& r) { r.state().id.card = card; });
    ::setenv("MIREQ_COM7", server.path().c_str(), 1);
    mireq::session::ResetReaderContext();
  }
  ~Bench() { mireq::session::ResetReaderContext(); }

  mireq::sim::Simulator simulator;
  mireq::sim::PtyServer server;
};

// Host share of IDCardReadInfo_TK without image files: attempts, receive, parse, decode, fill.
void BM_IdCardReadHostShare(benchmark::State& state) {
  Bench bench;
  if (Dev_Connect(kComPort, '0', 9600) != 0) {
    state.SkipWithError("Dev_Connect failed");
    return;
  }
  auto record = std::make_unique<MireqIdCardRecord>();
  mireq::testing::LineClient bare(bench.server.path(), 9600);
  const auto command = mireq::idcard::ReadCardFrame(false);
  const std::size_t reply_size = mireq::idcard::kCardReplyMinimum + 2;  // STX and ETX
  double read_us = 0, delivery_us = 0;
  for (auto _ : state) {
    std::memset(record.get(), 0, sizeof *record);
    const auto t0 = Clock::now();
    const int r = IDCardReadInfo_TK(record.get(), 0, 0, 0, 1, 1);
    const auto t1 = Clock::now();
    if (r != 0) {
      state.SkipWithError("read failed");
      return;
    }
    // The same command and reply with nobody but the line and the simulator in between.
    const auto t2 = Clock::now();
    bare.Write(command);
    const auto got = bare.Read(reply_size);
    const auto t3 = Clock::now();
    if (got.size() != reply_size) {
      state.SkipWithError("bare read incomplete");
      return;
    }
    read_us += Microseconds(t1 - t0);
    delivery_us += Microseconds(t3 - t2);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["read_us"] = read_us / n;
  state.counters["delivery_us"] = delivery_us / n;
  state.counters["host_us"] = (read_us - delivery_us) / n;
  // Share of a 1 s card read, in percent.
  state.counters["host_pct_of_1s"] = (read_us - delivery_us) / n / 1e6 * 100;
}
BENCHMARK(BM_IdCardReadHostShare)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
