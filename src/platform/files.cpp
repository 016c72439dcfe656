// The file code that is the same on every platform: C stdio over the platform's narrow paths,
// and the reader over it.
#include "platform/files.h"

#include <cstdio>

#include "platform/files_seam.h"

namespace mireq::platform {
namespace {

class SystemReader final : public FileReader {
 public:
  ReadStatus ReadWhole(const std::string& path, std::size_t max_size,
                       std::vector<std::uint8_t>& data) override {
    return ReadWholeFile(path, max_size, data);
  }
};

}  // namespace

bool CanOpenForReading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

ReadStatus ReadWholeFile(const std::string& path, std::size_t max_size,
                         std::vector<std::uint8_t>& data) {
  if (!detail::IsFileToRead(path)) return ReadStatus::kCannotOpen;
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

FileReader& SystemFileReader() {
  static SystemReader reader;
  return reader;
}

long WriteWholeFile(const std::string& path, std::span<const std::uint8_t> data) {
  // A new file rather than an old one cut to nothing: a file truncated and rewritten is flushed
  // to the disk when it is closed (ext4, also under Wine, and some Windows file systems), which
  // costs far more than the writing itself.
  std::FILE* file = CreatePrivateFile(path);
  if (file == nullptr) return -1;
  std::size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), file);
  if (std::fclose(file) != 0) written = 0;
  return static_cast<long>(written);
}

}  // namespace mireq::platform
