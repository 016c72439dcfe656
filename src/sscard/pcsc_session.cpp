#include "sscard/pcsc_session.h"

#include <array>

#include "pboc/ic_slot.h"
#include "pboc/pcsc_card.h"

namespace mireq::sscard {

Result PcscCardSession::Open() {
  platform::CardPresence presence{};
  bool connected = false;
  return slots_.Presence(session::Slot::kContact, presence, connected);
}

Result PcscCardSession::PowerOn(std::int32_t /*timeout_s*/) {
  std::array<std::uint8_t, pboc::kPowerOnDataSize> atr;
  std::size_t atr_length = 0;
  return pboc::PcscPowerOn(slots_, pboc::kCardTypeContact, atr, atr_length);
}

Result PcscCardSession::Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                                 std::size_t& answer_length) {
  return pboc::PcscSendCommand(slots_, apdu, answer, answer_length);
}

void PcscCardSession::PowerOffAndClose() {
  slots_.PowerOff();
}

}  // namespace mireq::sscard
