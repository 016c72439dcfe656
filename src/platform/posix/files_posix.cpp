/*
 * File and folder checks, creation and removal for POSIX over std::filesystem. Errors go into a
 * local error_code instead of being thrown, and callers get only a bool or nothing.
 */
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/files_seam.h"
#include "platform/path_text.h"

namespace mireq::platform {

namespace fs = std::filesystem;

const PathSyntax& NativePathSyntax() {
  return kPosixPathSyntax;
}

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
  // Asks the disk, because create_directories returns false for a folder that already exists.
  return IsFolder(path);
}

bool RemoveFile(const std::string& path) {
  std::error_code error;
  fs::remove(fs::path(path), error);
  // A file that was never there counts as removed.
  return !PathExists(path);
}

namespace detail {

bool IsFileToRead(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

void RemoveFileBeforeWrite(const std::string& path) {
  std::error_code error;
  // symlink_status does not follow links, so a symbolic link, like a device, stays in place.
  if (fs::is_regular_file(fs::symlink_status(fs::path(path), error))) {
    fs::remove(fs::path(path), error);
  }
}

}  // namespace detail

}  // namespace mireq::platform
