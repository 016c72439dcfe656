// The card session of the social-security and health card reads over a command port of the
// Reader context's links: the link is opened afresh, the card powered by the command-set
// selector, each APDU carried in a frame to the contact slot, the card powered off and the link
// closed at the end. The serial route waits a fixed 5 seconds for each APDU and 10 seconds for
// the power-off, and sends the extension-port switch when one is set, but not with the
// power-off; the HID route uses the caller's time-out and powers off through the same port.
#pragma once

#include <cstdint>

#include "link/command_port.h"
#include "sscard/card_files.h"

namespace mireq::sscard {

// Waits of the serial APDU carriage and of the serial power-off (the text receiver's default;
// the HID power-off waits as ICCardPowerOff does).
inline constexpr std::int32_t kSerialApduWaitSeconds = 5;
inline constexpr std::int32_t kSerialPowerOffWaitSeconds = 10;

class LinkCardSession final : public CardSession {
 public:
  // power_off_port reaches the same link as port (serial: without the extension-port switch).
  LinkCardSession(link::CommandPort& port, link::CommandPort& power_off_port, std::int32_t selector)
      : port_(port), power_off_port_(power_off_port), selector_(selector) {}

  Result Open() override;
  Result PowerOn(std::int32_t timeout_s) override;
  Result Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                  std::size_t& answer_length) override;
  void PowerOffAndClose() override;

 private:
  link::CommandPort& port_;
  link::CommandPort& power_off_port_;
  std::int32_t selector_;
  std::int32_t timeout_s_ = 0;
};

}  // namespace mireq::sscard
