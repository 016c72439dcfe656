/*
 * Turns an errno value into an OsError: one switch sorts it into a cause that callers can branch
 * on, and strerror_r supplies the text for people. LastOsError takes errno as it stands, so call
 * it before anything that may change it, such as close().
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace mireq::platform {
namespace {

OsCause CauseOf(int code, bool opening) {
  switch (code) {
    case ENOENT:
      return OsCause::kAbsent;
    case ENODEV:
    case ENXIO:
      // The same code means a missing device while opening, but one that went away once it was
      // open.
      return opening ? OsCause::kAbsent : OsCause::kHangUp;
    case EACCES:
    case EPERM:
      return OsCause::kPermission;
    case EBUSY:
      return OsCause::kBusy;
    case EIO:
    case ESHUTDOWN:
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
      return OsCause::kHangUp;
    case ENOTTY:
      return OsCause::kNotADevice;
    default:
      return OsCause::kOther;
  }
}

std::string TextOf(int code) {
  char buffer[256] = {};
  // The GNU strerror_r returns its text, which need not be in buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text != nullptr ? text : "unknown error") + " (errno " + std::to_string(code) +
         ")";
}

}  // namespace

OsError OsErrorOf(int code, std::string_view action, std::string_view device, bool opening) {
  return {std::string(action), std::string(device), code, CauseOf(code, opening), TextOf(code)};
}

OsError LastOsError(std::string_view action, std::string_view device, bool opening) {
  return OsErrorOf(errno, action, device, opening);
}

}  // namespace mireq::platform
