// The ID module's replies: the card reply split into text, photo and fingerprint, the SAM
// identity and the card serial number. Input: selector, status bytes, then the reply data.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "idcard/id_module.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mireq;
  using namespace mireq::idcard;
  fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const std::array<std::uint8_t, 2> status = {in.Byte(), in.Byte()};
  const auto rest = in.Rest();
  const std::vector<std::uint8_t> reply(rest.begin(), rest.end());

  switch (selector % 3) {
    case 0: {
      CardReply parts;
      const bool fingerprint = selector & 0x80;
      if (SplitCardData(reply, fingerprint, parts) == MIREQ_OK) {
        MIREQ_FUZZ_CHECK(parts.text.size() == kRawCardTextSize);
        MIREQ_FUZZ_CHECK(parts.photo.size() == kEncodedPhotoSize);
        MIREQ_FUZZ_CHECK(parts.fingerprint.size() == (fingerprint ? kFingerprintSize : 0));
        for (auto part : {parts.text, parts.photo, parts.fingerprint}) {
          MIREQ_FUZZ_CHECK(part.empty() ||
                           (part.data() >= reply.data() &&
                            part.data() + part.size() <= reply.data() + reply.size()));
        }
      }
      break;
    }
    case 1: {
      std::array<char, kSamTextSize + 1> text;
      text.fill('#');
      const Result r = FormatSamIdentity(reply, std::span(text).first<kSamTextSize>());
      MIREQ_FUZZ_CHECK(text.back() == '#');
      if (r == MIREQ_OK) MIREQ_FUZZ_CHECK(text[kSamTextLength] == '\0');
      break;
    }
    default: {
      std::array<char, kSerialTextSize + 1> text;
      text.fill('#');
      std::uint8_t length = 200;
      const Result r =
          TakeSerialNumber(status, reply, std::span(text).first<kSerialTextSize>(), length);
      MIREQ_FUZZ_CHECK(text.back() == '#');
      if (r == MIREQ_OK) {
        MIREQ_FUZZ_CHECK(length < kSerialTextSize && text[length] == '\0');
      } else {
        MIREQ_FUZZ_CHECK(length == 200 && text[0] == '#');
      }
      break;
    }
  }
  return 0;
}
