#include "link/hid_link.h"

#include "link/call_cancel.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "link/device_failure.h"
#include "link/trace.h"

namespace mireq::link {

using platform::HidIo;

namespace {

// Traces the bytes collected so far together with the code, then hands the code back unchanged.
Result Failed(const hid::ReplyAssembler& assembler, Result result) {
  if (trace::Enabled()) {
    const std::string note = "(failed: " + std::to_string(result) + ")";
    trace::Frame("hid", trace::Direction::kReceived, assembler.Reply(), note);
  }
  return result;
}

}  // namespace

// Widening to 64 bits before the addition keeps the largest timeout from overflowing. A timeout of
// 3 gives 4000 ms.
HidWait HidExchangeWait(std::int32_t timeout_s) {
  if (timeout_s == 0) return {1000, false};
  return {(static_cast<std::int64_t>(timeout_s) + 1) * 1000, false};
}

// The two ranges join without a jump: 300 gives 450 ms and 301 gives 451 ms. Below -150 the wait
// is negative, so the first time test already ends the exchange.
HidWait HidMillisecondWait(std::int32_t timeout_ms) {
  if (timeout_ms == 0) return {1000, false};
  if (timeout_ms > 0 && timeout_ms <= 300) return {450, false};
  return {static_cast<std::int64_t>(timeout_ms) + 150, false};
}

HidWait HidSecondsWait(std::int32_t timeout_s) {
  return {static_cast<std::int64_t>(timeout_s) * 1000, true};
}

// Closing first releases the old host's handle and forgets the path it found before the pointers
// change.
void HidLink::Attach(platform::HidHost& host, platform::Clock& clock) {
  Close();
  host_ = &host;
  clock_ = &clock;
}

// Clears the old result first, so a failed search leaves no stale path or lengths. The report
// lengths are set here alone; reopening a remembered path relies on those already stored.
bool HidLink::Find() {
  path_.clear();
  input_length_ = 0;
  output_length_ = 0;
  const auto info = host_->Find(kReaderVendorId, kReaderProductId);
  if (!info) return false;
  path_ = info->path;
  input_length_ = info->input_report_length;
  output_length_ = info->output_report_length;
  return !path_.empty();
}

void HidLink::Open() {
  // Dropping just the handle keeps the path, so a reopen can skip the search.
  CloseHandle();
  const bool searched = path_.empty();
  if (!(searched && !Find())) {
    device_ = host_->Open(path_);
    // The second attempt is for a remembered path that failed; a path found a moment ago is not
    // searched for again.
    if (!device_ && !searched && Find()) device_ = host_->Open(path_);
  }
  if (!device_) ReportDeviceFailure(DeviceKind::kHid, host_->last_error());
}

Result HidLink::Close() {
  CloseHandle();
  path_.clear();
  input_length_ = 0;
  output_length_ = 0;
  return MIREQ_OK;
}

Result HidLink::Write(std::span<const std::uint8_t> frame) {
  // A device that says it is gone may be back already (a reader pulled and plugged in again
  // since the last call): the command goes to the one found now, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::size_t length = output_length_;
    if (!device_ || length < 2 || length > report_.size()) return MIREQ_E_OPEN_PORT_FAILED;
    const std::span<std::uint8_t> report(report_.data(), length);
    const std::size_t reports = hid::OutputReportCount(frame.size(), length);
    bool gone = false;
    for (std::size_t i = 0; i < reports && !gone; ++i) {
      hid::FillOutputReport(frame, i, report);
      const HidIo io = device_->WriteReport(report);
      if (io == HidIo::kOk) continue;
      ReportDeviceFailure(DeviceKind::kHid, device_->last_error());
      if (io != HidIo::kNotConnected) return MIREQ_E_OPEN_PORT_FAILED;
      gone = true;
    }
    if (!gone) return MIREQ_OK;
    Close();
    Open();
  }
  return MIREQ_E_OPEN_PORT_FAILED;
}

// A limit of 0 takes what is already there, and the first empty or failed read ends the loop. The
// cap, 8192 / 63 + 1 = 131 reports, stops a device that keeps sending from holding the caller
// here.
void HidLink::DropQueuedReports() {
  std::array<std::uint8_t, kHidMaxReport> payload;
  for (std::size_t i = 0; i < kMaxDroppedReports && device_; ++i) {
    if (Read(payload, 0) <= 0) return;
  }
}

