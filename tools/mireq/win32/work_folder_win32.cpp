// Removing the work folder from the console's control handler (its own thread; the read may
// still run). A folder that is the current one cannot be removed, so the tool steps out first.
#include <windows.h>

#include <cstring>

#include "work_folder.h"

namespace mireq::cli::detail {

void RemoveWorkFiles(const char* folder, const char* previous) {
  char path[4096 + 16];
  const std::size_t length = std::strlen(folder);
  if (length + 1 + 16 > sizeof path) return;
  SetCurrentDirectoryA(previous);
  for (const char* name : kWorkFileNames) {
    std::memcpy(path, folder, length);
    path[length] = '\\';
    std::memcpy(path + length + 1, name, std::strlen(name) + 1);
    DeleteFileA(path);
  }
  RemoveDirectoryA(folder);
}

}  // namespace mireq::cli::detail
