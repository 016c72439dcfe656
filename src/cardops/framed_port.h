// What a card operation needs from a link to send one framed command: "make sure the link is
// there", "send this body, give me the status bytes and data". The serial line carries the body
// in a nibble frame, the HID link in a raw frame; the operation above does not care.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "link/result_codes.h"
#include "link/serial_link.h"

namespace mireq::cardops {

struct FramedReply {
  // The parser's verdict on the reply (kOk, or -22, -100, -5 for a reply that does not parse).
  // Exchange returns kOk once a reply came back, whatever this says; each operation decides.
  Result parsed = rc::kOk;
  std::array<std::uint8_t, 2> status{};
  std::span<const std::uint8_t> data;  // valid until the next exchange on the same port

  bool StatusOk() const { return status[0] == 0 && status[1] == 0; }
};

class FramedPort {
 public:
  virtual ~FramedPort() = default;
  virtual bool is_hid() const = 0;
  // Opens the link when it is not open: kOk or the failure of the open.
  virtual Result Ready() = 0;
  // Sends body as one command frame and waits timeout_s seconds (as the link's receiver counts
  // them) for the reply. Failures of the write and the wait come back unchanged; a reply that
  // came but does not parse gives kOk with reply.parsed set.
  virtual Result Exchange(std::span<const std::uint8_t> body, std::int32_t timeout_s,
                          FramedReply& reply) = 0;
};

// The serial line: nibble frames, replies collected by the text frame receiver (up to 1024
// characters between STX and ETX). Opens the link on demand with the port number and baud rate
// it is given. Sends no extension-port switch.
class SerialFramedPort final : public FramedPort {
 public:
  static constexpr std::size_t kReplyCapacity = 1024;

  SerialFramedPort(link::SerialLink& link, std::int32_t port_number, std::int32_t baud)
      : link_(link), port_number_(port_number), baud_(baud) {}

  bool is_hid() const override { return false; }
  Result Ready() override;
  // The line itself, for protocols that are not framed (the stripe head's escape sequences).
  link::SerialLink& link() { return link_; }
  Result Exchange(std::span<const std::uint8_t> body, std::int32_t timeout_s,
                  FramedReply& reply) override;

 private:
  link::SerialLink& link_;
  std::int32_t port_number_;
  std::int32_t baud_;
  std::array<std::uint8_t, kReplyCapacity + 1> text_{};
  std::array<std::uint8_t, kReplyCapacity / 2> data_{};
};

}  // namespace mireq::cardops
