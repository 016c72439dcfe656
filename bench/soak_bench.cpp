// A long day at the counter: read cycles (Dev_GetFirmVer, ICCardPowerOn, ICCardReadInfo,
// ICCardPowerOff) over the serial pty and the HID socket, from one thread and from four; the
// same cycle over a real pcscd; calls through the bridge over one WebSocket; and the reader
// pulled and plugged back. Memory, open files and threads are read after a warm-up and at the
// end: their growth is reported as counters and should stay at zero.
//
// MIREQ_SOAK_CYCLES sets the serial and HID cycle count (default 100000); the PC/SC and bridge
// runs take a tenth of it, the pull-and-plug runs a hundredth.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "bridge_rig.h"
#include "pboc/application.h"
#include "platform/clock.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/hid_socket_server.h"
#include "sim/ic_slots.h"
#include "sim/pboc_card.h"
#include "sim/pty_server.h"
#include "sim/simulator.h"
#include "sim/vpcd_card.h"
#include "support/pcsc_daemon.h"

namespace {

using namespace mireq;
using SteadyClock = std::chrono::steady_clock;

const std::string kScratch =
    std::filesystem::temp_directory_path().string() + "/mireq-soak-" + std::to_string(::getpid());
const std::string kPtyLink = kScratch + ".com3";
const std::string kSocket = kScratch + ".sock";

// The module reads MIREQ_HID_SIM once per process: set before anything runs.
const bool kEnvironment = [] {
  ::setenv("MIREQ_COM3", kPtyLink.c_str(), 1);
  ::setenv("MIREQ_HID_SIM", kSocket.c_str(), 1);
  return true;
}();

long Cycles() {
  const char* text = std::getenv("MIREQ_SOAK_CYCLES");
  const long n = text != nullptr ? std::atol(text) : 0;
  return n > 0 ? n : 100000;
}

// What the process holds now.
struct Holdings {
  double rss_kib = 0;
  double fds = 0;
  double threads = 0;
};

Holdings Now() {
  // Heap pages already freed go back first, so what is counted is what is held.
  ::malloc_trim(0);
  Holdings h;
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  h.rss_kib = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++h.fds;
  }
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) h.threads = std::stod(line.substr(8));
  }
  return h;
}

void ReportGrowth(benchmark::State& state, const Holdings& before, const Holdings& after) {
  state.counters["rss_growth_kib"] = after.rss_kib - before.rss_kib;
  state.counters["fd_growth"] = after.fds - before.fds;
  state.counters["thread_growth"] = after.threads - before.threads;
  state.counters["rss_kib"] = after.rss_kib;
}

bool ReadCycle() {
  std::array<unsigned char, 256> version{};
  int version_length = 0;
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  static thread_local std::vector<char> info(MIREQ_CARD_INFO_SIZE);
  int info_length = 0;
  const bool firmware = Dev_GetFirmVer(version.data(), &version_length) == 0;
  const bool powered = ICCardPowerOn(0, 2, atr.data(), &atr_length) == 0;
  const bool read = ICCardReadInfo(0, 5, "AEGU", info.data(), &info_length) == 0;
  const bool off = ICCardPowerOff() == 0;
  return firmware && powered && read && off;
}

enum class Link { kSerial, kHid };

// The simulator on the pty (behind the COM3 link) or on the HID socket, a PBOC card in the
// contact slot, and the module connected to it.
struct Reader {
  explicit Reader(Link route) : route(route) {
    session::ResetReaderContext();
    session::ResetCardSlots();
    pboc::ProcessPbocState() = pboc::PbocState{};
    simulator.WithReader(
        [&](sim::Reader& r) { r.state().ic.contact.Insert(std::make_shared<sim::PbocCard>()); });
    Plug();
    connected = Dev_Connect(route == Link::kSerial ? 3 : 2001, '0', 9600) == 0;
  }
  ~Reader() {
    session::ResetCardSlots();
    session::ResetReaderContext();
    Pull();
  }
  void Pull() {
    pty.reset();
    hid.reset();
  }
  void Plug() {
    if (route == Link::kSerial) {
      pty = std::make_unique<sim::PtyServer>(simulator, sim::PtyServer::Options{kPtyLink});
    } else {
      hid = std::make_unique<sim::HidSocketServer>(simulator, kSocket);
    }
  }
  // The recording grows with every frame; a long run keeps it from being the memory measured.
  void Forget() { simulator.ClearRecording(); }

  Link route;
  sim::Simulator simulator;
  std::unique_ptr<sim::PtyServer> pty;
  std::unique_ptr<sim::HidSocketServer> hid;
  bool connected = false;
};

