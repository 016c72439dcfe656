// The simulated reader's USB-HID interface, in-process: a HidHost the module's HID link can
// use instead of the machine's devices. Output reports carry raw frames to the same command
// handling as the pty; replies come back as 64-byte input reports (65 with the report ID).
//
// Time runs on the clock given (a fake clock in tests): a read that has to wait for a report
// sleeps on that clock, so the wait costs no real time under a fake clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/hid_device.h"
#include "sim/simulator.h"

namespace mireq::sim {

inline constexpr std::uint16_t kHidVendorId = 0x0483;
inline constexpr std::uint16_t kHidProductId = 0x5750;
inline constexpr std::size_t kHidPayload = 64;
inline constexpr std::size_t kHidReportLength = kHidPayload + 1;  // report ID first

// Faults of the USB side, on top of the reader's own (Simulator::SetFaults).
struct HidFaults {
  // The device is gone: not found, and an open handle fails with "not connected".
  bool unplugged = false;
  // A report whose first byte is not STX goes out before the next reply.
  bool stray_first_report = false;
  // Each report of a reply comes this long after the one before it.
  std::chrono::milliseconds report_gap{0};
  // This many reads wait out their whole limit and get nothing, even with a report waiting
  // (a read that never completes until cancelled).
  int stalled_reads = 0;
};

// Counters the tests read.
struct HidStats {
  int finds = 0;
  int opens = 0;
  int reads = 0;
  int cancels = 0;
  int stalled = 0;  // reads that waited out their limit because of stalled_reads
};

class VirtualHid final : public platform::HidHost {
 public:
  VirtualHid(Simulator& simulator, platform::Clock& clock);
  ~VirtualHid() override;

  void SetFaults(const HidFaults& faults);
  HidFaults& faults() { return faults_; }
  // Unplugging makes every open handle fail; plugging in again gives a new device path, as
  // a real reader may come back at another node.
  void Unplug();
  void Plug();

  HidStats stats() const { return stats_; }
  // Every output report written, report ID included, in order.
  const std::vector<Bytes>& output_reports() const { return output_reports_; }
  void ClearOutputReports() { output_reports_.clear(); }
  // Input reports waiting to be read.
  std::size_t queued_reports() const { return queue_.size(); }

  // For a transport that pushes reports out itself (the socket server): the next report if it
  // is ready at now_ms, and when the next one will be (nullopt: nothing queued or held).
  std::optional<Bytes> PopReady(std::int64_t now_ms);
  std::optional<std::int64_t> NextReadyMs() const;
  // Forgets reports and partial frames (a new connection starts clean).
  void Reset();

  // platform::HidHost
  std::optional<platform::HidDeviceInfo> Find(std::uint16_t vendor, std::uint16_t product) override;
  std::unique_ptr<platform::HidDevice> Open(const std::string& path) override;

  // What the handles call.
  bool Connected(unsigned generation) const {
    return !faults_.unplugged && generation == generation_;
  }
  platform::HidIo Write(std::span<const std::uint8_t> report);
  platform::HidRead Read(std::span<std::uint8_t> report, std::chrono::milliseconds limit);
  void Cancel() { ++stats_.cancels; }

 private:
  struct Queued {
    Bytes report;  // kHidReportLength bytes
    std::int64_t ready_ms = 0;
    bool held = false;  // waits for Simulator::ReleaseHeld
  };

  std::string Path() const;
  void Hear(std::span<const std::uint8_t> payload);
  void Answer(const ScannedFrame& frame);
  bool Ready(const Queued& queued) const;

  Simulator& simulator_;
  platform::Clock& clock_;
  HidFaults faults_;
  HidStats stats_;
  unsigned generation_ = 1;
  unsigned releases_ = 0;  // Simulator::Releases() when the held reports were queued
  Bytes heard_;            // output payload bytes not yet framed
  std::deque<Queued> queue_;
  std::vector<Bytes> output_reports_;
};

}  // namespace mireq::sim
