#include "work_folder.h"

#include <stdlib.h>
#include <unistd.h>

namespace mireq::cli {

WorkFolder::WorkFolder() {
  std::error_code error;
  previous_ = std::filesystem::current_path(error);
  if (error) return;
  std::string pattern = (std::filesystem::temp_directory_path(error) / "mireq-XXXXXX").string();
  if (error || mkdtemp(pattern.data()) == nullptr) return;
  if (chdir(pattern.c_str()) != 0) {
    std::filesystem::remove(pattern, error);
    return;
  }
  path_ = pattern;
}

WorkFolder::~WorkFolder() {
  if (path_.empty()) return;
  std::error_code error;
  if (chdir(previous_.c_str()) != 0) return;  // keep the files rather than lose our place
  std::filesystem::remove_all(path_, error);
}

}  // namespace mireq::cli
