// HID link against the simulated reader: one firmware-version exchange over the virtual HID
// device beside the same exchange over a pty, and what an exchange costs in CPU while it waits
// for a reader that stays silent (it must block, not spin).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <string>

#include "link/hid_link.h"
#include "link/serial_link.h"
#include "platform/posix/hid_hosts.h"
#include "session/device_queries.h"
#include "sim/hid_socket_server.h"
#include "sim/pty_server.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace {

using namespace mireq;

const std::array<std::uint8_t, 8> kFirmwareQuery = {0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03};

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void BM_FirmwareVersion_VirtualHid(benchmark::State& state) {
  sim::Simulator simulator;
  sim::VirtualHid device(simulator, platform::SystemClock());
  link::HidLink hid(device);
  std::array<std::uint8_t, session::kFirmwareVersionSize> version{};
  std::int32_t length = 0;
  for (auto _ : state) {
    if (session::HidGetFirmwareVersion(hid, version, length) != MIREQ_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    simulator.ClearRecording();
  }
}
BENCHMARK(BM_FirmwareVersion_VirtualHid);

// The same over the simulator's HID socket: the transport a program using the library meets.
void BM_FirmwareVersion_HidSocket(benchmark::State& state) {
  sim::Simulator simulator;
  sim::HidSocketServer server(simulator,
                              "/tmp/mireq-hid-bench-" + std::to_string(::getpid()) + ".sock");
  auto host = platform::MakeSocketHidHost(server.path());
  link::HidLink hid(*host);
  std::array<std::uint8_t, session::kFirmwareVersionSize> version{};
  std::int32_t length = 0;
  for (auto _ : state) {
    if (session::HidGetFirmwareVersion(hid, version, length) != MIREQ_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    simulator.ClearRecording();
  }
}
BENCHMARK(BM_FirmwareVersion_HidSocket)->UseRealTime();

void BM_FirmwareVersion_Pty(benchmark::State& state) {
  sim::Simulator simulator(sim::kRate9600);
  sim::PtyServer server(simulator);
  link::SerialLink serial;
  if (serial.OpenPath(server.path(), 9600) != MIREQ_OK) {
    state.SkipWithError("pty did not open");
    return;
  }
  std::array<std::uint8_t, session::kFirmwareVersionSize> version{};
  std::int32_t length = 0;
  for (auto _ : state) {
    if (session::SerialGetFirmwareVersion(serial, {3, 9600}, version, length) != MIREQ_OK) {
      state.SkipWithError("exchange failed");
      break;
    }
    simulator.ClearRecording();
  }
}
BENCHMARK(BM_FirmwareVersion_Pty)->UseRealTime();

// A silent reader: the HID exchange (T = 0) waits its whole second. Reported: CPU time of the
// waiting thread as a share of the wait.
void BM_SilentExchangeCpu_HidSocket(benchmark::State& state) {
  sim::Simulator simulator;
  sim::Faults silence;
  silence.silence = true;
  simulator.SetFaults(silence);
  sim::HidSocketServer server(simulator,
                              "/tmp/mireq-hid-bench-" + std::to_string(::getpid()) + "-s.sock");
  auto host = platform::MakeSocketHidHost(server.path());
  link::HidLink hid(*host);
  hid.Open();
  std::array<std::uint8_t, 256> reply{};
  std::size_t length = 0;
  double cpu_ms = 0;
  double wall_ms = 0;
  for (auto _ : state) {
    const double cpu0 = ThreadCpuMs();
    const std::int64_t wall0 = platform::SystemClock().NowMs();
    const Result r = hid.Exchange(kFirmwareQuery, reply, length, link::HidExchangeWait(0));
    wall_ms += static_cast<double>(platform::SystemClock().NowMs() - wall0);
    cpu_ms += ThreadCpuMs() - cpu0;
    if (r != MIREQ_E_REPLY_TIMEOUT) {
      state.SkipWithError("expected a time-out");
      break;
    }
  }
  state.counters["cpu_ms_per_wait"] = cpu_ms / static_cast<double>(state.iterations());
  state.counters["cpu_percent_of_wait"] = wall_ms > 0 ? 100.0 * cpu_ms / wall_ms : 0;
}
BENCHMARK(BM_SilentExchangeCpu_HidSocket)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
