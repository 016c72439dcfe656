// Files and folders through the ANSI calls, so that paths in the system code page (GBK on a
// Chinese system) are taken as they stand.
// clang-format off
#include <windows.h>
#include <shlobj.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

#include <cstdio>

#include "platform/files.h"
#include "platform/files_seam.h"
#include "platform/path_text.h"

namespace mireq::platform {
namespace {

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
}

// Paths are in the system's ANSI code page, which may be a double-byte one (GBK).
bool IsAnsiLeadByte(unsigned char byte) {
  return IsDBCSLeadByte(byte) != FALSE;
}

}  // namespace

const PathSyntax& NativePathSyntax() {
  static const PathSyntax syntax = WindowsPathSyntax(&IsAnsiLeadByte);
  return syntax;
}

bool PathExists(const std::string& path) {
  return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  // SHCreateDirectoryExA wants a full path; a relative one is taken from the current folder.
  char full[MAX_PATH + 1];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return false;
  SHCreateDirectoryExA(nullptr, full, nullptr);
  return IsFolder(path);
}

bool RemoveFile(const std::string& path) {
  if (!path.empty()) DeleteFileA(path.c_str());
  return !PathExists(path);
}

namespace detail {

bool IsFileToRead(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace detail

WriteTarget ExamineWriteTarget(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? WriteTarget::kNothing
                                                                          : WriteTarget::kRefused;
  }
  return (attributes &
          (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0
             ? WriteTarget::kOwnFile
             : WriteTarget::kRefused;
}

void MakeOwnFilePrivate(const std::string&) {}

// A new file takes the folder's inherited permissions: under the user's profile, the user's,
// the system's and the administrators'.
std::FILE* CreatePrivateFile(const std::string& path) {
  if (path.empty()) return nullptr;
  switch (ExamineWriteTarget(path)) {
    case WriteTarget::kRefused:
      return nullptr;
    case WriteTarget::kOwnFile:
      if (!DeleteFileA(path.c_str())) return nullptr;
      break;
    case WriteTarget::kNothing:
      break;
  }
  // CREATE_NEW never opens what appeared at path since the check; with
  // FILE_FLAG_OPEN_REPARSE_POINT a link planted there is not followed either.
  const HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // A device name (NUL, COM1) opens the device, whatever the folder.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) _close(fd);
  return file;
}

}  // namespace mireq::platform
