// The HID link as a command port: the body travels as a raw frame in output reports, the reply
// is reassembled from input reports and split by the HID reply parser.
#pragma once

#include <array>

#include "link/command_port.h"
#include "link/hid_codec.h"
#include "link/hid_link.h"

namespace mireq::link {

class HidCommandPort final : public CommandPort {
 public:
  explicit HidCommandPort(HidLink& link) : link_(link) {}

  Route kind() const override { return Route::kHid; }
  std::size_t max_body() const override { return hid::kMaxBody; }
  // Opens the link on demand: -1 (stage kNotSent) when no reader is found. Raw framing is the
  // HID framing; hex framing does not exist on HID (-11).
  Result Transact(std::span<const std::uint8_t> body, const ReplyWait& wait, PortReply& reply,
                  Framing framing = Framing::kBody) override;
  // Closes the link and opens it again (a freshly found device); -1 when none.
  Result Reconnect() override;
  Result Open(Opening opening) override;
  void Close() override { link_.Close(); }

  HidLink& link() { return link_; }

 private:
  HidLink& link_;
  std::array<std::uint8_t, hid::kMaxFrame> frame_{};
  std::array<std::uint8_t, hid::kReplyArea> received_{};
};

}  // namespace mireq::link
