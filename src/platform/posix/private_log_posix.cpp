/*
 * Opens a log for appending and hands it over only after checks on the open descriptor itself, so
 * that the file checked is the file written. Refusals after the open set problem and share the one
 * close() at the end.
 */
#include "platform/private_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mireq::platform {

bool IsAbsolutePath(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

std::FILE* OpenPrivateLog(const std::string& path, std::string& problem) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "is not a regular file";
  } else if (st.st_uid != ::geteuid()) {
    problem = "belongs to another user";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
    problem = "others may read it and its mode cannot be changed";
  } else if (std::FILE* file = ::fdopen(fd, "a")) {
    // From here the FILE owns fd, so the close() below must not run.
    return file;
  } else {
    problem = std::strerror(errno);
  }
  ::close(fd);
  return nullptr;
}

}  // namespace mireq::platform
