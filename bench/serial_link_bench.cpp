// CPU a receiver uses while it waits for a reply that never comes, on a real pty. A receiver
// that waits on the port costs next to nothing; one that polled in 1 ms steps would cost
// thousands of wake-ups per wait. Target: CPU time at most 1% of the wait.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link/receivers.h"
#include "link/serial_link.h"

namespace {

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

template <typename Receive>
void MeasureSilentWait(benchmark::State& state, Receive receive, bool reader_gone = false) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    state.SkipWithError("no pty");
    return;
  }
  mireq::link::SerialLink link;
  if (link.OpenPath(ptsname(master), 115200) != MIREQ_OK) {
    state.SkipWithError("cannot open the pty");
    close(master);
    return;
  }
  if (reader_gone) {
    close(master);  // the port now reports a hang-up on every wait
    master = -1;
  }
  std::vector<std::uint8_t> out(mireq::link::kReceiveCapacity);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double cpu0 = ThreadCpuSeconds(), wall0 = WallSeconds();
    std::size_t length = 0;
    const mireq::Result result = receive(link, out, length);
    cpu += ThreadCpuSeconds() - cpu0;
    wall += WallSeconds() - wall0;
    if (result != MIREQ_E_REPLY_TIMEOUT) state.SkipWithError("a reply came");
  }
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
  state.counters["wait_ms"] = benchmark::Counter(wall * 1000, benchmark::Counter::kAvgIterations);
  state.counters["cpu_percent_of_wait"] = wall > 0 ? 100.0 * cpu / wall : 0;
  link.Close();
  if (master >= 0) close(master);
}

void BM_TwoSecondReceiverSilentWait(benchmark::State& state) {
  MeasureSilentWait(
      state, [](mireq::link::SerialLink& link, std::span<std::uint8_t> out, std::size_t& length) {
        return mireq::link::ReceiveCountedTwoSeconds(link, 12, out, length);
      });
}
BENCHMARK(BM_TwoSecondReceiverSilentWait)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_TextFrameReceiverSilentWait(benchmark::State& state) {
  MeasureSilentWait(
      state, [](mireq::link::SerialLink& link, std::span<std::uint8_t> out, std::size_t& length) {
        return mireq::link::ReceiveTextFrame(link, out.size(), out, length, 1, mireq::link::kStxEtx,
                                             mireq::link::kFrameOptions);
      });
}
BENCHMARK(BM_TextFrameReceiverSilentWait)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_StripeReceiverSilentWait(benchmark::State& state) {
  MeasureSilentWait(
      state, [](mireq::link::SerialLink& link, std::span<std::uint8_t> out, std::size_t& length) {
        return mireq::link::ReceiveStripeReply(link, out.first(mireq::link::kStripeReplySize),
                                               length, 2);
      });
}
BENCHMARK(BM_StripeReceiverSilentWait)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reader side has gone away (adapter unplugged, simulator ended): the port is in error for
// the whole wait and must still not be polled in a tight loop.
void BM_TextFrameReceiverReaderGone(benchmark::State& state) {
  MeasureSilentWait(
      state,
      [](mireq::link::SerialLink& link, std::span<std::uint8_t> out, std::size_t& length) {
        return mireq::link::ReceiveTextFrame(link, out.size(), out, length, 1, mireq::link::kStxEtx,
                                             mireq::link::kFrameOptions);
      },
      true);
}
BENCHMARK(BM_TextFrameReceiverReaderGone)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
