#include "link/serial_link.h"

#include "link/frame_codec.h"
#include "link/trace.h"

namespace mireq::link {

Result SerialLink::Open(std::int32_t port_number, std::int32_t baud) {
  if (port_number <= 0) return MIREQ_E_BAD_PORT_NUMBER;
  return port_.Open(port_number, baud) ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

Result SerialLink::OpenPath(const std::string& path, std::int32_t baud) {
  return port_.OpenPath(path, baud) ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

void SerialLink::Close() {
  port_.Close();
}

Result SerialLink::Write(const std::uint8_t* bytes, std::size_t count) {
  if (!port_.IsOpen()) return MIREQ_E_PORT_NOT_OPEN;
  if (count == 0) return MIREQ_OK;
  if (bytes == nullptr) return MIREQ_E_NULL_POINTER;
  // Whatever is still queued belongs to an earlier exchange.
  port_.PurgeInput();
  const std::span<const std::uint8_t> frame(bytes, count);
  trace::Frame("serial", trace::Direction::kSent, frame);
  if (port_.Write(frame) != static_cast<std::ptrdiff_t>(count)) {
    port_.Close();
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
  return port_.ReadQueued(into);
}

WaitResult SerialLink::WaitReadable(std::int64_t timeout_ms) {
  return port_.WaitReadable(timeout_ms);
}

}  // namespace mireq::link
