// A serial line on a fake clock: records what is written and answers each write with the next
// scripted reply (or silence). Waits move the clock instead of sleeping.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "link/command_port.h"
#include "platform/fake_clock.h"

namespace mireq::testing {

class FakeLine final : public link::SerialLine {
 public:
  bool IsOpen() const override { return open; }
  std::ptrdiff_t ReadQueued(std::span<std::uint8_t> into) override {
    std::size_t n = 0;
    while (n < into.size() && !queued_.empty()) {
      into[n++] = queued_.front();
      queued_.pop_front();
    }
    return static_cast<std::ptrdiff_t>(n);
  }
  link::WaitResult WaitReadable(std::int64_t timeout_ms) override {
    if (!queued_.empty()) return link::WaitResult::kReadable;
    clock_.Advance(timeout_ms);
    return link::WaitResult::kTimeout;
  }
  platform::Clock& clock() override { return clock_; }
  Result Open(std::int32_t port_number, std::int32_t baud) override {
    opens.push_back({port_number, baud});
    open = open_result == MIREQ_OK;
    return open_result;
  }
  void Close() override { open = false; }
  Result Write(std::span<const std::uint8_t> bytes) override {
    if (!open) return MIREQ_E_PORT_NOT_OPEN;
    queued_.clear();
    written.insert(written.end(), bytes.begin(), bytes.end());
    writes.emplace_back(bytes.begin(), bytes.end());
    // The extension-port switch gets no answer.
    if (bytes.size() == 3 && bytes[0] == 0x1B) return MIREQ_OK;
    if (!replies.empty()) {
      if (replies.front())
        queued_.insert(queued_.end(), replies.front()->begin(), replies.front()->end());
      replies.pop_front();
    }
    return MIREQ_OK;
  }

  std::int64_t now() { return clock_.NowMs(); }

  bool open = true;
  Result open_result = MIREQ_OK;
  std::vector<std::pair<std::int32_t, std::int32_t>> opens;
  std::vector<std::uint8_t> written;
  std::vector<std::vector<std::uint8_t>> writes;
  // One entry per command written: the bytes the reader sends back, or nullopt for silence.
  std::deque<std::optional<std::vector<std::uint8_t>>> replies;

 private:
  platform::FakeClock clock_;
  std::deque<std::uint8_t> queued_;
};

}  // namespace mireq::testing
