// Removing the work folder from a signal handler: unlink and rmdir are async-signal-safe.
#include <unistd.h>

#include <cstring>

#include "work_folder.h"

namespace mireq::cli::detail {

void RemoveWorkFiles(const char* folder, const char*) {
  char path[4096 + 16];
  const std::size_t length = std::strlen(folder);
  if (length + 1 + 16 > sizeof path) return;
  for (const char* name : kWorkFileNames) {
    std::memcpy(path, folder, length);
    path[length] = '/';
    std::memcpy(path + length + 1, name, std::strlen(name) + 1);
    ::unlink(path);
  }
  ::rmdir(folder);
}

}  // namespace mireq::cli::detail
