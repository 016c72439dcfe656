// Injectable clock: every wait budget, pause and retry of the module reads time through it,
// so tests can run them on a fake clock without sleeping. The one exception is the POSIX serial
// port's write time-out, which waits on the OS and reads steady_clock itself.
#pragma once

#include <cstdint>

namespace mireq::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic tick count in milliseconds.
  virtual std::int64_t NowMs() = 0;
  // Pauses the calling thread for ms milliseconds (nothing for ms <= 0).
  virtual void SleepMs(std::int64_t ms) = 0;
};

// The process's clock over std::chrono::steady_clock.
Clock& SystemClock();

}  // namespace mireq::platform
