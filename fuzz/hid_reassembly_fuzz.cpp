// HID reply reassembly: input report payloads of arbitrary sizes and contents, then the split of
// what was assembled. Input: area size, then payloads [length][bytes].
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "link/hid_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace hid = mireq::link::hid;
  mireq::fuzz::Input in(data, size);
  const std::size_t area_size = in.Bool() ? hid::kReplyArea : 1 + in.Below(600);
  std::vector<std::uint8_t> area(area_size);
  hid::ReplyAssembler assembler(area);

  mireq::Result result = 0;
  while (!in.empty() && result == 0 && !assembler.complete()) {
    const auto piece = in.Piece();
    const std::vector<std::uint8_t> payload(piece.begin(), piece.end());
    result = assembler.Add(payload);
    MIREQ_FUZZ_CHECK(result == 0 || result == -5 || result == -22 || result == -7);
    MIREQ_FUZZ_CHECK(assembler.filled() <= area.size());
    const auto reply = assembler.Reply();
    MIREQ_FUZZ_CHECK(reply.empty() || (reply.data() >= area.data() &&
                                       reply.data() + reply.size() <= area.data() + area.size()));
  }
  if (result == 0 && assembler.complete()) {
    const auto reply = assembler.Reply();
    const std::vector<std::uint8_t> copy(reply.begin(), reply.end());
    hid::Reply parsed;
    const mireq::Result r = hid::ParseReply(copy, parsed);
    // A frame the assembler accepted passed its check, so only a short length field can fail.
    MIREQ_FUZZ_CHECK(r == 0 || r == -100);
    if (r == 0) {
      MIREQ_FUZZ_CHECK(parsed.data.size() + 5 == copy.size());
    }
  }
  return 0;
}
