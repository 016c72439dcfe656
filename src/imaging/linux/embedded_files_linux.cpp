/*
 * Looks up files compiled into the program by exact name in a linear scan and returns views of the
 * table's own bytes, so callers must not free them.
 */
#include <string>

#include "imaging/embedded_files.h"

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

std::span<const std::uint8_t> TemplateFile(int id) {
  // Id 206 becomes "template206.bmp"; ids outside 206 to 209 give an empty span.
  if (id < 206 || id > 209) return {};
  return FindEmbeddedFile("template" + std::to_string(id) + ".bmp");
}

}  // namespace mireq::imaging
