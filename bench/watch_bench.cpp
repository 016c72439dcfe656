// mireq watch against the simulated reader: how long from a card placed or removed to the
// watcher's line (p50, p95; goal p95 <= 300 ms) over the serial pty and the HID socket, and the
// watcher's CPU while the reader idles (goal <= 1 %; 60 s, or MIREQ_WATCH_IDLE_S seconds).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/control_socket.h"
#include "sim/hid_socket_server.h"
#include "sim/pty_server.h"
#include "sim/simulator.h"
#include "support/child_program.h"

namespace {

using namespace mireq;
using Clock = std::chrono::steady_clock;

constexpr int kEvents = 40;

// The built tool's watch with its standard output on a pipe.
class Watcher {
 public:
  Watcher(int port, const std::string& com5, const std::string& hid)
      : program_(
            {MIREQ_BINARY_DIR "/tools/mireq", "--json", "--port", std::to_string(port), "watch"},
            mireq::testing::ChildOptions()
                .Env("MIREQ_COM5", com5)
                .Env("MIREQ_HID_SIM", hid)
                .EndSignal(SIGINT)) {}

  // The next line, or "" after 5 s.
  std::string Line() { return program_.Line(std::chrono::seconds(5)); }

  // CPU seconds the watcher has used (user and system), from /proc.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(program_.pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14 || i == 15) ticks += std::stod(field);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  bool started() const { return program_.started(); }

 private:
  mireq::testing::ChildProgram program_;
};

double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

void Latency(benchmark::State& state, bool hid) {
  for (auto _ : state) {
    sim::Simulator simulator;
    simulator.WithReader([](sim::Reader& reader) { reader.state().stripe.standing.reset(); });
    sim::PtyServer pty(simulator);
    const std::string socket = "/tmp/mireq-watch-bench-" + std::to_string(getpid()) + ".sock";
    std::unique_ptr<sim::HidSocketServer> hid_server;
    if (hid) hid_server = std::make_unique<sim::HidSocketServer>(simulator, socket);
    Watcher watcher(hid ? 2001 : 5, pty.path(), hid ? socket : std::string());
    if (!watcher.started() || watcher.Line().find("ready") == std::string::npos) {
      state.SkipWithError("the watcher did not start");
      return;
    }
    std::vector<double> ms;
    for (int i = 0; i < kEvents; ++i) {
      // Somewhere in the poll period, as a card comes when it comes.
      std::this_thread::sleep_for(std::chrono::milliseconds(37 + (i * 53) % 100));
      const auto placed = Clock::now();
      sim::ApplyControl(simulator, i % 2 == 0 ? "place id" : "remove id");
      if (watcher.Line().empty()) {
        state.SkipWithError("no event");
        return;
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - placed).count());
    }
    state.counters["p50_ms"] = Percentile(ms, 0.50);
    state.counters["p95_ms"] = Percentile(ms, 0.95);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  }
}

void BM_WatchLatency_Pty(benchmark::State& state) {
  Latency(state, false);
}
void BM_WatchLatency_HidSocket(benchmark::State& state) {
  Latency(state, true);
}
BENCHMARK(BM_WatchLatency_Pty)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WatchLatency_HidSocket)->Iterations(1)->Unit(benchmark::kMillisecond);

// The watcher's CPU share while nothing happens at the reader (over the pty at 9600 baud).
void BM_WatchIdleCpu(benchmark::State& state) {
  const char* given = std::getenv("MIREQ_WATCH_IDLE_S");
  const int seconds = given != nullptr && std::atoi(given) > 0 ? std::atoi(given) : 60;
  for (auto _ : state) {
    sim::Simulator simulator;
    simulator.WithReader([](sim::Reader& reader) { reader.state().stripe.standing.reset(); });
    sim::PtyServer pty(simulator);
    Watcher watcher(5, pty.path(), {});
    if (!watcher.started() || watcher.Line().find("ready") == std::string::npos) {
      state.SkipWithError("the watcher did not start");
      return;
    }
    const double before = watcher.CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cpu_percent"] = 100.0 * (watcher.CpuSeconds() - before) / wall;
    state.counters["seconds"] = wall;
  }
}
BENCHMARK(BM_WatchIdleCpu)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
