// What the trace shows of a frame: a command frame, then a reply to it as a reader (or anything
// posing as one) may send it. The header shown stays inside the frame and a card number comes
// out masked. Input: framing of the reply, the command frame [length 2], the reply.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "link/personal_data.h"

namespace {

using namespace mireq::trace;

bool MaskedOnly(const std::string& number) {
  for (std::size_t i = 0; i < number.size(); ++i) {
    const bool kept = number.size() > 10 && (i < 6 || i >= number.size() - 4);
    if (!kept && number[i] != '*') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const auto command = in.LongPiece();
  const auto reply = in.Rest();

  const SentFrame sent = ClassifySent(command);
  MIREQ_FUZZ_CHECK(sent.redaction.shown <= command.size());
  MIREQ_FUZZ_CHECK(MaskedOnly(sent.redaction.card_number));

  // The expectation the command gave, or any other one.
  ExpectedReply expected = sent.reply;
  if (selector & 0x80) {
    expected = {static_cast<ReplyFraming>(selector % 4),
                static_cast<ReplyContent>((selector >> 2) % 5)};
  }
  const Redaction received = ClassifyReceived(reply, expected);
  MIREQ_FUZZ_CHECK(received.shown <= reply.size());
  MIREQ_FUZZ_CHECK(received.personal == (expected.content != ReplyContent::kPlain));
  MIREQ_FUZZ_CHECK(MaskedOnly(received.card_number));
  return 0;
}
