#include "imaging/embedded_files.h"

#include <string>

#include "imaging/bmp_codec.h"

namespace mireq::imaging {

std::span<const std::uint8_t> FindEmbeddedFile(std::string_view name) {
  for (std::size_t i = 0; i < kEmbeddedFileCount; ++i) {
    if (name == kEmbeddedFiles[i].name) {
      return {reinterpret_cast<const std::uint8_t*>(kEmbeddedFiles[i].data),
              kEmbeddedFiles[i].size};
    }
  }
  return {};
}

const Image& TemplateImage(int id) {
  // Decoded once: the templates never change, and a copy costs less than a decoding.
  static Image decoded[4];
  static bool tried[4] = {};
  static const Image none;
  if (id < 206 || id > 209) return none;
  const int slot = id - 206;
  if (!tried[slot]) {
    decoded[slot] = DecodeBmp(FindEmbeddedFile("template" + std::to_string(id) + ".bmp"));
    tried[slot] = true;
  }
  return decoded[slot];
}

Image LoadTemplate(int id) {
  return TemplateImage(id);
}

}  // namespace mireq::imaging
