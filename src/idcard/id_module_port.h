// The link an ID card operation talks through. The operations in id_card_read.h are written
// once over this class, and so is the class itself: it speaks to the ID module through a
// command port, raw frames for card reads and nibble frames (serial) for the two queries, and
// the serial and the HID route differ only in the port they hand it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result_codes.h"
#include "core/route.h"
#include "link/command_port.h"
#include "link/hid_command_port.h"
#include "link/hid_link.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "session/device_queries.h"

namespace mireq::idcard {

inline constexpr std::int32_t kQueryTimeoutS = 5;

class IdModulePort {
 public:
  virtual ~IdModulePort() = default;
  Route route() const { return port().kind(); }

  // Makes the link ready. Serial: opens it with the Reader context's port and baud when
  // closed (the opening error as is). HID: closes and opens again (-1 without a device).
  Result Prepare();

  // One card read attempt: sends the card read command and collects one reply frame, waiting
  // timeout_s. The result and reply are the command port's: reply.received counts the frame
  // delivered (length bytes through check byte) even when it failed its parse.
  Result CardAttempt(bool fingerprint, std::int32_t timeout_s, link::PortReply& reply);

  // One exchange of a two-byte query (SAM identity, serial number) with a 5 s wait, parsed.
  Result Query(std::array<std::uint8_t, 2> body, link::PortReply& reply);

  // End of a card read: reopens a link that a failure closed. Returns result, or -1 when the
  // HID link has no device afterwards.
  Result Finish(Result result);

  virtual platform::Clock& clock() = 0;

 protected:
  virtual link::CommandPort& port() = 0;
  virtual const link::CommandPort& port() const = 0;
};

class SerialIdPort final : public IdModulePort {
 public:
  SerialIdPort(link::SerialLink& link, session::SerialTarget target)
      : link_(link), line_(link), port_(line_, {false, target.port, target.baud, '0'}) {}

  platform::Clock& clock() override { return link_.clock(); }

 private:
  link::CommandPort& port() override { return port_; }
  const link::CommandPort& port() const override { return port_; }

  link::SerialLink& link_;
  link::SerialLinkLine line_;
  link::SerialCommandPort port_;
};

class HidIdPort final : public IdModulePort {
 public:
  explicit HidIdPort(link::HidLink& link) : link_(link), port_(link) {}

  platform::Clock& clock() override { return link_.clock(); }

 private:
  link::CommandPort& port() override { return port_; }
  const link::CommandPort& port() const override { return port_; }

  link::HidLink& link_;
  link::HidCommandPort port_;
};

}  // namespace mireq::idcard
