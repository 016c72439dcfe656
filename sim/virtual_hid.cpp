/*
 * Output reports are cut into frames, run through the simulator, and the replies queued as input
 * reports with the time each may be read. Write passes bytes to Hear, which keeps partial frames
 * in heard_ and gives complete ones to Answer; Answer fills queue_, and Read or PopReady empties
 * it from the front. All of this happens inside the caller's call, so a reply is already queued
 * when Write returns. A generation number ties each handle and path to one plugging-in.
 */
#include "sim/virtual_hid.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace mireq::sim {

using platform::HidIo;
using platform::HidRead;

namespace {

// Holds a plain reference, so the VirtualHid has to outlive its handles. The generation is fixed
// at opening: after Unplug and Plug an old handle still gets "not connected" and the host must
// open again.
class Handle final : public platform::HidDevice {
 public:
  Handle(VirtualHid& hid, unsigned generation) : hid_(hid), generation_(generation) {}

  HidIo WriteReport(std::span<const std::uint8_t> report) override {
    if (!hid_.Connected(generation_)) return HidIo::kNotConnected;
    return hid_.Write(report);
  }
  HidRead ReadReport(std::span<std::uint8_t> report, std::chrono::milliseconds limit) override {
    if (!hid_.Connected(generation_)) return {HidIo::kNotConnected, 0};
    return hid_.Read(report, limit);
  }
  void CancelRead() override { hid_.Cancel(); }

 private:
  VirtualHid& hid_;
  unsigned generation_;
};

constexpr std::size_t kRawOverhead = 5;  // STX, length hi, length lo, check, ETX

}  // namespace

VirtualHid::VirtualHid(Simulator& simulator, platform::Clock& clock)
    : simulator_(simulator), clock_(clock) {}

VirtualHid::~VirtualHid() = default;

void VirtualHid::SetFaults(const HidFaults& faults) {
  faults_ = faults;
}

void VirtualHid::Unplug() {
  faults_.unplugged = true;
  queue_.clear();
  heard_.clear();
}

void VirtualHid::Plug() {
  // Without this check, Plug on a connected device would raise the generation and cut off its open
  // handles.
  if (!faults_.unplugged) return;
  faults_.unplugged = false;
  ++generation_;
}

std::string VirtualHid::Path() const {
  return "sim-hid-" + std::to_string(generation_);
}

std::optional<platform::HidDeviceInfo> VirtualHid::Find(std::uint16_t vendor,
                                                        std::uint16_t product) {
  ++stats_.finds;
  if (faults_.unplugged || vendor != kHidVendorId || product != kHidProductId) {
    return std::nullopt;
  }
  return platform::HidDeviceInfo{Path(), kHidReportLength, kHidReportLength};
}

std::unique_ptr<platform::HidDevice> VirtualHid::Open(const std::string& path) {
  if (faults_.unplugged || path != Path()) return nullptr;
  ++stats_.opens;
  return std::make_unique<Handle>(*this, generation_);
}

HidIo VirtualHid::Write(std::span<const std::uint8_t> report) {
  output_reports_.emplace_back(report.begin(), report.end());
  // The device takes whole reports of its own length with report ID 0 only.
  if (report.size() != kHidReportLength || report[0] != 0x00) return HidIo::kFailed;
  Hear(report.subspan(1));
  return HidIo::kOk;
}

// Output payloads carry raw frames back to back; the zero padding after a frame is skipped.
// Anything else that is not STX is heard as noise.
void VirtualHid::Hear(std::span<const std::uint8_t> payload) {
  heard_.insert(heard_.end(), payload.begin(), payload.end());
  for (;;) {
    const auto start = std::find_if(heard_.begin(), heard_.end(), [](auto b) { return b != 0; });
    heard_.erase(heard_.begin(), start);
    if (heard_.empty()) return;
    if (heard_[0] != kStx) {
      const auto stx = std::find(heard_.begin(), heard_.end(), kStx);
      ScannedFrame noise{Family::kNoise, Bytes(heard_.begin(), stx)};
      heard_.erase(heard_.begin(), stx);
      simulator_.Take(noise, std::nullopt);
      continue;
    }
    if (heard_.size() < 3) return;
    // A body of 3 bytes has length bytes 00 03 and makes a frame of 0 * 256 + 3 + 5 = 8 bytes.
    // Until they are all there, they stay in heard_, so a frame may span several reports.
    const std::size_t length = heard_[1] * 256u + heard_[2] + kRawOverhead;
    if (heard_.size() < length) return;
    ScannedFrame frame{Family::kRaw, Bytes(heard_.begin(), heard_.begin() + length)};
    heard_.erase(heard_.begin(), heard_.begin() + length);
    Answer(frame);
  }
}

