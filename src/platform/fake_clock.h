// A clock that moves only when told to: for tests and for the simulator's timing.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace mireq::platform {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_ms = 1000) : now_(start_ms) {}

  std::int64_t NowMs() override { return now_; }
  // Sleeping moves the clock forward and is recorded, so tests can check pauses.
  void SleepMs(std::int64_t ms) override {
    if (ms <= 0) return;
    now_ += ms;
    slept_ += ms;
  }

  void Advance(std::int64_t ms) { now_ += ms; }
  void Set(std::int64_t now_ms) { now_ = now_ms; }
  // Total milliseconds passed to SleepMs.
  std::int64_t slept() const { return slept_; }

 private:
  std::int64_t now_;
  std::int64_t slept_ = 0;
};

}  // namespace mireq::platform
