// Files built into the library (tools/generators/embed_files.py writes the table), so that a
// copied or installed library carries its card templates and font mapping with it.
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

// The bytes of an embedded file; empty when there is none of that name.
std::span<const std::uint8_t> FindEmbeddedFile(std::string_view name);

// Card templates: 206 resident front, 207 resident back, 208 foreign front, 209 foreign back.
// An empty image for any other id.
Image LoadTemplate(int id);

// The same template without a copy; valid for the life of the process.
const Image& TemplateImage(int id);

}  // namespace mireq::imaging
