// Files and folders through the ANSI calls, so that paths in the system code page (GBK on a
// Chinese system) are taken as they stand.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <cstdio>

#include "platform/files.h"

namespace mireq::platform {
namespace {

DWORD Attributes(const std::string& path) {
  return path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
}

}  // namespace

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

bool CanOpenForReading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

ReadStatus ReadWholeFile(const std::string& path, std::size_t max_size,
                         std::vector<std::uint8_t>& data) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return ReadStatus::kCannotOpen;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ReadStatus::kCannotOpen;
  ReadStatus status = ReadStatus::kShortRead;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long size = std::ftell(file);
    if (size >= 0 && static_cast<unsigned long>(size) <= max_size &&
        std::fseek(file, 0, SEEK_SET) == 0) {
      data.resize(static_cast<std::size_t>(size));
      const std::size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), file);
      if (got == data.size()) status = ReadStatus::kOk;
    }
  }
  std::fclose(file);
  return status;
}

long WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data) {
  // A new file rather than an old one cut to nothing: a file truncated and rewritten is flushed
  // to the disk when it is closed (ext4 under Wine, and some Windows file systems), which costs
  // far more than the writing itself.
  const DWORD attributes = Attributes(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileA(path.c_str());
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), file);
  if (std::fclose(file) != 0) written = 0;
  return static_cast<long>(written);
}

}  // namespace mireq::platform
