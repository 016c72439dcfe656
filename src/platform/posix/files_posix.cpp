#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

}  // namespace detail

WriteTarget ExamineWriteTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? WriteTarget::kNothing : WriteTarget::kRefused;
  }
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() ? WriteTarget::kOwnFile
                                                         : WriteTarget::kRefused;
}

void MakeOwnFilePrivate(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0) {
    ::fchmod(fd, st.st_mode & 0700);
  }
  ::close(fd);
}

std::FILE* CreatePrivateFile(const std::string& path) {
  if (path.empty()) return nullptr;
  switch (ExamineWriteTarget(path)) {
    case WriteTarget::kRefused:
      return nullptr;
    case WriteTarget::kOwnFile:
      if (::unlink(path.c_str()) != 0) return nullptr;
      break;
    case WriteTarget::kNothing:
      break;
  }
  // O_EXCL: whatever appeared at path since the check, a link included, is never opened.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace mireq::platform
