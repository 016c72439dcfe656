// Time from the reader's side going away in the middle of a reply to the module's call
// returning, on a real pty (the master closed) and on the simulator's HID socket (the server
// closed). Both calls have a 20 s budget. Goal: under 20 ms.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "link/hid_link.h"
#include "link/receivers.h"
#include "link/serial_link.h"
#include "platform/posix/hid_hosts.h"
#include "support/vanishing_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each benchmark lets a peer send the start of a reply and close its end, then takes the time from
// the peer's closed_at() to a clock reading made as soon as the receive call returns. Only that
// difference goes to SetIterationTime, so opening the line and starting the peer stay out of the
// result. The pty run builds a new peer, link and thread in each iteration, while the HID run
// keeps one server and host and renews only the link.
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_PtyHangUpToReturn(benchmark::State& state) {
  const std::array<std::uint8_t, 3> command = {0x02, 0x30, 0x03};
  for (auto _ : state) {
    mireq::testing::VanishingPty pty;
    mireq::link::SerialLink link;
    if (link.OpenPath(pty.path(), 9600) != MIREQ_OK || link.Write(command) != MIREQ_OK) {
      state.SkipWithError("cannot use the pty");
      return;
    }
    // The peer needs its own thread because the receive below blocks this one. Its three bytes
    // hold no ETX (0x03), so the frame cannot end before the close.
    std::thread peer([&] { pty.AnswerInPartAndClose(command.size(), {0x02, '0', '0'}); });
    std::array<std::uint8_t, 64> reply{};
    std::size_t length = 0;
    const mireq::Result r = mireq::link::ReceiveTextFrame(
        link, reply.size(), reply, length, 20, mireq::link::kStxEtx, mireq::link::kFrameOptions);
    const Clock::time_point returned = Clock::now();
    // Joined after the clock reading, so the thread's end is not counted, and before closed_at()
    // is read, so the peer is no longer running then.
    peer.join();
    if (r != MIREQ_E_REPLY_TIMEOUT) state.SkipWithError("a reply came");
    state.SetIterationTime(Seconds(returned - pty.closed_at()));
  }
}
// The count is fixed because only the short manual time would count towards the library's minimum,
// which could mean very many set-ups.
BENCHMARK(BM_PtyHangUpToReturn)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

void BM_HidSocketClosedToReturn(benchmark::State& state) {
  const std::string path = "/tmp/mireq-hangup-bench-" + std::to_string(::getpid()) + ".sock";
  mireq::testing::VanishingHidSocket server(path, {0x02, 0x01, 0x00, 0x00, 0x00});
  const auto host = mireq::platform::MakeSocketHidHost(path);
  const std::array<std::uint8_t, 8> query = {0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03};
  for (auto _ : state) {
    // The last iteration's link ended with its connection closed, so each one starts with its own.
    mireq::link::HidLink link(*host);
    std::array<std::uint8_t, 256> reply{};
    std::size_t length = 0;
    const mireq::Result r = mireq::link::HidExchange(link, query, reply, length, 20);
    const Clock::time_point returned = Clock::now();
    if (r != MIREQ_E_REPLY_TIMEOUT) state.SkipWithError("a reply came");
    state.SetIterationTime(Seconds(returned - server.closed_at()));
  }
}
BENCHMARK(BM_HidSocketClosedToReturn)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace
