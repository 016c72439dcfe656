#include "link/serial_link.h"

#include "link/frame_codec.h"
#include "link/trace.h"

namespace mireq::link {

Result SerialLink::Open(std::int32_t port_number, std::int32_t baud) {
  if (port_number <= 0) return rc::kBadPortNumber;
  return port_.Open(port_number, baud) ? rc::kOk : rc::kOpenPortFailed;
}

Result SerialLink::OpenPath(const std::string& path, std::int32_t baud) {
  return port_.OpenPath(path, baud) ? rc::kOk : rc::kOpenPortFailed;
}

void SerialLink::Close() {
  port_.Close();
}

Result SerialLink::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!port_.IsOpen()) return rc::kPortNotOpen;
  if (count == 0) return rc::kOk;
  if (bytes == nullptr) return rc::kNullPointer;
  // Whatever is still queued belongs to an earlier exchange.
  port_.PurgeInput();
  const std::span<const std::uint8_t> frame(bytes, count);
  trace::Frame("serial", trace::Direction::kSent, frame);
  if (port_.Write(frame) != static_cast<std::ptrdiff_t>(count)) {
    port_.Close();
    return rc::kOpenPortFailed;
  }
  return rc::kOk;
}

Result SerialLink::WriteExtensionPortSwitch(char c) {
  if (!frame::IsExtensionPort(c)) return rc::kOk;
  const auto command = frame::ExtensionPortSwitch(c);
  return Write(command);
}

std::ptrdiff_t SerialLink::ReadQueued(std::span<std::uint8_t> into) {
  return port_.ReadQueued(into);
}

WaitResult SerialLink::WaitReadable(std::int64_t timeout_ms) {
  return port_.WaitReadable(timeout_ms);
}

}  // namespace mireq::link
