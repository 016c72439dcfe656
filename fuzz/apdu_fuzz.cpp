// APDUs as a caller passes them to the APDU exports, their two link layouts, and the follow-up
// a card's status word asks for. Input: response [length][bytes], then the APDU.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "session/apdu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireq::session;
  mireq::fuzz::Input in(data, size);
  const auto response_piece = in.Piece();
  const std::vector<std::uint8_t> response(response_piece.begin(), response_piece.end());
  const auto rest = in.Rest();
  const std::vector<std::uint8_t> apdu(rest.begin(), rest.end());

  Apdu fields;
  if (ParseApdu(apdu, fields) != MIREQ_OK) return 0;
  MIREQ_FUZZ_CHECK(fields.data.size() <= 255);
  MIREQ_FUZZ_CHECK(fields.data.empty() ||
                   (fields.data.data() >= apdu.data() &&
                    fields.data.data() + fields.data.size() <= apdu.data() + apdu.size()));
  std::vector<std::uint8_t> out(kMaxApdu);
  std::size_t length = 0;
  if (BuildSerialApdu(fields, out, length) == MIREQ_OK) {
    MIREQ_FUZZ_CHECK(length <= kMaxApdu);
  }
  if (BuildHidApdu(fields, out, length) == MIREQ_OK) MIREQ_FUZZ_CHECK(length <= kMaxApdu);
  Apdu next;
  if (NextCommand(fields, response, next) != FollowUp::kNone) {
    MIREQ_FUZZ_CHECK(next.data.size() <= 255);
    if (BuildHidApdu(next, out, length) == MIREQ_OK) MIREQ_FUZZ_CHECK(length <= kMaxApdu);
  }
  return 0;
}
