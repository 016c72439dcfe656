#include "session/apdu.h"

#include <algorithm>
#include <array>

namespace mireq::session {
namespace {

constexpr std::uint8_t kSwResend = 0x6C;
constexpr std::uint8_t kSwMoreData = 0x61;
constexpr std::uint8_t kInsGetResponse = 0xC0;
constexpr std::size_t kMaxData = 255;

std::uint8_t Lc(const Apdu& f) {
  return static_cast<std::uint8_t>(f.data.size());
}

class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> out) : out_(out) {}
  void Put(std::uint8_t b) {
    if (n_ < out_.size()) out_[n_] = b;
    ++n_;
  }
  void Put(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Put(b);
  }
  std::size_t size() const { return n_; }
  bool fits() const { return n_ <= out_.size(); }

 private:
  std::span<std::uint8_t> out_;
  std::size_t n_ = 0;
};

std::size_t SerialSize(const Apdu& f) {
  return 5 + f.data.size();
}
std::size_t HidSize(const Apdu& f) {
  const std::size_t n = 4 + (!f.data.empty() ? 1 + f.data.size() : 0) + (f.le != 0 ? 1 : 0);
  return n == 4 ? 5 : n;
}

}  // namespace

Result BuildSerialApdu(const Apdu& f, std::span<std::uint8_t> out, std::size_t& length) {
  if (f.data.size() > kMaxData) return MIREQ_E_INVALID_INPUT;
  if (out.size() < SerialSize(f)) return MIREQ_E_BUFFER_TOO_SMALL;
  Writer w(out);
  w.Put(f.cla);
  w.Put(f.ins);
  w.Put(f.p1);
  w.Put(f.p2);
  w.Put(!f.data.empty() ? Lc(f) : f.le);
  w.Put(f.data);
  length = w.size();
  return MIREQ_OK;
}

Result BuildHidApdu(const Apdu& f, std::span<std::uint8_t> out, std::size_t& length) {
  if (f.data.size() > kMaxData) return MIREQ_E_INVALID_INPUT;
  if (out.size() < HidSize(f)) return MIREQ_E_BUFFER_TOO_SMALL;
  Writer w(out);
  w.Put(f.cla);
  w.Put(f.ins);
  w.Put(f.p1);
  w.Put(f.p2);
  if (!f.data.empty()) {
    w.Put(Lc(f));
    w.Put(f.data);
  }
  if (f.le != 0) w.Put(f.le);
  if (w.size() == 4) w.Put(0x00);
  length = w.size();
  return MIREQ_OK;
}

Result ParseApdu(std::span<const std::uint8_t> apdu, Apdu& fields) {
  if (apdu.size() < 4) return MIREQ_E_INVALID_INPUT;
  Apdu f;
  f.cla = apdu[0];
  f.ins = apdu[1];
  f.p1 = apdu[2];
  f.p2 = apdu[3];
  if (apdu.size() == 5) {
    f.le = apdu[4];
  } else if (apdu.size() > 5) {
    const std::uint8_t lc = apdu[4];
    const std::size_t with_data = 5 + std::size_t{lc};
    if (lc == 0 || (apdu.size() != with_data && apdu.size() != with_data + 1)) {
      return MIREQ_E_INVALID_INPUT;
    }
    f.data = apdu.subspan(5, lc);
    if (apdu.size() == with_data + 1) f.le = apdu.back();
  }
  fields = f;
  return MIREQ_OK;
}

FollowUp NextCommand(const Apdu& command, std::span<const std::uint8_t> response, Apdu& next) {
  if (response.size() < 2) return FollowUp::kNone;
  const std::uint8_t sw1 = response[response.size() - 2];
  const std::uint8_t sw2 = response[response.size() - 1];
  if (sw1 == kSwResend) {
    next = command;
    if (command.data.empty()) next.le = sw2;
    return FollowUp::kRepeat;
  }
  if (sw1 == kSwMoreData) {
    next = Apdu{};
    next.ins = kInsGetResponse;
    next.le = sw2;
    return FollowUp::kGetResponse;
  }
  return FollowUp::kNone;
}

Result BuildApdu(ApduLayout layout, const Apdu& fields, std::span<std::uint8_t> out,
                 std::size_t& length) {
  return layout == ApduLayout::kSerial ? BuildSerialApdu(fields, out, length)
                                       : BuildHidApdu(fields, out, length);
}

Result AnswerFollowUps(const CarryOne& carry, ApduLayout layout, Apdu command,
                       std::span<std::uint8_t> answer, std::size_t& answer_length) {
  std::array<std::uint8_t, kMaxApdu> bytes{};
  for (int round = 0; round < kMaxFollowUps; ++round) {
    Apdu next;
    if (NextCommand(command, answer.first(answer_length), next) == FollowUp::kNone) break;
    std::size_t length = 0;
    const Result built = BuildApdu(layout, next, bytes, length);
    if (built != MIREQ_OK) return built;
    const Result r = carry(std::span(bytes).first(length), answer, answer_length);
    if (r != MIREQ_OK) return r;
    command = next;
  }
  return MIREQ_OK;
}

Result ExchangeFields(const CarryOne& carry, ApduLayout layout, const Apdu& command,
                      bool follow_ups, std::span<std::uint8_t> answer, std::size_t& answer_length) {
  std::array<std::uint8_t, kMaxApdu> bytes{};
  std::size_t length = 0;
  const Result built = BuildApdu(layout, command, bytes, length);
  if (built != MIREQ_OK) return built;
  const Result r = carry(std::span(bytes).first(length), answer, answer_length);
  if (r != MIREQ_OK || !follow_ups) return r;
  return AnswerFollowUps(carry, layout, command, answer, answer_length);
}

int StatusAnswerFromPair(std::uint8_t s1, std::uint8_t s2) {
  if (s1 != 0x10) return 0;
  switch (s2) {
    case 0x02:
      return 2;
    case 0x04:
      return 1;
    default:
      return 0;
  }
}

int StatusAnswerFromHexData(std::span<const std::uint8_t> data) {
  return !data.empty() && data[0] == 'U' ? 0 : 2;
}

std::int32_t CardStatusValue(int answer) {
  switch (answer) {
    case 1:
      return 2;
    case 2:
      return 5;
    default:
      return 1;
  }
}

}  // namespace mireq::session
