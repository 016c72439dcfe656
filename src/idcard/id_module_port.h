// The link an ID card operation talks through. The operations in id_card_read.h are written
// once over this interface; the serial and the HID route each implement it with the frame
// family, receiver and reply parser the reader expects on that link.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "core/route.h"
#include "idcard/id_module.h"
#include "link/hid_link.h"
#include "link/receivers.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "session/device_queries.h"

namespace mireq::idcard {

// A parsed reply: status bytes and the data (pointing into storage the port owns, valid until
// its next call).
struct ModuleReply {
  std::array<std::uint8_t, 2> status{};
  std::span<const std::uint8_t> data;
};

inline constexpr std::int32_t kQueryTimeoutS = 5;

class IdModulePort {
 public:
  virtual ~IdModulePort() = default;
  virtual Route route() const = 0;

  // Makes the link ready. Serial: opens it with the Reader context's port and baud when
  // closed (the opening error as is). HID: closes and opens again (-1 without a device).
  virtual Result Prepare() = 0;

  // One card read attempt: sends frame and collects one reply frame. On MIREQ_OK, reply holds the
  // delivered frame from the length bytes through the check byte and length its count.
  virtual Result CardAttempt(std::span<const std::uint8_t> frame, std::int32_t timeout_s,
                             std::size_t& length) = 0;
  // Parses what the last CardAttempt delivered.
  virtual Result ParseCard(std::size_t length, ModuleReply& out) = 0;

  // One exchange of a two-byte query (SAM identity, serial number) with a 5 s wait, parsed.
  virtual Result Query(std::array<std::uint8_t, 2> body, ModuleReply& out) = 0;

  // End of a card read: reopens a link that a failure closed. Returns result, or -1 when the
  // HID link has no device afterwards.
  virtual Result Finish(Result result) = 0;

  virtual platform::Clock& clock() = 0;
};

class SerialIdPort final : public IdModulePort {
 public:
  SerialIdPort(link::SerialLink& link, session::SerialTarget target)
      : link_(link), target_(target) {}

  Route route() const override { return Route::kSerial; }
  Result Prepare() override;
  Result CardAttempt(std::span<const std::uint8_t> frame, std::int32_t timeout_s,
                     std::size_t& length) override;
  Result ParseCard(std::size_t length, ModuleReply& out) override;
  Result Query(std::array<std::uint8_t, 2> body, ModuleReply& out) override;
  Result Finish(Result result) override;
  platform::Clock& clock() override { return link_.clock(); }

 private:
  link::SerialLink& link_;
  session::SerialTarget target_;
  std::array<std::uint8_t, link::kReceiveCapacity> reply_{};
  std::array<std::uint8_t, link::kReceiveCapacity> data_{};
};

class HidIdPort final : public IdModulePort {
 public:
  explicit HidIdPort(link::HidLink& link) : link_(link) {}

  Route route() const override { return Route::kHid; }
  Result Prepare() override;
  Result CardAttempt(std::span<const std::uint8_t> frame, std::int32_t timeout_s,
                     std::size_t& length) override;
  Result ParseCard(std::size_t length, ModuleReply& out) override;
  Result Query(std::array<std::uint8_t, 2> body, ModuleReply& out) override;
  Result Finish(Result result) override;
  platform::Clock& clock() override { return link_.clock(); }

 private:
  Result Parse(std::size_t length, ModuleReply& out);

  link::HidLink& link_;
  std::array<std::uint8_t, link::kReceiveCapacity> reply_{};
};

}  // namespace mireq::idcard
