// The HID link: the reader on USB-HID (vendor 0x0483, product 0x5750), found on demand,
// kept open between calls, with raw frames cut into output reports and reassembled from
// input reports. The Reader context owns one instance.
//
// A read that is still waiting when its limit runs out is cancelled at once (HidDevice::
// CancelRead) before Read returns, so the next read never meets a stale one; a report that
// completed during the cancellation is kept and returned by the next read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/result_codes.h"
#include "link/hid_codec.h"
#include "platform/clock.h"
#include "platform/hid_device.h"

namespace mireq::link {

inline constexpr std::uint16_t kReaderVendorId = 0x0483;
inline constexpr std::uint16_t kReaderProductId = 0x5750;

// Longest a pending read waits for its report.
inline constexpr std::int64_t kHidReadLimitMs = 5000;
// A read while no device is held pauses this long and reports nothing.
inline constexpr std::int64_t kHidNoDevicePauseMs = 100;
// Largest report the link handles (report ID included).
inline constexpr std::size_t kHidMaxReport = 1024;
// Most reports dropped after a refused reply: a whole reply area's worth of 64-byte reports.
inline constexpr std::size_t kMaxDroppedReports = hid::kReplyArea / 63 + 1;

// How long an exchange waits for its reply and where the time test sits in each pass.
struct HidWait {
  std::int64_t wait_ms = 1000;
  bool time_test_first = false;  // seconds exchange: test, sleep, read; others: sleep, test, read
};
// HID exchange: 1000 ms for T = 0, else (T + 1) x 1000 ms.
HidWait HidExchangeWait(std::int32_t timeout_s);
// HID millisecond exchange: 1000 ms for T = 0; 450 ms for 0 < T <= 300; else T + 150 ms.
HidWait HidMillisecondWait(std::int32_t timeout_ms);
// HID seconds exchange: T x 1000 ms (T = 0 fails with -3 right after writing).
HidWait HidSecondsWait(std::int32_t timeout_s);

class HidLink {
 public:
  explicit HidLink(platform::HidHost& host = platform::SystemHidHost(),
                   platform::Clock& clock = platform::SystemClock())
      : host_(&host), clock_(&clock) {}

  // Swaps the device host and clock (tests, the simulator). Closes the link first.
  void Attach(platform::HidHost& host, platform::Clock& clock);

  // Finds the reader if no path is known, then opens it. A handle already held is closed
  // and the device opened again. A remembered path that no longer opens is forgotten and
  // the devices searched once more (a reader plugged in again may sit at a new node).
  void Open();
  // Drops the handle, the path and the report lengths, so the next Open searches again.
  Result Close();
  bool IsOpen() const { return device_ != nullptr; }

  // Sends a frame as output reports: report ID 0x00, chunks of R - 1 bytes, zero padding.
  // 0, or -1 (no handle, output reports too short, a failed write). A device found gone
  // is closed and opened again before the -1, so a reader plugged back in is picked up.
  Result Write(std::span<const std::uint8_t> frame);

  // Reads one input report, waiting at most limit_ms (never more than 5000 ms). Copies the
  // payload (everything after the report ID) to destination; returns its count, 0 when
  // nothing came (or no handle: then after a 100 ms pause), -1 when the read failed for
  // good or the report ID is not 0. A device found gone is closed.
  int Read(std::span<std::uint8_t> destination, std::int64_t limit_ms = kHidReadLimitMs);

  // Writes frame and collects one reply frame. On 0, reply holds the L + 3 bytes from length
  // hi through the check byte and reply_length their count. Failures: -1 no reader; -3 the
  // wait elapsed; -5 the first byte is not STX; -22 wrong check byte; -7 a reply longer than
  // the 8192-byte reply area; -52 a reply longer than `reply`. After -5, -22 and -7 the input
  // reports already queued are dropped, so the rest of the refused reply is not taken for
  // the next one; after -3 the next exchange drops them before it writes (a late reply). A
  // device found gone (at the write or a read) ends the wait at once with -3. A read
  // failure after a failed write gives the write's result; after a good write it ends with what had
  // arrived (only bytes actually received are handed on; the parser judges them).
  Result Exchange(std::span<const std::uint8_t> frame, std::span<std::uint8_t> reply,
                  std::size_t& reply_length, HidWait wait);

  const std::string& path() const { return path_; }
  std::size_t input_report_length() const { return input_length_; }
  std::size_t output_report_length() const { return output_length_; }
  platform::Clock& clock() { return *clock_; }

 private:
  bool Find();
  void CloseHandle() { device_.reset(); }
  // Reads and drops the input reports already queued (at most kMaxDroppedReports).
  void DropQueuedReports();

  platform::HidHost* host_;
  platform::Clock* clock_;
  std::string path_;
  std::size_t input_length_ = 0;
  std::size_t output_length_ = 0;
  std::unique_ptr<platform::HidDevice> device_;
  bool reply_overdue_ = false;  // the last exchange timed out: its reply may still come
  std::array<std::uint8_t, kHidMaxReport> report_{};
  std::array<std::uint8_t, hid::kReplyArea> area_{};
};

// Open on demand, then exchange with each variant's wait.
Result HidExchange(HidLink& link, std::span<const std::uint8_t> frame,
                   std::span<std::uint8_t> reply, std::size_t& reply_length,
                   std::int32_t timeout_s);
Result HidExchangeMs(HidLink& link, std::span<const std::uint8_t> frame,
                     std::span<std::uint8_t> reply, std::size_t& reply_length,
                     std::int32_t timeout_ms);
Result HidExchangeSeconds(HidLink& link, std::span<const std::uint8_t> frame,
                          std::span<std::uint8_t> reply, std::size_t& reply_length,
                          std::int32_t timeout_s);

}  // namespace mireq::link
