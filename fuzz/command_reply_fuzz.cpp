// Replies to the framed card commands of both links, as a reader that answers anything would
// give them: the stripe reply and its track-data block, the read cycle, M1 and the ETC number.
// Input: operation selector, then replies [result][status 2][data length 2][data].
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "cardops/etc_card.h"
#include "cardops/m1_card.h"
#include "cardops/magstripe.h"
#include "cardops/magstripe_codec.h"
#include "fuzz/fuzz_input.h"
#include "link/command_port.h"
#include "session/slot_link.h"

namespace {

using namespace mireq;
using namespace mireq::link;

class FuzzPort final : public CommandPort {
 public:
  FuzzPort(fuzz::Input& in, Route kind) : in_(in), kind_(kind) {}
  Route kind() const override { return kind_; }
  std::size_t max_body() const override { return kind_ == Route::kHid ? 508 : 252; }
  Result Transact(std::span<const std::uint8_t> body, const ReplyWait&, PortReply& reply,
                  Framing) override {
    MIREQ_FUZZ_CHECK(body.size() <= max_body());
    if (in_.empty()) {
      reply.stage = PortReply::Stage::kTransport;
      return MIREQ_E_REPLY_TIMEOUT;
    }
    if (const std::uint8_t failure = in_.Byte(); failure >= 0xF0) {
      reply.stage = PortReply::Stage::kTransport;
      return -static_cast<Result>(failure - 0xF0 + 1);
    }
    reply.stage = PortReply::Stage::kDone;
    reply.status = {in_.Byte(), in_.Byte()};
    const auto data = in_.LongPiece();
    area_.assign(data.begin(), data.end());  // exact size: ASan sees reads past it
    reply.data = area_;
    return MIREQ_OK;
  }

 private:
  fuzz::Input& in_;
  Route kind_;
  std::vector<std::uint8_t> area_;
};

constexpr char kUntouched = '#';

bool AllUntouched(const std::vector<char>& buffer) {
  return std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == kUntouched; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  FuzzPort port(in, selector & 0x80 ? Route::kHid : Route::kSerial);
  std::vector<char> track1(cardops::kTrack1BufferSize, kUntouched);
  std::vector<char> track2(cardops::kTrack23BufferSize, kUntouched);
  std::vector<char> track3(cardops::kTrack23BufferSize, kUntouched);

  switch (selector % 6) {
    case 0: {
      const Result r =
          cardops::FramedReadTracks(port, track1.data(), track2.data(), track3.data(), 5);
      if (r != MIREQ_OK) MIREQ_FUZZ_CHECK(AllUntouched(track2) && AllUntouched(track3));
      break;
    }
    case 1: {
      std::int32_t status = 7, l1 = -1, l2 = -1, l3 = -1;
      cardops::CycleStart(port);
      cardops::CycleStatus(port, &status);
      MIREQ_FUZZ_CHECK(status == 7 || status == 0 || status == 1);
      const Result r =
          cardops::CycleFetch(port, track1.data(), track2.data(), track3.data(), &l1, &l2, &l3);
      if (r == MIREQ_OK) {
        for (std::int32_t l : {l1, l2, l3}) MIREQ_FUZZ_CHECK(l >= 0 && l <= 255);
      }
      cardops::CycleStop(port);
      break;
    }
    case 2: {
      cardops::M1CardId id;
      const Result r = cardops::M1Request(port, 500, selector & 0x40, id);
      if (r == MIREQ_OK) {
        MIREQ_FUZZ_CHECK(id.uid_length <= cardops::kM1MaxUid);
        MIREQ_FUZZ_CHECK(id.uid_text.back() == '\0');
      } else {
        MIREQ_FUZZ_CHECK(id.uid_length == 0 && id.uid_text[0] == '\0');
      }
      break;
    }
    case 3: {
      std::array<std::uint8_t, cardops::kM1BlockSize> block;
      block.fill(0xA5);
      std::uint8_t length = 99;
      const Result r = cardops::M1ReadBlock(port, 4, block, length);
      if (r == MIREQ_OK) {
        MIREQ_FUZZ_CHECK(length <= cardops::kM1BlockSize);
      } else {
        MIREQ_FUZZ_CHECK(length == 99);
      }
      std::int32_t value = 12345;
      if (cardops::M1ReadValue(port, 5, value) != MIREQ_OK) MIREQ_FUZZ_CHECK(value == 12345);
      break;
    }
    case 4: {
      std::array<char, cardops::kEtcNumberSize> number;
      number.fill(kUntouched);
      session::LinkCardPort card(port, port, session::kCommandSetNibble, cardops::kEtcPolicy);
      const Result r = cardops::ReadEtcCardNumber(card, 5, number);
      if (r == MIREQ_OK) {
        MIREQ_FUZZ_CHECK(number.back() == '\0');
      } else {
        MIREQ_FUZZ_CHECK(
            std::all_of(number.begin(), number.end(), [](char c) { return c == kUntouched; }));
      }
      break;
    }
    default: {
      // The track-data block and the escape reply on their own.
      const auto rest = in.Rest();
      const std::vector<std::uint8_t> bytes(rest.begin(), rest.end());
      cardops::TrackBlock block;
      if (cardops::ParseTrackBlock(bytes, selector & 0x40, block) == MIREQ_OK) {
        MIREQ_FUZZ_CHECK(block.track1.size() + block.track2.size() + block.track3.size() + 3 <=
                         bytes.size());
      }
      track2.assign(cardops::kTrack23BufferSize, '\0');
      track3.assign(cardops::kTrack23BufferSize, '\0');
      const std::int32_t selects[] = {2, 3, 23, 0};
      for (int i = 0; i < 3; ++i) {
        cardops::AppendEscapeTracks(selects[(selector >> 4) % 4], bytes, track2.data(),
                                    track3.data());
        MIREQ_FUZZ_CHECK(track2.back() == '\0' && track3.back() == '\0');
      }
      break;
    }
  }
  return 0;
}