int HidLink::Read(std::span<std::uint8_t> destination, std::int64_t limit_ms) {
  const std::size_t length = std::min(input_length_, report_.size());
  if (!device_ || length < 1) {
    // Nothing to read from; pause as a read would, but never past the caller's limit.
    clock_->SleepMs(std::min(kHidNoDevicePauseMs, limit_ms));
    return 0;
  }
  const std::span<std::uint8_t> report(report_.data(), length);
  // With the ID byte zeroed, a read that delivers nothing passes the ID test below and returns 0
  // instead of -1.
  std::fill(report.begin(), report.end(), std::uint8_t{0});
  // A negative limit becomes 0 and 8000 becomes 5000; Exchange covers longer waits with repeated
  // reads.
  const std::int64_t limit = std::clamp<std::int64_t>(limit_ms, 0, kHidReadLimitMs);
  const platform::HidRead read = device_->ReadReport(report, std::chrono::milliseconds(limit));
  std::size_t count = 0;
  switch (read.status) {
    case HidIo::kOk:
      count = std::min(read.count, length);
      break;
    case HidIo::kTimedOut:
      device_->CancelRead();
      break;
    case HidIo::kNotConnected:
      ReportDeviceFailure(DeviceKind::kHid, device_->last_error());
      Close();
      // Returning 0 rather than -1 lets Exchange notice the missing device and end with the
      // timeout code.
      return 0;
    case HidIo::kNoAccess:
      return -1;
    case HidIo::kFailed:
      ReportDeviceFailure(DeviceKind::kHid, device_->last_error());
      // Nothing came; pause briefly so a device failing at once cannot make a caller spin.
      clock_->SleepMs(5);
      break;
  }
  if (report[0] != hid::kReportId) return -1;
  if (count < 2) return 0;
  // Payload beyond the destination's size is dropped; a full 64-byte report yields 63 bytes.
  const std::size_t payload = std::min(count - 1, destination.size());
  std::memcpy(destination.data(), report.data() + 1, payload);
  return static_cast<int>(payload);
}

Result HidLink::Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> reply,
                         std::size_t& reply_length, HidWait wait) {
  if (!device_) return MIREQ_E_OPEN_PORT_FAILED;
  // A reply that came after its exchange gave up would be taken for this command's reply.
  if (reply_overdue_) {
    DropQueuedReports();
    reply_overdue_ = false;
  }
  trace::Frame("hid", trace::Direction::kSent, frame);
  const Result written = Write(frame);
  hid::ReplyAssembler assembler(area_);
  std::array<std::uint8_t, kHidMaxReport> payload;
  const std::int64_t start = clock_->NowMs();
  for (;;) {
    if (wait.time_test_first && clock_->NowMs() - start >= wait.wait_ms) {
      reply_overdue_ = true;
      return Failed(assembler, MIREQ_E_REPLY_TIMEOUT);
    }
    clock_->SleepMs(0);
    const std::int64_t elapsed = clock_->NowMs() - start;
    if (!wait.time_test_first && elapsed >= wait.wait_ms) {
      reply_overdue_ = true;
      return Failed(assembler, MIREQ_E_REPLY_TIMEOUT);
    }
    // A reader that went away will not answer: the wait ends at once, with the code a reply
    // that never came gives. The next exchange opens the device again.
    if (!device_) return Failed(assembler, MIREQ_E_REPLY_TIMEOUT);
    // A cancelled call ends as if its time had run out; its reply may still come.
    if (CallCancelled()) {
      reply_overdue_ = true;
      return Failed(assembler, MIREQ_E_REPLY_TIMEOUT);
    }
    // Waiting past the budget would only delay the -3: a read never outlasts the wait.
    const int n = Read(payload, CancelSlice(std::max<std::int64_t>(wait.wait_ms - elapsed, 0)));
    if (n < 0) {
      if (written != MIREQ_OK) return Failed(assembler, written);
      break;
    }
    if (n == 0) continue;
    const Result added = assembler.Add(std::span(payload.data(), static_cast<std::size_t>(n)));
    if (added != MIREQ_OK) {
      // The rest of a refused reply is still queued; left there, it would be read as the
      // reply to the next command.
      DropQueuedReports();
      return Failed(assembler, added);
    }
    if (assembler.complete()) break;
  }
  const std::span<const std::uint8_t> got = assembler.Reply();
  trace::Frame("hid", trace::Direction::kReceived, got);
  if (got.size() > reply.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  std::copy(got.begin(), got.end(), reply.begin());
  reply_length = got.size();
  return MIREQ_OK;
}

namespace {

// Open returns nothing, so the handle is tested again to learn whether it worked.
Result ExchangeOnDemand(HidLink& link, std::span<const std::uint8_t> frame,
                        std::span<std::uint8_t> reply, std::size_t& reply_length, HidWait wait) {
  if (!link.IsOpen()) link.Open();
  if (!link.IsOpen()) return MIREQ_E_OPEN_PORT_FAILED;
  return link.Exchange(frame, reply, reply_length, wait);
}

}  // namespace

Result HidExchange(HidLink& link, std::span<const std::uint8_t> frame,
                   std::span<std::uint8_t> reply, std::size_t& reply_length,
                   std::int32_t timeout_s) {
  return ExchangeOnDemand(link, frame, reply, reply_length, HidExchangeWait(timeout_s));
}

Result HidExchangeMs(HidLink& link, std::span<const std::uint8_t> frame,
                     std::span<std::uint8_t> reply, std::size_t& reply_length,
                     std::int32_t timeout_ms) {
  return ExchangeOnDemand(link, frame, reply, reply_length, HidMillisecondWait(timeout_ms));
}

// Unlike the other two variants, this one tests the time before each read and adds no margin: 2
// waits 2000 ms, where HidExchange would wait 3000 ms.
Result HidExchangeSeconds(HidLink& link, std::span<const std::uint8_t> frame,
                          std::span<std::uint8_t> reply, std::size_t& reply_length,
                          std::int32_t timeout_s) {
  return ExchangeOnDemand(link, frame, reply, reply_length, HidSecondsWait(timeout_s));
}

}  // namespace mireq::link
