// The serial seam on Windows: a COM port opened as "\\.\COMn", synchronous I/O, reads that
// return at once with what is queued.
#include <windows.h>

#include <algorithm>

#include "platform/serial_port.h"

namespace mireq::platform {
namespace {

constexpr DWORD kQueueSize = 1024;
constexpr DWORD kWriteTimeoutMs = 5000;
// How long one wait for input sleeps at most between queue checks: Windows offers no wait on
// a port opened without overlapped I/O, and the receivers' budgets are kept to this grain.
constexpr DWORD kPollStepMs = 1;

HANDLE Handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Only speed and framing change; whatever else the driver holds (flow control) stays. False
// when the driver refused the settings (GetLastError tells why).
bool ApplySettings(HANDLE port, int baud) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  bool applied = SetCommTimeouts(port, &timeouts) != 0;

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (GetCommState(port, &dcb)) {
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    applied = SetCommState(port, &dcb) != 0 && applied;
  } else {
    applied = false;
  }
  const DWORD refused = applied ? ERROR_SUCCESS : GetLastError();
  SetupComm(port, kQueueSize, kQueueSize);
  // Input only: an output purge drops bytes the reader has not taken yet (a pty under Wine,
  // drivers that finish a write before the bytes are on the line).
  PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR);
  DWORD errors = 0;
  ClearCommError(port, &errors, nullptr);
  SetLastError(refused);
  return applied;
}

}  // namespace

std::string SerialPort::DevicePath(int port_number) {
  if (port_number <= 0) return {};
  return "\\\\.\\COM" + std::to_string(port_number);
}

bool SerialPort::OpenPath(const std::string& path, int baud) {
  Close();
  path_ = path;
  error_ = {};
  HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    error_ = LastOsError("open", path, true);
    return false;
  }
  // A port that refuses the settings still opens, as it always has; the reason is kept.
  if (!ApplySettings(port, baud)) error_ = LastOsError("configure", path);
  handle_ = reinterpret_cast<std::intptr_t>(port);
  return true;
}

void SerialPort::Close() {
  if (handle_ == -1) return;
  CloseHandle(Handle(handle_));
  handle_ = -1;
}

bool SerialPort::IsOpen() const {
  return handle_ != -1;
}

std::ptrdiff_t SerialPort::Write(std::span<const std::uint8_t> bytes) {
  if (handle_ == -1) return -1;
  HANDLE port = Handle(handle_);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 30));
    DWORD written = 0;
    if (!WriteFile(port, bytes.data() + done, chunk, &written, nullptr)) {
      error_ = LastOsError("write", path_);
      return -1;
    }
    if (written == 0) {  // the write time-out ran out
      error_ = DeviceError(OsCause::kOther, "write", path_, "the device took no more bytes");
      break;
    }
    done += written;
  }
  // Wait until the driver has sent them; output is never purged (see ApplySettings).
  FlushFileBuffers(port);
  return static_cast<std::ptrdiff_t>(done);
}

std::size_t SerialPort::BytesQueued() {
  if (handle_ == -1) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(Handle(handle_), &errors, &status)) return 0;
  return status.cbInQue;
}

std::ptrdiff_t SerialPort::ReadQueued(std::span<std::uint8_t> into) {
  if (handle_ == -1) return -1;
  if (into.empty()) return 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1 << 30));
  DWORD got = 0;
  if (!ReadFile(Handle(handle_), into.data(), wanted, &got, nullptr)) {
    error_ = LastOsError("read", path_);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

void SerialPort::PurgeInput() {
  if (handle_ != -1) PurgeComm(Handle(handle_), PURGE_RXABORT | PURGE_RXCLEAR);
}

WaitResult SerialPort::WaitReadable(std::int64_t timeout_ms) {
  if (handle_ == -1) return WaitResult::kError;
  const ULONGLONG deadline =
      GetTickCount64() + static_cast<ULONGLONG>(std::max<std::int64_t>(timeout_ms, 0));
  for (;;) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(Handle(handle_), &errors, &status)) {
      // An open port whose state cannot be read any more has gone (a USB adapter pulled).
      error_ = LastOsError("wait", path_);
      error_.cause = OsCause::kHangUp;
      return WaitResult::kHangUp;
    }
    if (status.cbInQue > 0) return WaitResult::kReadable;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return WaitResult::kTimeout;
    Sleep(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kPollStepMs)));
  }
}

}  // namespace mireq::platform
