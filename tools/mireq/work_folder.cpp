#include "work_folder.h"

#include <atomic>
#include <cstring>
#include <random>
#include <string>

namespace mireq::cli {
namespace fs = std::filesystem;

namespace detail {

// The folder of the read under way, for the stop signals' handler: plain characters, published
// by the flag once complete.
constexpr std::size_t kFolderTextSize = 4096;
char g_folder[kFolderTextSize];
char g_previous[kFolderTextSize];
std::atomic<bool> g_folder_in_use{false};

void RemoveWorkFiles(const char* folder, const char* previous);

}  // namespace detail

namespace {

void Publish(const fs::path& folder, const fs::path& previous) {
  const std::string text = folder.string();
  const std::string back = previous.string();
  if (text.size() >= detail::kFolderTextSize || back.size() >= detail::kFolderTextSize) return;
  std::memcpy(detail::g_folder, text.c_str(), text.size() + 1);
  std::memcpy(detail::g_previous, back.c_str(), back.size() + 1);
  detail::g_folder_in_use.store(true);
}

}  // namespace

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
    // The encoded photo lands here: others may not look in.
    fs::permissions(folder, fs::perms::owner_all, error);
    Publish(folder, previous_);
    fs::current_path(folder, error);
    if (error) {
      detail::g_folder_in_use.store(false);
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
  detail::g_folder_in_use.store(false);
  fs::remove_all(path_, error);
}

void RemoveWorkFolderFromSignal() {
  if (!detail::g_folder_in_use.load()) return;
  detail::RemoveWorkFiles(detail::g_folder, detail::g_previous);
}

}  // namespace mireq::cli
