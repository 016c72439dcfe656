// A reader on a fake HID host, for the attempt and judging rules on a fake clock: it takes raw
// frames from 64-byte output reports, records each command body, and answers with the next
// reply from its script (or stays silent, letting the wait run out on the clock).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/hid_codec.h"
#include "platform/fake_clock.h"
#include "platform/hid_device.h"

namespace mireq::testing {

class FakeIdHid final : public platform::HidHost {
 public:
  static constexpr std::size_t kReport = 65;

  explicit FakeIdHid(platform::FakeClock& clock) : clock_(clock) {}

  // What the reader answers to every command without a scripted reply: nothing (the default),
  // or this frame (length bytes, body, check: STX and ETX are added).
  void AnswerAlways(std::vector<std::uint8_t> reply) { always_ = std::move(reply); }
  // The next command is answered with this reply (before AnswerAlways).
  void AnswerNext(std::vector<std::uint8_t> reply) { script_.push_back(std::move(reply)); }
  // Milliseconds each answer takes to come.
  void set_answer_delay(std::int64_t ms) { delay_ms_ = ms; }
  void set_present(bool present) { present_ = present; }

  const std::vector<std::vector<std::uint8_t>>& bodies() const { return bodies_; }
  int opens() const { return opens_; }

  std::optional<platform::HidDeviceInfo> Find(std::uint16_t, std::uint16_t) override {
    if (!present_) return std::nullopt;
    return platform::HidDeviceInfo{"fake-hid", kReport, kReport};
  }
  std::unique_ptr<platform::HidDevice> Open(const std::string&) override {
    if (!present_) return nullptr;
    ++opens_;
    return std::make_unique<Device>(*this);
  }

  // length hi, length lo, status, data, check for a body of status + data.
  static std::vector<std::uint8_t> Reply(std::uint8_t s1, std::uint8_t s2,
                                         const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> body{s1, s2};
    body.insert(body.end(), data.begin(), data.end());
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(body.size() >> 8),
                                  static_cast<std::uint8_t>(body.size() & 0xFF)};
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(link::hid::XorCheck(body));
    return out;
  }

 private:
  class Device final : public platform::HidDevice {
   public:
    explicit Device(FakeIdHid& host) : host_(host) {}
    platform::HidIo WriteReport(std::span<const std::uint8_t> report) override {
      host_.TakeReport(report.subspan(1));
      return platform::HidIo::kOk;
    }
    platform::HidRead ReadReport(std::span<std::uint8_t> report,
                                 std::chrono::milliseconds limit) override {
      return host_.GiveReport(report, limit.count());
    }
    void CancelRead() override {}

   private:
    FakeIdHid& host_;
  };

  void TakeReport(std::span<const std::uint8_t> payload) {
    pending_.insert(pending_.end(), payload.begin(), payload.end());
    if (pending_.size() < 3 || pending_[0] != 0x02) return;
    const std::size_t length = (std::size_t{pending_[1]} << 8) | pending_[2];
    if (pending_.size() < length + 5) return;
    bodies_.emplace_back(pending_.begin() + 3, pending_.begin() + 3 + length);
    pending_.clear();
    std::optional<std::vector<std::uint8_t>> answer;
    if (!script_.empty()) {
      answer = std::move(script_.front());
      script_.pop_front();
    } else {
      answer = always_;
    }
    if (!answer) return;
    std::vector<std::uint8_t> frame{0x02};
    frame.insert(frame.end(), answer->begin(), answer->end());
    frame.push_back(0x03);
    ready_at_ = clock_.NowMs() + delay_ms_;
    for (std::size_t i = 0; i < frame.size(); i += kReport - 1) {
      std::vector<std::uint8_t> report(kReport, 0);
      const std::size_t n = std::min(kReport - 1, frame.size() - i);
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(i), n, report.begin() + 1);
      reports_.push_back(std::move(report));
    }
  }

  platform::HidRead GiveReport(std::span<std::uint8_t> report, std::int64_t limit_ms) {
    if (reports_.empty() || clock_.NowMs() + limit_ms < ready_at_) {
      clock_.Advance(limit_ms);
      return {platform::HidIo::kTimedOut, 0};
    }
    clock_.Set(std::max(clock_.NowMs(), ready_at_));
    const std::vector<std::uint8_t> next = std::move(reports_.front());
    reports_.pop_front();
    const std::size_t n = std::min(report.size(), next.size());
    std::copy_n(next.begin(), n, report.begin());
    return {platform::HidIo::kOk, n};
  }

  platform::FakeClock& clock_;
  bool present_ = true;
  int opens_ = 0;
  std::int64_t delay_ms_ = 0;
  std::int64_t ready_at_ = 0;
  std::vector<std::uint8_t> pending_;
  std::deque<std::vector<std::uint8_t>> script_;
  std::optional<std::vector<std::uint8_t>> always_;
  std::deque<std::vector<std::uint8_t>> reports_;
  std::vector<std::vector<std::uint8_t>> bodies_;
};

}  // namespace mireq::testing
