// The financial card application against a card that answers anything: the FCI analysis, GET
// PROCESSING OPTIONS with its AFL, the record reading, GENERATE AC, the issuer script and the
// logs. Input: operation selector, tag list / log count, then the card's answers, each
// [length hi][length lo][bytes] (data and SW1 SW2), or [result byte] when the length is FFFF.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pboc/operations.h"
#include "support/application_port.h"

namespace {

using namespace mireq::pboc;
using mireq::Bytes;
using mireq::Result;
using mireq::Route;

class FuzzCard final : public mireq::testing::ApplicationPort {
 public:
  FuzzCard(mireq::fuzz::Input& in, Route route) : in_(in), route_(route) {}
  Route route() const override { return route_; }
  Result Exchange(std::int32_t, const Apdu& apdu, std::span<std::uint8_t> answer,
                  std::size_t& length) override {
    MIREQ_FUZZ_CHECK(apdu.data.size() <= 255);
    return Answer(answer, length);
  }
  Result ExchangeRaw(std::int32_t, Bytes apdu, std::span<std::uint8_t> answer,
                     std::size_t& length) override {
    MIREQ_FUZZ_CHECK(apdu.size() >= 4 && apdu.size() <= 261);
    return Answer(answer, length);
  }
  Result RaiseLineSpeed(bool& raised) override {
    raised = route_ == Route::kSerial;
    return MIREQ_OK;
  }
  Result RestoreLineSpeed() override { return MIREQ_OK; }
  void Beep() override {}

 private:
  Result Answer(std::span<std::uint8_t> answer, std::size_t& length) {
    if (in_.empty()) return MIREQ_E_REPLY_TIMEOUT;
    const std::uint16_t n = in_.U16();
    if (n == 0xFFFF) return -static_cast<Result>(in_.Byte());
    const auto bytes = in_.Take(n);
    // As the real exchange: an answer that does not fit is refused.
    if (bytes.size() > answer.size()) return MIREQ_E_BUFFER_TOO_SMALL;
    std::copy(bytes.begin(), bytes.end(), answer.begin());
    length = bytes.size();
    return MIREQ_OK;
  }

  mireq::fuzz::Input& in_;
  Route route_;
};

constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S00201T0061901015V010MERCHANT01";

// out's bytes past the text's zero stay as they were.
void CheckText(const std::vector<char>& out, std::int32_t length, Result r) {
  MIREQ_FUZZ_CHECK(length >= 0 && static_cast<std::size_t>(length) < out.size());
  if (r == MIREQ_OK) MIREQ_FUZZ_CHECK(out[static_cast<std::size_t>(length)] == '\0');
  MIREQ_FUZZ_CHECK(out.back() == '#');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mireq::fuzz::Input in(data, size);
  const std::uint8_t selector = in.Byte();
  const std::uint8_t argument = in.Byte();
  const Route route = selector & 0x80 ? Route::kHid : Route::kSerial;
  FuzzCard card(in, route);
  mireq::platform::FixedCalendar calendar({2025, 1, 2});
  auto state = std::make_unique<PbocState>();
  state->calendar = &calendar;

  std::int32_t length = 0;
  switch (selector % 5) {
    case 0: {
      // Tag lists of record, GET DATA and status letters.
      static constexpr std::string_view kLists[] = {"ABCDEFGHIJKLMNOPQRSTU", "ACEG", "KLMNO", "U",
                                                    "ABABABABAB"};
      std::vector<char> info(kCardInfoSize + 1, '#');
      const Result r = ReadCardInfo(card, *state, 5, kLists[argument % 5],
                                    std::span(info).first(kCardInfoSize), length);
      CheckText(info, length, r);
      break;
    }
    case 1:
    case 2: {
      // A card information read, then the cryptogram (and the issuer script).
      std::vector<char> info(kCardInfoSize + 1, '#');
      ReadCardInfo(card, *state, 5, "ACEGKLMN", std::span(info).first(kCardInfoSize), length);
      std::vector<char> arqc(kArqcSize + 1, '#');
      length = 0;
      const Result r =
          GenerateArqc(card, *state, 5, kTransaction, std::span(arqc).first(kArqcSize), length);
      CheckText(arqc, length, r);
      if (selector % 5 == 2) {
        std::string issuer(route == Route::kHid ? "XXX" : "");
        issuer += "910A1122334455667788303072";
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < 12 && !in.empty(); ++i) {
          const std::uint8_t b = in.Byte();
          issuer += kHex[b >> 4];
          issuer += kHex[b & 15];
        }
        std::vector<char> result(kScriptResultSize + 1, '#');
        std::int32_t tc_length = -1;
        ExecuteIssuerScript(card, *state, 5, kTransaction, issuer.c_str(), "", &tc_length,
                            std::span(result).first(kScriptResultSize));
        MIREQ_FUZZ_CHECK(result.back() == '#');
      }
      break;
    }
    default: {
      std::vector<char> info(kLogInfoSize + 1, '#');
      const LogKind kind = selector % 5 == 3 ? LogKind::kTransaction : LogKind::kLoad;
      const Result r = ReadLog(card, *state, kind, 5, argument % 16,
                               std::span(info).first(kLogInfoSize), length);
      CheckText(info, length, r);
      break;
    }
  }
  return 0;
}
