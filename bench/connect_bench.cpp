// One set-rate exchange through the module and the reader simulator on a pty, side by side with
// the bare cost of moving the same bytes over a pty: a peer that answers the 16-byte command
// with the 12-byte reply and does nothing else. The ratio is the simulator's and the module's
// overhead on top of the line itself (target: at most 1.2).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "session/reader_context.h"
#include "session/serial_connection.h"
#include "sim/pty_server.h"
#include "sim/simulator.h"
#include "support/line_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kCommand[] = {0x02, '0', '0', '0', '4', '3', '0', '0',
                                     '1',  '0', '0', '0', '0', '3', '1', 0x03};
constexpr std::uint8_t kReply[] = {0x02, '0', '0', '0', '2', '0', '0', '0', '0', '0', '0', 0x03};

// A pty whose master answers every complete command with the reply, nothing more.
class BareEcho {
 public:
  BareEcho() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    char name[128];
    ptsname_r(master_, name, sizeof name);
    path_ = name;
    thread_ = std::thread([this] { Run(); });
  }
  ~BareEcho() {
    stop_ = true;
    thread_.join();
    close(master_);
  }
  const std::string& path() const { return path_; }

 private:
  void Run() {
    std::size_t have = 0;
    std::uint8_t buffer[256];
    while (!stop_) {
      pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      have += static_cast<std::size_t>(n);
      while (have >= sizeof kCommand) {
        have -= sizeof kCommand;
        [[maybe_unused]] auto w = write(master_, kReply, sizeof kReply);
      }
    }
  }

  int master_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// The same bytes over the bare pty, from a client doing what the serial link does: write,
// drain, then wait for the reply.
void BareExchange(mireq::testing::LineClient& client) {
  client.Write(kCommand);
  const auto reply = client.Read(sizeof kReply);
  if (reply.size() != sizeof kReply) std::abort();
}

void ModuleExchange() {
  if (mireq::session::SetRateExchange(mireq::session::kSetRateCode9600, 9600,
                                      mireq::session::kConnectSetRateWaitMs) != 0) {
    std::abort();
  }
}

double Median(std::vector<double>& values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

void BM_SetRateExchangeVersusBarePty(benchmark::State& state) {
  mireq::sim::Simulator simulator(9600);
  mireq::sim::PtyServer server(simulator);
  setenv("MIREQ_COM3", server.path().c_str(), 1);
  mireq::session::ResetReaderContext();
  mireq::session::Context().port_number = 3;
  mireq::session::Context().baud = 9600;
  if (mireq::session::EnsureSerialOpen() != 0) std::abort();

  BareEcho echo;
  mireq::testing::LineClient client(echo.path(), 9600);

  std::vector<double> module_us;
  std::vector<double> bare_us;
  using us = std::chrono::duration<double, std::micro>;
  for (auto _ : state) {
    // Alternate, so both see the same machine load.
    const auto t0 = Clock::now();
    ModuleExchange();
    const auto t1 = Clock::now();
    BareExchange(client);
    const auto t2 = Clock::now();
    module_us.push_back(us(t1 - t0).count());
    bare_us.push_back(us(t2 - t1).count());
    simulator.ClearRecording();  // keep memory flat over many iterations
  }
  // Medians: a shared machine's scheduling hiccups land on either side at random.
  const double module_median = Median(module_us);
  const double bare_median = Median(bare_us);
  state.counters["module_us"] = module_median;
  state.counters["bare_pty_us"] = bare_median;
  state.counters["ratio"] = module_median / bare_median;
  mireq::session::ResetReaderContext();
}
BENCHMARK(BM_SetRateExchangeVersusBarePty)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
