// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

#include "platform/private_log.h"

namespace mireq::platform {

bool IsAbsolutePath(std::string_view path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) {
    const char drive = path[0];
    return (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  }
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

// A new file takes the folder's inherited permissions, which under the user's own profile
// (where logs belong) are the user's, the system's and the administrators'.
std::FILE* OpenPrivateLog(const std::string& path, std::string& problem) {
  const HANDLE handle =
      CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    problem = "cannot be opened";
    return nullptr;
  }
  // A pipe or a device is no log file, whatever its name.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    problem = "is a link or not a file";
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_WRONLY);
  if (fd < 0) {
    CloseHandle(handle);
    problem = "cannot be opened";
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "a");
  if (file == nullptr) {
    _close(fd);
    problem = "cannot be opened";
  }
  return file;
}

}  // namespace mireq::platform
