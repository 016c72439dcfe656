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
  // Non-blocking: opening a FIFO nobody reads would otherwise hang the program here.
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    struct stat st {};
    if (errno == ELOOP) {
      problem = "is a symbolic link";
    } else if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      problem = "is not a regular file";  // a socket (ENXIO), a FIFO nobody reads
    } else {
      problem = std::strerror(errno);
    }
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem = "is not a regular file";
  } else if (::fcntl(fd, F_SETFL, O_APPEND) != 0) {
    problem = std::strerror(errno);
  } else if (st.st_uid != ::geteuid()) {
    problem = "belongs to another user";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, st.st_mode & 0700) != 0) {
    problem = "others may read it and its mode cannot be changed";
  } else if (std::FILE* file = ::fdopen(fd, "a")) {
    return file;
  } else {
    problem = std::strerror(errno);
  }
  ::close(fd);
  return nullptr;
}

}  // namespace mireq::platform
