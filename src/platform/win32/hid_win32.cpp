// The HID seam on Windows: devices found through SetupDi and HidD_*, reports moved with
// overlapped I/O so that a read can be given a time limit.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on
// These two headers of mingw-w64 declare C functions without extern "C".
extern "C" {
// clang-format off
#include <hidsdi.h>
#include <hidpi.h>
// clang-format on
}

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/hid_device.h"

namespace mireq::platform {
namespace {

constexpr DWORD kWriteLimitMs = 5000;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

HidIo ErrorToIo(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_NOT_CONNECTED:
      return HidIo::kNotConnected;
    case ERROR_NOACCESS:
      return HidIo::kNoAccess;
    default:
      return HidIo::kFailed;
  }
}

class WindowsHidDevice final : public HidDevice {
 public:
  WindowsHidDevice(HANDLE device, std::string path)
      : path_(std::move(path)),
        device_(device),
        read_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        write_event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

  ~WindowsHidDevice() override { CancelRead(); }

  bool ready() const { return device_.valid() && read_event_.valid() && write_event_.valid(); }

  OsError last_error() const override { return error_; }

  HidIo WriteReport(std::span<const std::uint8_t> report) override {
    OVERLAPPED overlapped{};
    overlapped.hEvent = write_event_.get();
    ResetEvent(write_event_.get());
    DWORD written = 0;
    if (!WriteFile(device_.get(), report.data(), static_cast<DWORD>(report.size()), &written,
                   &overlapped)) {
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return Failed(error, "write");
      if (WaitForSingleObject(write_event_.get(), kWriteLimitMs) != WAIT_OBJECT_0) {
        CancelIoEx(device_.get(), &overlapped);
        GetOverlappedResult(device_.get(), &overlapped, &written, TRUE);
        error_ =
            DeviceError(OsCause::kOther, "write", path_, "the device took no report within 5 s");
        return HidIo::kFailed;
      }
      if (!GetOverlappedResult(device_.get(), &overlapped, &written, FALSE)) {
        return Failed(GetLastError(), "write");
      }
    }
    return written == report.size() ? HidIo::kOk : HidIo::kFailed;
  }

  HidRead ReadReport(std::span<std::uint8_t> report, std::chrono::milliseconds limit) override {
    if (report.size() < 2) return {HidIo::kFailed, 0};
    if (completed_) {
      completed_ = false;
      return Deliver(report, completed_count_);
    }
    if (!pending_) {
      buffer_.assign(report.size(), 0);
      read_overlapped_ = OVERLAPPED{};
      read_overlapped_.hEvent = read_event_.get();
      ResetEvent(read_event_.get());
      DWORD got = 0;
      if (ReadFile(device_.get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), &got,
                   &read_overlapped_)) {
        return Deliver(report, got);
      }
      const DWORD error = GetLastError();
      if (error != ERROR_IO_PENDING) return {Failed(error, "read"), 0};
      pending_ = true;
    }
    const DWORD wait = static_cast<DWORD>(std::clamp<std::int64_t>(limit.count(), 0, 0x7FFFFFFF));
    switch (WaitForSingleObject(read_event_.get(), wait)) {
      case WAIT_OBJECT_0: {
        pending_ = false;
        DWORD got = 0;
        if (!GetOverlappedResult(device_.get(), &read_overlapped_, &got, FALSE)) {
          return {Failed(GetLastError(), "read"), 0};
        }
        return Deliver(report, got);
      }
      case WAIT_TIMEOUT:
        return {HidIo::kTimedOut, 0};
      default:
        return {HidIo::kFailed, 0};
    }
  }

  void CancelRead() override {
    if (!pending_) return;
    CancelIoEx(device_.get(), &read_overlapped_);
    DWORD got = 0;
    // The read may have completed before the cancel reached it: keep that report.
    if (GetOverlappedResult(device_.get(), &read_overlapped_, &got, TRUE)) {
      completed_ = true;
      completed_count_ = got;
    }
    pending_ = false;
  }

