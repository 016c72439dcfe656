#include <windows.h>

#include <string>

#include "platform/os_error.h"

namespace mireq::platform {
namespace {

OsCause CauseOf(DWORD code, bool opening) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return OsCause::kAbsent;
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
      return opening ? OsCause::kAbsent : OsCause::kHangUp;
    // A COM port that another program holds is refused with "access denied".
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OsCause::kBusy;
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
      return OsCause::kHangUp;
    default:
      return OsCause::kOther;
  }
}

// In UTF-8, as every text of the error store; the export turns it into GBK.
std::string TextOf(DWORD code) {
  wchar_t buffer[256] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, buffer, 256, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\n' || buffer[length - 1] == L'\r' ||
                        buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
    --length;
  }
  std::string text = "unknown error";
  if (length > 0) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    if (n > 0) {
      text.assign(static_cast<std::size_t>(n), '\0');
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), text.data(), n, nullptr,
                          nullptr);
    }
  }
  return text + " (error " + std::to_string(code) + ")";
}

}  // namespace

OsError OsErrorOf(int code, std::string_view action, std::string_view device, bool opening) {
  const DWORD value = static_cast<DWORD>(code);
  return {std::string(action), std::string(device), code, CauseOf(value, opening), TextOf(value)};
}

OsError LastOsError(std::string_view action, std::string_view device, bool opening) {
  return OsErrorOf(static_cast<int>(GetLastError()), action, device, opening);
}

}  // namespace mireq::platform
