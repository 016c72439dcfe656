#include "cardops/etc_card.h"

#include <algorithm>
#include <array>

#include "link/frame_codec.h"

namespace mireq::cardops {
namespace {

constexpr std::size_t kNumberOffset = 10;
constexpr std::size_t kNumberBytes = 10;
// Room for any answer a link or a PC/SC reader hands over.
constexpr std::size_t kAnswerRoom = link::hid::kReplyArea;

}  // namespace

void EtcNumberText(std::span<const std::uint8_t> data, std::span<char, kEtcNumberSize> number) {
  std::array<std::uint8_t, kNumberBytes> bytes{};
  // Bytes past the end of the answer stay 00: 15 bytes of data give five real bytes, then ten '0'
  // characters.
  for (std::size_t i = 0; i < kNumberBytes; ++i) {
    if (kNumberOffset + i < data.size()) bytes[i] = data[kNumberOffset + i];
  }
  std::fill(number.begin(), number.end(), '\0');
  frame::EncodeText(frame::TextMode::kHex, bytes, std::span<char>(number));
}

Result ReadEtcCardNumber(session::CardPort& port, std::int32_t timeout_s,
                         std::span<char, kEtcNumberSize> number) {
  const std::uint8_t select[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01};
  const std::uint8_t read[] = {0x00, 0xB0, 0x95, 0x00, 0x2B};
  std::array<std::uint8_t, kAnswerRoom> answer;
  std::size_t length = 0;

  const session::CardPolicy policy = port.policy();
  session::CardPolicy select_policy = policy;
  select_policy.hid_lost_answer_is_empty = true;
  port.set_policy(select_policy);
  Result r = port.ExchangeRaw(timeout_s, select, answer, length);
  port.set_policy(policy);
  if (r != MIREQ_OK) return r;

  r = port.ExchangeRaw(timeout_s, read, answer, length);
  if (r != MIREQ_OK) return r;
  EtcNumberText(std::span(answer).first(length), number);
  return MIREQ_OK;
}

}  // namespace mireq::cardops
