#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/files.h"

namespace mireq::platform {

namespace fs = std::filesystem;

bool PathExists(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::exists(fs::path(path), error);
}

bool IsFolder(const std::string& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(fs::path(path), error);
}

bool CreateFolders(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  fs::create_directories(fs::path(path), error);
  return IsFolder(path);
}

bool RemoveFile(const std::string& path) {
  std::error_code error;
  fs::remove(fs::path(path), error);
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
  std::error_code error;
  if (!fs::is_regular_file(fs::path(path), error)) return ReadStatus::kCannotOpen;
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
  // A new file rather than an old one cut to nothing: ext4 writes a truncated file out to the
  // disk when it is closed, which costs a read far more than the writing itself.
  std::error_code error;
  if (fs::is_regular_file(fs::symlink_status(fs::path(path), error))) {
    fs::remove(fs::path(path), error);
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), file);
  if (std::fclose(file) != 0) written = 0;
  return static_cast<long>(written);
}

}  // namespace mireq::platform
