// A card port that answers from a table of APDU prefixes, records what was sent, and counts the
// serial chores. For tests of the application steps that need exact card answers.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "pboc/hex.h"
#include "session/card_port.h"
#include "support/application_port.h"

namespace mireq::pboc::testing {

// The APDU as bytes: CLA INS P1 P2, then Lc and data when there is data, then Le when there is
// one or when there is no data (00).
inline ByteVec ApduBytes(const session::Apdu& apdu) {
  ByteVec out = {apdu.cla, apdu.ins, apdu.p1, apdu.p2};
  if (!apdu.data.empty()) {
    out.push_back(static_cast<std::uint8_t>(apdu.data.size()));
    out.insert(out.end(), apdu.data.begin(), apdu.data.end());
  }
  if (apdu.le != 0 || apdu.data.empty()) out.push_back(apdu.le);
  return out;
}

class ScriptedCardPort final : public mireq::testing::ApplicationPort {
 public:
  struct Rule {
    ByteVec prefix;
    ByteVec answer;
    Result result = MIREQ_OK;
  };

  explicit ScriptedCardPort(Route route = Route::kSerial) : route_(route) {}

  // Answers APDUs starting with prefix (hex); later rules win over earlier ones.
  void On(const std::string& prefix, const std::string& answer) {
    rules_.insert(rules_.begin(), {Hex(prefix), Hex(answer)});
  }
  void Fail(const std::string& prefix, Result result) {
    rules_.insert(rules_.begin(), {Hex(prefix), {}, result});
  }

  Route route() const override { return route_; }

  Result Exchange(std::int32_t timeout_s, const session::Apdu& apdu, std::span<std::uint8_t> answer,
                  std::size_t& length) override {
    return Answer(timeout_s, ApduBytes(apdu), answer, length);
  }
  Result ExchangeRaw(std::int32_t timeout_s, Bytes apdu, std::span<std::uint8_t> answer,
                     std::size_t& length) override {
    return Answer(timeout_s, ByteVec(apdu.begin(), apdu.end()), answer, length);
  }

  Result RaiseLineSpeed(bool& raised) override {
    chores.push_back("raise");
    raised = route_ == Route::kSerial && raise_works;
    return route_ == Route::kSerial ? raise_result : MIREQ_OK;
  }
  Result RestoreLineSpeed() override {
    chores.push_back("restore");
    return restore_result;
  }
  void Beep() override {
    if (route_ == Route::kSerial) chores.push_back("beep");
  }

  // What was sent, as upper-case hex without spaces.
  std::vector<std::string> SentHex() const {
    std::vector<std::string> out;
    for (const auto& apdu : sent) out.push_back(ToHex(apdu));
    return out;
  }
  // Commands sent whose hex starts with prefix.
  std::size_t CountSent(const std::string& prefix) const {
    const std::string p = ToHex(Hex(prefix));
    return static_cast<std::size_t>(std::count_if(
        sent.begin(), sent.end(), [&](const ByteVec& a) { return ToHex(a).rfind(p, 0) == 0; }));
  }

  std::vector<ByteVec> sent;
  std::vector<std::int32_t> timeouts;
  std::vector<std::string> chores;
  bool raise_works = true;
  Result raise_result = MIREQ_OK;
  Result restore_result = MIREQ_OK;

 private:
  Result Answer(std::int32_t timeout_s, const ByteVec& apdu, std::span<std::uint8_t> answer,
                std::size_t& length) {
    sent.push_back(apdu);
    timeouts.push_back(timeout_s);
    for (const Rule& rule : rules_) {
      if (rule.prefix.size() > apdu.size() ||
          !std::equal(rule.prefix.begin(), rule.prefix.end(), apdu.begin())) {
        continue;
      }
      if (rule.result != MIREQ_OK) return rule.result;
      if (rule.answer.size() > answer.size()) return MIREQ_E_BUFFER_TOO_SMALL;
      std::copy(rule.answer.begin(), rule.answer.end(), answer.begin());
      length = rule.answer.size();
      return MIREQ_OK;
    }
    answer[0] = 0x6D;
    answer[1] = 0x00;
    length = 2;
    return MIREQ_OK;
  }

  Route route_;
  std::vector<Rule> rules_;
};

}  // namespace mireq::pboc::testing
