// Why an OS call on a device failed, kept by the device objects (as hidapi's hid_error and
// libserialport's sp_last_error_message keep it) and handed up to the link, which traces it and
// makes the user's text from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mireq::platform {

// What a failure amounts to for the user.
enum class OsCause : std::uint8_t {
  kNone,
  kAbsent,      // no such device (ENOENT, ENODEV or ENXIO on open; the file is not found)
  kPermission,  // EACCES, EPERM
  kBusy,        // EBUSY, a port another program holds
  kHangUp,      // the device went away while open (POLLHUP, EIO, ENXIO, ENODEV, ESHUTDOWN)
  kNotADevice,  // the path is no device of the kind asked for (a regular file as serial port)
  kOther,
};

struct OsError {
  std::string action;  // "open", "configure", "write", "read", "wait", "find"
  std::string device;  // path of the device
  int code = 0;        // errno or GetLastError
  OsCause cause = OsCause::kNone;
  std::string text;  // the OS's text for code, with the code: "Permission denied (errno 13)"

  explicit operator bool() const { return cause != OsCause::kNone; }
};

// The error the OS reported for the calling thread's last call (errno, GetLastError).
// opening: the call opened the device, so a missing device is absent rather than gone.
OsError LastOsError(std::string_view action, std::string_view device, bool opening = false);
// The same for a code the caller took itself.
OsError OsErrorOf(int code, std::string_view action, std::string_view device, bool opening = false);
// A failure that is not an OS error code (a hang-up seen by poll, a file that is no tty).
OsError DeviceError(OsCause cause, std::string_view action, std::string_view device,
                    std::string_view text);

}  // namespace mireq::platform
