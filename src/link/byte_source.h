// What a receiver needs from a port: read what is queued, wait for more, and the clock its wait
// budget runs on. The serial link is one; tests use a scripted one on a fake clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/clock.h"
#include "platform/serial_port.h"

namespace mireq::link {

using platform::WaitResult;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual bool IsOpen() const = 0;
  // Reads what is queued, at most into.size() bytes, without waiting: the count, 0 when nothing
  // is queued, -1 when the read fails.
  virtual std::ptrdiff_t ReadQueued(std::span<std::uint8_t> into) = 0;
  // Returns when a byte is queued or timeout_ms milliseconds (of clock()) have passed; may
  // return earlier on an error.
  virtual WaitResult WaitReadable(std::int64_t timeout_ms) = 0;
  virtual platform::Clock& clock() = 0;
};

}  // namespace mireq::link
