#include "work_folder.h"

#include <random>
#include <string>

namespace mireq::cli {
namespace fs = std::filesystem;

WorkFolder::WorkFolder() {
  std::error_code error;
  previous_ = fs::current_path(error);
  if (error) return;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return;
  // A new folder of a name nobody else has made (create_directory is false for an old one).
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path folder = temp / ("mireq-" + std::to_string(random() % 1000000000u));
    if (!fs::create_directory(folder, error)) continue;
    fs::current_path(folder, error);
    if (error) {
      fs::remove(folder, error);
      return;
    }
    path_ = folder;
    return;
  }
}

WorkFolder::~WorkFolder() {
  if (path_.empty()) return;
  std::error_code error;
  fs::current_path(previous_, error);
  if (error) return;  // keep the files rather than lose our place
  fs::remove_all(path_, error);
}

}  // namespace mireq::cli
