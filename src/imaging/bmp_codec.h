// The BMP file format: bottom-up (or top-down) rows padded to four bytes, after a 14-byte
// file header and an information header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/image.h"

namespace mireq::imaging {

// Decodes an uncompressed 24-bit or 8-bit (palette) BMP. Anything else, and every file whose
// headers disagree with its size, gives an empty image: the pixel data must lie inside the
// bytes given, so nothing larger than the input is ever allocated.
Image DecodeBmp(std::span<const std::uint8_t> file);

// Encodes an image as a BMP file with a 40-byte information header (8-bit images with their
// 256-colour palette), replacing out. False for an empty image.
bool EncodeBmp(const Image& image, std::vector<std::uint8_t>& out);

}  // namespace mireq::imaging
