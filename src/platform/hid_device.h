// HID device seam: finding the reader among the HID devices, and report I/O on it.
// Implementations: hidraw (posix/), SetupDi + HidD_* with overlapped I/O (win32/), and the
// simulator's virtual device for tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/os_error.h"

namespace mireq::platform {

struct HidDeviceInfo {
  std::string path;
  // Bytes per report with the report ID byte included, as the Windows capabilities count
  // them: a device without numbered reports still gets one leading 0x00.
  std::size_t input_report_length = 0;
  std::size_t output_report_length = 0;
};

enum class HidIo {
  kOk,
  kTimedOut,      // nothing arrived within the limit
  kNotConnected,  // the device is gone (unplugged)
  kNoAccess,      // the buffer could not be written by the system
  kFailed,        // any other failure
};

struct HidRead {
  HidIo status = HidIo::kFailed;
  std::size_t count = 0;  // bytes stored, report ID included; only with kOk
};

// One opened device. Not thread-safe; calls must not overlap (CancelRead aside, see there).
class HidDevice {
 public:
  virtual ~HidDevice() = default;
  // Writes one whole output report, report ID first. kOk only when all of it went out.
  virtual HidIo WriteReport(std::span<const std::uint8_t> report) = 0;
  // Reads one input report into `report`, report ID first (0x00 for a device without
  // numbered reports), waiting at most `limit`. A report longer than `report` is cut.
  virtual HidRead ReadReport(std::span<std::uint8_t> report, std::chrono::milliseconds limit) = 0;
  // Ends a read that timed out so that the next read starts afresh. A report that completed
  // while it was being cancelled is not lost: the next ReadReport returns it.
  virtual void CancelRead() = 0;
  // Why the last failed write or read failed (empty when the device cannot tell).
  virtual OsError last_error() const { return {}; }
};

// The HID devices of the machine.
class HidHost {
 public:
  virtual ~HidHost() = default;
  // The first device, in enumeration order, with these identifiers and its report lengths.
  virtual std::optional<HidDeviceInfo> Find(std::uint16_t vendor, std::uint16_t product) = 0;
  // Opens a device that Find returned, for reading and writing; nullptr on failure.
  virtual std::unique_ptr<HidDevice> Open(const std::string& path) = 0;
  // Why the last Find found nothing or the last Open failed (empty when the host cannot tell):
  // a node of the reader that could not be opened is reported, not passed over in silence.
  virtual OsError last_error() const { return {}; }
};

// The HID devices of this machine (hidraw on Linux).
HidHost& SystemHidHost();

}  // namespace mireq::platform
