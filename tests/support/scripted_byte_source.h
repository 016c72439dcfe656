// A byte source that plays a script of arrivals on a fake clock: the receivers' wait budgets
// are tested with it without sleeping.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "link/byte_source.h"
#include "platform/fake_clock.h"

namespace mireq::testing {

class ScriptedByteSource final : public link::ByteSource {
 public:
  explicit ScriptedByteSource(platform::FakeClock& clock) : clock_(clock), start_(clock.NowMs()) {}

  // bytes become readable at after_ms milliseconds after the source was made.
  void Arrive(std::int64_t after_ms, std::vector<std::uint8_t> bytes) {
    // After every arrival due at the same time or earlier: scripts keep their order, and one
    // written in time order (as the fuzz targets write theirs) only ever appends.
    const std::int64_t at = start_ + after_ms;
    const auto place = std::upper_bound(arrivals_.begin(), arrivals_.end(), at,
                                        [](std::int64_t t, const Arrival& a) { return t < a.at; });
    arrivals_.insert(place, {at, std::move(bytes)});
  }
  // The next read fails (-1) once.
  void FailNextRead() { fail_next_read_ = true; }
  // Every wait returns at once with a hang-up and nothing can be read (a reader gone).
  void HangUp() { hung_up_ = true; }
  // Every wait returns at once with an error that may pass, and nothing can be read.
  void FailWaits() { failing_ = true; }
  void set_open(bool open) { open_ = open; }

  // Milliseconds since the source was made.
  std::int64_t elapsed() const { return clock_.NowMs() - start_; }
  // Bytes handed out so far, and bytes arrived or still to arrive that nobody read.
  std::size_t taken() const { return taken_; }
  std::size_t left() const {
    std::size_t n = queued_.size();
    for (const auto& a : arrivals_) n += a.bytes.size();
    return n;
  }
  // Largest read asked for, and how many waits there were.
  std::size_t largest_request() const { return largest_request_; }
  int waits() const { return waits_; }

  bool IsOpen() const override { return open_; }

  std::ptrdiff_t ReadQueued(std::span<std::uint8_t> into) override {
    largest_request_ = std::max(largest_request_, into.size());
    if (fail_next_read_) {
      fail_next_read_ = false;
      return -1;
    }
    MoveArrived();
    const std::size_t n = std::min(into.size(), queued_.size());
    std::copy_n(queued_.begin(), n, into.begin());
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(n));
    taken_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

  link::WaitResult WaitReadable(std::int64_t timeout_ms) override {
    ++waits_;
    if (hung_up_) return link::WaitResult::kHangUp;
    if (failing_) return link::WaitResult::kError;
    MoveArrived();
    if (!queued_.empty()) return link::WaitResult::kReadable;
    const std::int64_t limit = clock_.NowMs() + std::max<std::int64_t>(timeout_ms, 0);
    if (!arrivals_.empty() && arrivals_.front().at <= limit) {
      clock_.Set(std::max(arrivals_.front().at, clock_.NowMs()));
      MoveArrived();
      return link::WaitResult::kReadable;
    }
    clock_.Set(limit);
    return link::WaitResult::kTimeout;
  }

  platform::Clock& clock() override { return clock_; }

 private:
  struct Arrival {
    std::int64_t at;
    std::vector<std::uint8_t> bytes;
  };

  void MoveArrived() {
    while (!arrivals_.empty() && arrivals_.front().at <= clock_.NowMs()) {
      queued_.insert(queued_.end(), arrivals_.front().bytes.begin(), arrivals_.front().bytes.end());
      arrivals_.pop_front();
    }
  }

  platform::FakeClock& clock_;
  std::int64_t start_;
  std::deque<Arrival> arrivals_;
  std::deque<std::uint8_t> queued_;
  bool open_ = true;
  bool fail_next_read_ = false;
  bool hung_up_ = false;
  bool failing_ = false;
  std::size_t taken_ = 0;
  std::size_t largest_request_ = 0;
  int waits_ = 0;
};

}  // namespace mireq::testing
