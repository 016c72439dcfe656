// Files built into the library, so that a copied or installed library carries its card
// templates (and on Linux its font mapping) with it: on Linux a table that
// tools/generators/embed_files.py writes, on Windows the resources of the DLL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "imaging/image.h"

namespace mireq::imaging {

struct EmbeddedFile {
  const char* name;
  const char* data;
  std::size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const std::size_t kEmbeddedFileCount;

// The bytes of an embedded file; empty when there is none of that name. Linux only: the
// Windows build carries its files as resources.
std::span<const std::uint8_t> FindEmbeddedFile(std::string_view name);

// The BMP file of card template id; empty for an unknown id. Valid for the life of the process.
std::span<const std::uint8_t> TemplateFile(int id);

// Card templates: 206 resident front, 207 resident back, 208 foreign front, 209 foreign back.
// An empty image for any other id.
Image LoadTemplate(int id);

// The same template without a copy; valid for the life of the process.
const Image& TemplateImage(int id);

}  // namespace mireq::imaging
