// The serial link: the one COM port of the process, opened on demand and kept open between
// calls. Every write first throws away unread input, so each reply read after it belongs to
// that command. The Reader context owns one instance.
//
// A failure of the port is traced with the device and the OS's reason and becomes the thread's
// last error text. A port that hangs up ends the wait at once (WaitResult::kHangUp); the next
// write opens the same device again, so a reader that came back is used without a reconnect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/result_codes.h"
#include "link/byte_source.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace mireq::link {

class SerialLink final : public ByteSource {
 public:
  explicit SerialLink(platform::Clock& clock = platform::SystemClock()) : clock_(clock) {}

  // Opens COM port_number at baud (8N1), closing the port that is open first.
  // MIREQ_OK; MIREQ_E_BAD_PORT_NUMBER for port_number <= 0, the link left as it was;
  // MIREQ_E_OPEN_PORT_FAILED
  // (-1) when the device does not open, the link then closed.
  Result Open(std::int32_t port_number, std::int32_t baud);
  // The same for a device path (a pty in tests).
  Result OpenPath(const std::string& path, std::int32_t baud);
  // Closing a closed link does nothing.
  void Close();
  bool IsOpen() const override { return port_.IsOpen(); }

  // Throws away unread input, then writes count bytes. Checks in this order: MIREQ_E_PORT_NOT_OPEN
  // when closed; MIREQ_OK without writing when count is 0; MIREQ_E_NULL_POINTER when bytes is null.
  // After a hang-up the device is opened again first. A failed or short write, or a device that
  // does not open again, closes the link and gives MIREQ_E_OPEN_PORT_FAILED.
  Result Write(const std::uint8_t* bytes, std::size_t count);
  Result Write(std::span<const std::uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
  // Writes ESC '%' c when c is an extension port ('A'..'k'); MIREQ_OK without writing otherwise.
  Result WriteExtensionPortSwitch(char c);

  // ByteSource, for the receivers.
  std::ptrdiff_t ReadQueued(std::span<std::uint8_t> into) override;
  WaitResult WaitReadable(std::int64_t timeout_ms) override;
  platform::Clock& clock() override { return clock_; }

 private:
  // Traces what the port last reported and makes it the thread's last error text.
  void ReportPortFailure();
  Result Reopen();

  platform::Clock& clock_;
  platform::SerialPort port_;
  std::int32_t baud_ = 9600;
  bool hung_up_ = false;
};

}  // namespace mireq::link