void VirtualHid::Answer(const ScannedFrame& frame) {
  Outcome outcome = simulator_.Take(frame, std::nullopt);
  if (outcome.pieces.empty()) return;

  // Each byte of the reply becomes available after the pauses before its piece.
  const std::int64_t now = clock_.NowMs();
  // Pauses add up: pieces of 3 and 4 bytes with pauses of 10 and 20 ms give three bytes ready at
  // now + 10 and four at now + 30. One held piece holds every report of the reply.
  std::int64_t at = now;
  Bytes reply;
  std::vector<std::int64_t> ready;
  bool held = false;
  for (const OutPiece& piece : outcome.pieces) {
    at += piece.pause.count();
    held = held || piece.held;
    reply.insert(reply.end(), piece.bytes.begin(), piece.bytes.end());
    ready.insert(ready.end(), piece.bytes.size(), at);
  }
  if (held) releases_ = simulator_.Releases();

  std::int64_t previous = now;
  bool first = true;
  auto push = [&](Bytes payload, std::int64_t ready_ms) {
    // The gap can only delay a report: with a gap of 5 ms, two reports both ready at 100 leave at
    // 100 and 105.
    if (!first) ready_ms = std::max(ready_ms, previous + faults_.report_gap.count());
    first = false;
    previous = ready_ms;
    payload.resize(kHidPayload, 0x00);
    Bytes report{0x00};
    report.insert(report.end(), payload.begin(), payload.end());
    queue_.push_back({std::move(report), ready_ms, held});
  };
  if (faults_.stray_first_report) {
    faults_.stray_first_report = false;
    push(Bytes{0x06, 0x15, 0x06}, ready.empty() ? now : ready.front());
  }
  for (std::size_t at_byte = 0; at_byte < reply.size(); at_byte += kHidPayload) {
    const std::size_t end = std::min(reply.size(), at_byte + kHidPayload);
    // A report can go only when its last byte is ready. A reply of 100 bytes gives payloads of 64
    // and 36 bytes, the second padded with 28 zeros.
    push(Bytes(reply.begin() + at_byte, reply.begin() + end), ready[end - 1]);
  }
  simulator_.Sent(reply, Family::kRaw, 0, outcome.after_sent);
}

// Tells only whether a hold is over, by a change in the release count since Answer noted it;
// callers check the ready time themselves.
bool VirtualHid::Ready(const Queued& queued) const {
  return !queued.held || simulator_.Releases() != releases_;
}

std::optional<Bytes> VirtualHid::PopReady(std::int64_t now_ms) {
  if (queue_.empty() || !Ready(queue_.front()) || queue_.front().ready_ms > now_ms) {
    return std::nullopt;
  }
  Bytes report = std::move(queue_.front().report);
  queue_.pop_front();
  return report;
}

std::optional<std::int64_t> VirtualHid::NextReadyMs() const {
  if (queue_.empty() || !Ready(queue_.front())) return std::nullopt;
  return queue_.front().ready_ms;
}

void VirtualHid::Reset() {
  queue_.clear();
  heard_.clear();
}

HidRead VirtualHid::Read(std::span<std::uint8_t> report, std::chrono::milliseconds limit) {
  ++stats_.reads;
  const std::int64_t limit_ms = std::max<std::int64_t>(limit.count(), 0);
  if (faults_.stalled_reads > 0) {
    --faults_.stalled_reads;
    ++stats_.stalled;
    clock_.SleepMs(limit_ms);
    return {HidIo::kTimedOut, 0};
  }
  if (queue_.empty() || !Ready(queue_.front())) {
    clock_.SleepMs(limit_ms);
    return {HidIo::kTimedOut, 0};
  }
  const std::int64_t wait = queue_.front().ready_ms - clock_.NowMs();
  // The report stays queued: if it is due in 80 ms and the limit is 50, this read times out and
  // the next one waits the remaining 30.
  if (wait > limit_ms) {
    clock_.SleepMs(limit_ms);
    return {HidIo::kTimedOut, 0};
  }
  clock_.SleepMs(wait);
  const Bytes next = std::move(queue_.front().report);
  queue_.pop_front();
  // The report is already off the queue, so whatever does not fit in a shorter buffer is lost.
  const std::size_t count = std::min(report.size(), next.size());
  std::memcpy(report.data(), next.data(), count);
  return {HidIo::kOk, count};
}

}  // namespace mireq::sim
