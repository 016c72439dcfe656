// The card session of the social-security and health card reads over the Reader context's
// links. Serial: the port is opened afresh, the card powered by the command-set selector, each
// APDU carried in a nibble frame (command 26, contact slot) with a fixed 5-second wait and the
// extension-port switch when one is set; power-off goes without the switch; the port is closed
// at the end. HID: the link is opened afresh, APDUs use the caller's time-out, the contact slot
// is powered off and the link closed at the end.
#pragma once

#include <cstdint>

#include "link/command_port.h"
#include "link/hid_command_port.h"
#include "link/hid_link.h"
#include "link/serial_link.h"
#include "sscard/card_files.h"

namespace mireq::sscard {

// Waits of the serial APDU carriage.
inline constexpr std::int32_t kSerialApduWaitSeconds = 5;

struct SerialTarget {
  std::int32_t port = 0;
  std::int32_t baud = 9600;
  char extension_port = '0';
  std::int32_t selector = 2;
};

class SerialCardSession final : public CardSession {
 public:
  SerialCardSession(link::SerialLink& link, SerialTarget target);

  Result Open() override;
  Result PowerOn(std::int32_t timeout_s) override;
  Result Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                  std::size_t& answer_length) override;
  void PowerOffAndClose() override;

 private:
  link::SerialLink& link_;
  link::SerialLinkLine line_;
  SerialTarget target_;
  link::SerialCommandPort port_;   // with the extension-port switch
  link::SerialCommandPort plain_;  // without it (power-off)
};

class HidCardSession final : public CardSession {
 public:
  explicit HidCardSession(link::HidLink& link) : link_(link), port_(link) {}

  Result Open() override;
  Result PowerOn(std::int32_t timeout_s) override;
  Result Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                  std::size_t& answer_length) override;
  void PowerOffAndClose() override;

 private:
  link::HidLink& link_;
  link::HidCommandPort port_;
  std::int32_t timeout_s_ = 0;
};

}  // namespace mireq::sscard
