#include "platform/files.h"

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

FileReader& SystemFileReader() {
  static SystemReader reader;
  return reader;
}

}  // namespace mireq::platform
