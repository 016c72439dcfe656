#include "session/slot_pcsc.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/last_error.h"
#include "session/slot_link.h"

namespace mireq::session {
namespace {

// Room for the longest short-APDU answer the service hands over, and then some.
constexpr std::size_t kAnswerRoom = kMaxCardAnswer;

// One APDU and its answer, copied out when it fits.
Result Send(PcscSlots& slots, std::span<const std::uint8_t> command,
            std::span<std::uint8_t> response, std::size_t& response_length) {
  std::array<std::uint8_t, kAnswerRoom> answer;
  std::size_t length = 0;
  const Result r = slots.Transmit(command, answer, length);
  if (r != MIREQ_OK) return r;
  if (length > response.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  std::copy_n(answer.begin(), length, response.begin());
  response_length = length;
  return MIREQ_OK;
}

}  // namespace

Result PcscCardPort::PowerOn(std::int32_t card_type, std::int32_t /*timeout_s*/,
                             std::span<std::uint8_t> atr, std::size_t& atr_length) {
  std::vector<Slot> order;
  switch (card_type) {
    case kCardTypeContact:
      order = {Slot::kContact};
      break;
    case kCardTypeContactless:
      order = {Slot::kContactless};
      break;
    case kCardTypeSecondContactHid:
    case kCardTypeSecondContactSerial:
      order = {Slot::kSecondContact};
      break;
    case kCardTypeAutomatic:
      // Slots without a reader are no candidates; with none at all the first one says why.
      for (Slot slot : {Slot::kContact, Slot::kContactless, Slot::kSecondContact}) {
        if (!slots_.setting().ReaderFor(slot).empty()) order.push_back(slot);
      }
      if (order.empty()) order = {Slot::kContact};
      break;
    default:
      return MIREQ_E_INVALID_INPUT;
  }
  Result r = MIREQ_E_POWER_ON_FAILED;
  std::vector<std::uint8_t> answer;
  for (Slot slot : order) {
    r = slots_.PowerOn(slot, answer);
    if (r == MIREQ_OK) break;
  }
  if (r != MIREQ_OK) return r;
  // A slot tried before the one that powered on failed for no fault of this call.
  if (order.size() > 1) ClearLastErrorText();
  if (answer.size() > atr.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  std::copy(answer.begin(), answer.end(), atr.begin());
  atr_length = answer.size();
  return MIREQ_OK;
}

Result PcscCardPort::CardStatus(std::int32_t& card_status) {
  platform::CardPresence presence{};
  bool connected = false;
  const Result r = slots_.Presence(Slot::kContact, presence, connected);
  if (r != MIREQ_OK) {
    card_status = r;
    return r;
  }
  // The reader protocol's answers: 0 powered, 1 present, 2 no card.
  int answer = 2;
  if (presence != platform::CardPresence::kEmpty) answer = connected ? 0 : 1;
  card_status = CardStatusValue(answer);
  return MIREQ_OK;
}

Result PcscCardPort::Open() {
  platform::CardPresence presence{};
  bool connected = false;
  return slots_.Presence(Slot::kContact, presence, connected);
}

Result PcscCardPort::Exchange(std::int32_t /*timeout_s*/, const Apdu& apdu,
                              std::span<std::uint8_t> answer, std::size_t& length) {
  const auto carry = [&](Bytes command, std::span<std::uint8_t> out, std::size_t& out_length) {
    return Send(slots_, command, out, out_length);
  };
  return Judged(ExchangeFields(carry, ApduLayout::kIso, apdu, policy().follow_ups, answer, length));
}

Result PcscCardPort::ExchangeRaw(std::int32_t timeout_s, Bytes apdu, std::span<std::uint8_t> answer,
                                 std::size_t& length) {
  Apdu fields;
  const Result parsed = ParseApdu(apdu, fields);
  if (!policy().raw_as_given) {
    if (parsed != MIREQ_OK) return parsed;
    return Exchange(timeout_s, fields, answer, length);
  }
  const Result r = Send(slots_, apdu, answer, length);
  // An APDU that does not split has no follow-up to answer: its answer stands.
  if (r != MIREQ_OK || parsed != MIREQ_OK || !policy().follow_ups) return Judged(r);
  const auto carry = [&](Bytes command, std::span<std::uint8_t> out, std::size_t& out_length) {
    return Send(slots_, command, out, out_length);
  };
  return Judged(AnswerFollowUps(carry, ApduLayout::kIso, fields, answer, length));
}

}  // namespace mireq::session
