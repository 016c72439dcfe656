// Serial port seam: the few operations the serial link needs from the OS. One implementation
// per OS (posix/, win32/), chosen by the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/os_error.h"

namespace mireq::platform {

enum class WaitResult {
  kReadable,  // at least one byte is queued
  kTimeout,   // nothing arrived within the time given
  kError,     // the port reports an error that may pass; nothing can be read now
  kHangUp,    // the device went away or its other end closed, and nothing is left to read
};

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens COM port_number (>= 1) at baud, raw 8N1, no flow control, and clears what the port
  // had queued for input. Closes a port that is open first. false when the device does not
  // open; a speed the driver refuses is left as it was (the port still opens, last_error()
  // says why).
  bool Open(int port_number, int baud);
  // The same for a device path (a pty, /dev/ttyUSB0 ...).
  bool OpenPath(const std::string& path, int baud);
  // Closing a closed port does nothing.
  void Close();
  bool IsOpen() const;

  // Writes all bytes and waits until the driver has sent them (at most about 5 s).
  // Returns the number of bytes written, or -1 when the write fails.
  std::ptrdiff_t Write(std::span<const std::uint8_t> bytes);
  // Bytes waiting to be read (0 when unknown).
  std::size_t BytesQueued();
  // Reads what is queued, at most into.size() bytes, without waiting. 0 when nothing is
  // queued, -1 when the read fails.
  std::ptrdiff_t ReadQueued(std::span<std::uint8_t> into);
  // Throws away input that has arrived and not been read. Output is never discarded: a flush of
  // output would drop bytes the other side has not read yet (a pty, some USB adapters).
  void PurgeInput();
  // Waits until a byte is queued or timeout_ms milliseconds have passed.
  WaitResult WaitReadable(std::int64_t timeout_ms);

  // The device path COM port_number stands for: on Linux the value of MIREQ_COM<n> when it is
  // set, else /dev/ttyS<n-1>; on Windows \\.\COM<n>. Empty for port_number <= 0.
  static std::string DevicePath(int port_number);

  // Why the last failed call failed (open, configure, write, read, wait), with the device path;
  // empty when none failed since the port was opened.
  const OsError& last_error() const { return error_; }
  // The path the port was last opened with.
  const std::string& path() const { return path_; }

 private:
  std::intptr_t handle_ = -1;  // file descriptor or HANDLE
  std::string path_;
  OsError error_;
};

}  // namespace mireq::platform
