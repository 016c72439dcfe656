// The reply parsers of both links: nibble, raw and hex replies, the text decodings, the IC
// module's version reply and the HID reply split. Input: selector, data buffer size, reply.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "link/frame_codec.h"
#include "link/hid_codec.h"
#include "session/device_queries.h"

namespace {

using mireq::Result;
namespace frame = mireq::frame;

constexpr std::uint8_t kUntouched = 0x5A;

void CheckUntouched(const std::vector<std::uint8_t>& data, std::size_t from) {
  for (std::size_t i = from; i < data.size(); ++i) MIREQ_FUZZ_CHECK(data[i] == kUntouched);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  mireq::fuzz::Input in(bytes, size);
  const std::uint8_t selector = in.Byte();
  const std::size_t room = in.Below(frame::kMaxReply + 1);
  // The reply sits in a buffer of its exact size, so ASan sees any read past it.
  const auto piece = in.Rest();
  const std::vector<std::uint8_t> reply(piece.begin(), piece.end());
  std::vector<std::uint8_t> data(room, kUntouched);

  switch (selector % 6) {
    case 0:
    case 1:
    case 2: {
      frame::Reply parsed;
      const Result r = selector % 3 == 0   ? frame::ParseNibbleReply(reply, data, parsed)
                       : selector % 3 == 1 ? frame::ParseRawReply(reply, data, parsed)
                                           : frame::ParseHexReply(reply, data, parsed);
      MIREQ_FUZZ_CHECK(r == 0 || r == MIREQ_E_CHECK_BYTE_WRONG || r == MIREQ_E_BUFFER_TOO_SMALL);
      if (r == 0) {
        MIREQ_FUZZ_CHECK(parsed.data_count <= data.size());
        MIREQ_FUZZ_CHECK(parsed.data_count <= reply.size());
        CheckUntouched(data, parsed.data_count);
      } else {
        CheckUntouched(data, 0);
      }
      break;
    }
    case 3: {
      std::size_t count = 0;
      const auto mode = selector & 0x80 ? frame::TextMode::kHex : frame::TextMode::kNibble;
      const Result r = frame::DecodeText(mode, reply, data, count);
      if (r == 0) {
        MIREQ_FUZZ_CHECK(count == reply.size() / 2);
        // A terminating zero follows the bytes when there is room for it.
        CheckUntouched(data, count + 1);
        // Nibble text made from the bytes decodes back to them.
        std::vector<std::uint8_t> text(2 * count + 1);
        MIREQ_FUZZ_CHECK(frame::EncodeText(mode, std::span(data).first(count), text) == 0);
        std::vector<std::uint8_t> again(count);
        std::size_t n = 0;
        MIREQ_FUZZ_CHECK(frame::DecodeText(mode, std::span(text).first(2 * count), again, n) == 0);
        MIREQ_FUZZ_CHECK(std::equal(again.begin(), again.end(), data.begin()));
      } else {
        CheckUntouched(data, 0);
      }
      break;
    }
    case 4: {
      std::array<std::uint8_t, mireq::session::kModuleVersionLength> version{};
      version.fill(kUntouched);
      const Result r = mireq::session::DecodeIcModuleVersion(reply, version);
      if (r != 0) {
        for (auto b : version) MIREQ_FUZZ_CHECK(b == kUntouched);
      }
      break;
    }
    default: {
      mireq::link::hid::Reply parsed;
      const Result r = mireq::link::hid::ParseReply(reply, parsed);
      if (r == 0) {
        MIREQ_FUZZ_CHECK(parsed.data_count >= 0);
        MIREQ_FUZZ_CHECK(parsed.data.size() == static_cast<std::size_t>(parsed.data_count));
        MIREQ_FUZZ_CHECK(parsed.data.data() >= reply.data() &&
                         parsed.data.data() + parsed.data.size() <= reply.data() + reply.size());
      }
      break;
    }
  }
  return 0;
}