 private:
  HidIo Failed(DWORD code, std::string_view action) {
    error_ = OsErrorOf(static_cast<int>(code), action, path_);
    return ErrorToIo(code);
  }

  HidRead Deliver(std::span<std::uint8_t> report, DWORD got) {
    const std::size_t count = std::min<std::size_t>({got, buffer_.size(), report.size()});
    std::memcpy(report.data(), buffer_.data(), count);
    return {HidIo::kOk, count};
  }

  std::string path_;
  OsError error_;
  Handle device_;
  Handle read_event_;
  Handle write_event_;
  OVERLAPPED read_overlapped_{};
  std::vector<std::uint8_t> buffer_;
  bool pending_ = false;
  bool completed_ = false;
  DWORD completed_count_ = 0;
};

// Report lengths and identifiers of one device interface, or false when it is not ours.
bool Probe(const char* path, std::uint16_t vendor, std::uint16_t product, HidDeviceInfo& info) {
  // No access rights: enough for attributes and capabilities, and allowed for devices that
  // another process holds exclusively (keyboards, mice).
  Handle probe(
      CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!probe.valid()) return false;
  HIDD_ATTRIBUTES attributes{};
  attributes.Size = sizeof attributes;
  if (!HidD_GetAttributes(probe.get(), &attributes)) return false;
  if (attributes.VendorID != vendor || attributes.ProductID != product) return false;
  info.path = path;
  PHIDP_PREPARSED_DATA preparsed = nullptr;
  if (HidD_GetPreparsedData(probe.get(), &preparsed)) {
    HIDP_CAPS caps{};
    if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
      info.input_report_length = caps.InputReportByteLength;
      info.output_report_length = caps.OutputReportByteLength;
    }
    HidD_FreePreparsedData(preparsed);
  }
  return true;
}

class SetupDiHost final : public HidHost {
 public:
  std::optional<HidDeviceInfo> Find(std::uint16_t vendor, std::uint16_t product) override {
    GUID hid_class{};
    HidD_GetHidGuid(&hid_class);
    HDEVINFO set =
        SetupDiGetClassDevsA(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
      error_ = LastOsError("find", "HID devices");
      return std::nullopt;
    }
    std::optional<HidDeviceInfo> found;
    SP_DEVICE_INTERFACE_DATA interface_data{};
    interface_data.cbSize = sizeof interface_data;
    std::vector<std::uint8_t> detail_buffer;
    for (DWORD index = 0;
         !found && SetupDiEnumDeviceInterfaces(set, nullptr, &hid_class, index, &interface_data);
         ++index) {
      DWORD size = 0;
      SetupDiGetDeviceInterfaceDetailA(set, &interface_data, nullptr, 0, &size, nullptr);
      if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
      detail_buffer.assign(size, 0);
      auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail_buffer.data());
      detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
      if (!SetupDiGetDeviceInterfaceDetailA(set, &interface_data, detail, size, nullptr, nullptr)) {
        continue;
      }
      HidDeviceInfo info;
      if (Probe(detail->DevicePath, vendor, product, info)) found = std::move(info);
    }
    SetupDiDestroyDeviceInfoList(set);
    error_ = found ? OsError{}
                   : DeviceError(OsCause::kAbsent, "find", "HID devices",
                                 "no HID reader (vendor 0483, product 5750) is connected");
    return found;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    HANDLE device =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
      error_ = LastOsError("open", path, true);
      return nullptr;
    }
    auto opened = std::make_unique<WindowsHidDevice>(device, path);
    if (!opened->ready()) {
      error_ = LastOsError("open", path);
      return nullptr;
    }
    error_ = {};
    return opened;
  }

  OsError last_error() const override { return error_; }

 private:
  OsError error_;
};

}  // namespace

HidHost& SystemHidHost() {
  static SetupDiHost host;
  return host;
}

}  // namespace mireq::platform
