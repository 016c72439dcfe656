#include "sscard/pcsc_session.h"

#include <array>

#include "session/slot_link.h"
#include "session/slot_pcsc.h"

namespace mireq::sscard {

Result PcscCardSession::Open() {
  platform::CardPresence presence{};
  bool connected = false;
  return slots_.Presence(session::Slot::kContact, presence, connected);
}

Result PcscCardSession::PowerOn(std::int32_t /*timeout_s*/) {
  std::array<std::uint8_t, session::kPowerOnDataSize> atr;
  std::size_t atr_length = 0;
  return session::PcscPowerOn(slots_, session::kCardTypeContact, atr, atr_length);
}

Result PcscCardSession::Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                                 std::size_t& answer_length) {
  return session::PcscSendCommand(slots_, apdu, answer, answer_length);
}

void PcscCardSession::PowerOffAndClose() {
  slots_.PowerOff();
}

}  // namespace mireq::sscard