// Cycles split over state.range(0) threads. Calls run one at a time; a thread's cycle is not
// one unit, so another thread's power-off can come between this thread's power-on and read:
// such cycles are counted apart.
void Soak(benchmark::State& state, Link route) {
  const long cycles = Cycles();
  const int threads = static_cast<int>(state.range(0));
  Reader reader(route);
  if (!reader.connected) {
    state.SkipWithError("no reader");
    return;
  }
  for (int i = 0; i < 200; ++i) ReadCycle();  // warm-up
  reader.Forget();
  const Holdings before = Now();
  std::atomic<long> failed{0};
  std::atomic<long> done{0};
  double seconds = 0;
  for (auto _ : state) {
    const SteadyClock::time_point start = SteadyClock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        const long mine = cycles / threads + (t < cycles % threads ? 1 : 0);
        for (long i = 0; i < mine; ++i) {
          if (!ReadCycle()) ++failed;
          if (++done % 100 == 0) reader.Forget();
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  reader.Forget();
  ReportGrowth(state, before, Now());
  state.counters["cycles"] = static_cast<double>(cycles);
  state.counters["cycles_per_s"] = static_cast<double>(cycles) / seconds;
  state.counters["failed_cycles"] = static_cast<double>(failed.load());
}

void BM_SoakSerial(benchmark::State& state) {
  Soak(state, Link::kSerial);
}
void BM_SoakHid(benchmark::State& state) {
  Soak(state, Link::kHid);
}
BENCHMARK(BM_SoakSerial)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_SoakHid)->Arg(1)->Arg(4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// From the reader plugged back to the next call's return (the link opened again and one
// exchange), the reader having been pulled without a call in between.
void PullToNextSuccess(benchmark::State& state, Link route) {
  Reader reader(route);
  if (!reader.connected) {
    state.SkipWithError("no reader");
    return;
  }
  std::array<unsigned char, 256> version{};
  int length = 0;
  long failed = 0;
  for (auto _ : state) {
    reader.Pull();
    reader.Plug();
    const SteadyClock::time_point plugged = SteadyClock::now();
    if (Dev_GetFirmVer(version.data(), &length) != 0) ++failed;
    state.SetIterationTime(std::chrono::duration<double>(SteadyClock::now() - plugged).count());
    reader.Forget();
  }
  state.counters["failed"] = static_cast<double>(failed);
}

void BM_PullToNextSuccessSerial(benchmark::State& state) {
  PullToNextSuccess(state, Link::kSerial);
}
void BM_PullToNextSuccessHid(benchmark::State& state) {
  PullToNextSuccess(state, Link::kHid);
}
BENCHMARK(BM_PullToNextSuccessSerial)
    ->Iterations(std::max(1L, Cycles() / 100))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PullToNextSuccessHid)
    ->Iterations(std::max(1L, Cycles() / 100))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The same cycle over a real pcscd (root, pcscd and vsmartcard-vpcd; its own namespaces).
void BM_SoakPcsc(benchmark::State& state) {
  static testing::PcscDaemon daemon;
  static const std::string why = daemon.Start();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  session::ResetReaderContext();
  session::ResetCardSlots();
  testing::VpcdCardInReader in_reader(
      daemon, sim::MakeVpcdCpuCard(std::make_shared<sim::PbocCard>(), true));
  if (!in_reader.ready() || session::UsePcscSetting(testing::kVpcdReader0) != 0) {
    state.SkipWithError("the card is not in the reader");
    return;
  }
  // Over PC/SC the firmware query still goes to the reader's own route: leave it out.
  auto cycle = [] {
    std::array<unsigned char, 128> atr{};
    int atr_length = 0;
    static std::vector<char> info(MIREQ_CARD_INFO_SIZE);
    int info_length = 0;
    const bool powered = ICCardPowerOn(0, 2, atr.data(), &atr_length) == 0;
    const bool read = ICCardReadInfo(0, 5, "AEGU", info.data(), &info_length) == 0;
    return powered && read && ICCardPowerOff() == 0;
  };
  for (int i = 0; i < 100; ++i) cycle();
  const Holdings before = Now();
  const long cycles = std::max(1L, Cycles() / 10);
  long failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    const SteadyClock::time_point start = SteadyClock::now();
    for (long i = 0; i < cycles; ++i) failed += cycle() ? 0 : 1;
    seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  ReportGrowth(state, before, Now());
  state.counters["cycles"] = static_cast<double>(cycles);
  state.counters["cycles_per_s"] = static_cast<double>(cycles) / seconds;
  state.counters["failed_cycles"] = static_cast<double>(failed);
  session::ResetCardSlots();
  session::ResetReaderContext();
}
BENCHMARK(BM_SoakPcsc)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Calls through the bridge over one WebSocket: a card power-on on the simulated reader behind
// the virtual HID device.
void BM_SoakBridgeWebSocket(benchmark::State& state) {
  session::ResetCardSlots();
  bench::BridgeRig rig(
      [](sim::Reader& r) { r.state().ic.contact.Insert(std::make_shared<sim::PbocCard>()); },
      std::filesystem::temp_directory_path());
  const bridge::Json call = {{"id", 1}, {"method", "c_ICCardPowerOn"}, {"params", {0, 5}}};
  for (int i = 0; i < 100; ++i) rig.Exchange(call);
  rig.simulator.ClearRecording();
  rig.hid->ClearOutputReports();
  const Holdings before = Now();
  const long calls = std::max(1L, Cycles() / 10);
  long failed = 0;
  double seconds = 0;
  for (auto _ : state) {
    const SteadyClock::time_point start = SteadyClock::now();
    for (long i = 0; i < calls; ++i) {
      if (rig.Exchange(call).value("result", -1) != 0) ++failed;
      if (i % 1000 == 999) {
        rig.simulator.ClearRecording();
        rig.hid->ClearOutputReports();
      }
    }
    seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    state.SetIterationTime(seconds);
  }
  rig.simulator.ClearRecording();
  rig.hid->ClearOutputReports();
  ReportGrowth(state, before, Now());
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["calls_per_s"] = static_cast<double>(calls) / seconds;
  state.counters["failed_calls"] = static_cast<double>(failed);
  session::ResetCardSlots();
}
BENCHMARK(BM_SoakBridgeWebSocket)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
