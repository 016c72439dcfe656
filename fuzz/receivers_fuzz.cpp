// The receivers fed an arbitrary byte stream in arbitrary pieces and pauses.
// Input: receiver selector, timeout, capacity, then pieces [gap x 10 ms][length][bytes].
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "link/receivers.h"
#include "platform/fake_clock.h"
#include "session/device_queries.h"
#include "support/scripted_byte_source.h"

namespace {

using mireq::Result;
using namespace mireq::link;
using mireq::session::ReceiveDelimited;

constexpr std::array<FramePair, 4> kPairs = {kStxEtx, kAmpM, kParenM, kEscEsc};
constexpr std::array<TextOptions, 4> kOptions = {kFrameOptions, kFrameAtCapacityOptions,
                                                 kFixedSizeOptions, TextOptions{}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const std::int32_t timeout = static_cast<std::int8_t>(in.Byte()) % 8;
  const std::size_t capacity = 1 + in.Below(kReceiveCapacity);

  mireq::platform::FakeClock clock;
  mireq::testing::ScriptedByteSource port(clock);
  std::int64_t at = 0;
  while (!in.empty()) {
    at += 10 * in.Byte();
    const auto piece = in.Piece();
    port.Arrive(at, {piece.begin(), piece.end()});
  }

  // Guard bytes behind the buffer catch a receiver writing past what it was given.
  constexpr std::uint8_t kGuard = 0xA5;
  std::vector<std::uint8_t> out(kReceiveCapacity + 16, kGuard);
  std::size_t length = 0;
  std::size_t limit = capacity;  // most the receiver may ask the port for at once
  std::span<std::uint8_t> area(out.data(), kReceiveCapacity);
  Result result = 0;
  bool stripe = false;
  switch (selector % 8) {
    case 0:
      result = ReceiveTextFrame(port, capacity, area, length, timeout, kPairs[(selector >> 3) % 4],
                                kOptions[(selector >> 5) % 4]);
      break;
    case 1:
      result =
          ReceiveFrameMs(port, capacity, area, length, timeout * 100, kPairs[(selector >> 3) % 4]);
      break;
    case 2:
      limit = kReceiveCapacity;
      result = ReceiveRawFrame(port, area, length, timeout, kPairs[(selector >> 3) % 4]);
      break;
    case 3:
      limit = kShortRawCapacity;
      area = area.first(kShortRawCapacity);
      result = ReceiveShortRawFrame(port, area, length);
      break;
    case 4:
      area = area.first(capacity);
      result = ReceiveCounted(port, capacity, area, length, timeout);
      break;
    case 5:
      area = area.first(capacity);
      result = ReceiveCountedTwoSeconds(port, capacity, area, length);
      break;
    case 6:
      stripe = true;
      limit = SIZE_MAX;
      area = area.first(kStripeReplySize);
      result = ReceiveStripeReply(port, area, length, timeout);
      break;
    default:
      // Reads in chunks of its own; what follows the end character is dropped like the rest.
      limit = SIZE_MAX;
      area = area.first(capacity);
      result = ReceiveDelimited(port, capacity, area, length, timeout, '!', '#');
      break;
  }
  MIREQ_FUZZ_CHECK(result <= 0);
  MIREQ_FUZZ_CHECK(length <= area.size());
  // Never a read larger than the room left: bytes after the reply stay in the port.
  MIREQ_FUZZ_CHECK(port.largest_request() <= limit);
  for (std::size_t i = kReceiveCapacity; i < out.size(); ++i) MIREQ_FUZZ_CHECK(out[i] == kGuard);
  if (stripe) MIREQ_FUZZ_CHECK(length < kStripeReplySize);
  // Every wait budget is at most 10 s (or timeout x 1000 + 500 ms); the stripe receiver is
  // charged only for idle waits, so it may run on while bytes keep coming.
  const std::int64_t budget = 10000 + 7 * 1000 + 500;
  MIREQ_FUZZ_CHECK(port.elapsed() <= budget + (stripe ? at : 0));
  return 0;
}
