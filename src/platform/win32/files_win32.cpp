// Files and folders through the ANSI calls, so that paths in the system code page (GBK on a
// Chinese system) are taken as they stand.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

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

void RemoveFileBeforeWrite(const std::string& path) {
  if (IsFileToRead(path)) DeleteFileA(path.c_str());
}

}  // namespace detail

}  // namespace mireq::platform
