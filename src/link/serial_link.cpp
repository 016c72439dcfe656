#include "link/serial_link.h"

#include "link/device_failure.h"
#include "link/frame_codec.h"
#include "link/trace.h"

namespace mireq::link {

void SerialLink::ReportPortFailure() {
  ReportDeviceFailure(DeviceKind::kSerial, port_.last_error());
}

Result SerialLink::Open(std::int32_t port_number, std::int32_t baud) {
  if (port_number <= 0) return MIREQ_E_BAD_PORT_NUMBER;
  return OpenPath(platform::SerialPort::DevicePath(port_number), baud);
}

Result SerialLink::OpenPath(const std::string& path, std::int32_t baud) {
  baud_ = baud;
  // Cleared before the attempt, so a failed open is not also remembered as a hang-up.
  hung_up_ = false;
  const bool opened = port_.OpenPath(path, baud);
  // A port that opened may still have refused its settings.
  ReportPortFailure();
  return opened ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

Result SerialLink::Reopen() {
  // The path is copied first, so the argument does not depend on port_ while port_ is being opened
  // again.
  const std::string path = port_.path();
  return OpenPath(path, baud_);
}

void SerialLink::Close() {
  port_.Close();
  hung_up_ = false;
}

Result SerialLink::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!port_.IsOpen()) return MIREQ_E_PORT_NOT_OPEN;
  if (count == 0) return MIREQ_OK;
  if (bytes == nullptr) return MIREQ_E_NULL_POINTER;
  if (hung_up_ && Reopen() != MIREQ_OK) return MIREQ_E_OPEN_PORT_FAILED;
  // Whatever is still queued belongs to an earlier exchange.
  port_.PurgeInput();
  const std::span<const std::uint8_t> frame(bytes, count);
  trace::Frame("serial", trace::Direction::kSent, frame);
  bool written = port_.Write(frame) == static_cast<std::ptrdiff_t>(count);
  if (!written && port_.last_error().cause == platform::OsCause::kHangUp) {
    // The device went away since the last call and may be back under the same name (a reader
    // pulled and plugged in again): the command goes to the one there now, once.
    written = Reopen() == MIREQ_OK && port_.Write(frame) == static_cast<std::ptrdiff_t>(count);
  }
  if (!written) {
    ReportPortFailure();
    Close();
    return MIREQ_E_OPEN_PORT_FAILED;
  }
  return MIREQ_OK;
}

Result SerialLink::WriteExtensionPortSwitch(char c) {
  if (!frame::IsExtensionPort(c)) return MIREQ_OK;
  const auto command = frame::ExtensionPortSwitch(c);
  return Write(command);
}

std::ptrdiff_t SerialLink::ReadQueued(std::span<std::uint8_t> into) {
  // A port reports a hang-up only once what came before it is read.
  if (hung_up_) return 0;
  const std::ptrdiff_t n = port_.ReadQueued(into);
  if (n < 0) ReportPortFailure();
  return n;
}

WaitResult SerialLink::WaitReadable(std::int64_t timeout_ms) {
  if (hung_up_) return WaitResult::kHangUp;
  const WaitResult waited = port_.WaitReadable(timeout_ms);
  if (waited == WaitResult::kHangUp) hung_up_ = true;
  if (waited == WaitResult::kHangUp || waited == WaitResult::kError) ReportPortFailure();
  return waited;
}

}  // namespace mireq::link
