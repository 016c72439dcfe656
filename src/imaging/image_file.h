// Image files: loading BMP and JPEG files and saving images in an explicitly chosen format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "imaging/image.h"

namespace mireq::imaging {

enum class ImageFileFormat { kBmp, kJpeg };

// Photo type 1 selects BMP, every other value JPEG.
constexpr ImageFileFormat FormatForPhotoType(std::int32_t photo_type) {
  return photo_type == 1 ? ImageFileFormat::kBmp : ImageFileFormat::kJpeg;
}

// Largest image file the module reads: a 4096 x 4096 24-bit BMP and its headers.
inline constexpr std::size_t kMaxImageFileSize = 3u * kMaxImageSide * kMaxImageSide + 4096;

// Decodes BMP or JPEG bytes (told apart by their first bytes); empty when neither.
Image DecodeImage(std::span<const std::uint8_t> file);

// Loads an image file; an empty image when it is missing, too large or not decodable.
Image LoadImageFile(const std::string& path);

// Encodes an image in the given format, replacing out.
bool EncodeImage(const Image& image, ImageFileFormat format, std::vector<std::uint8_t>& out);

// Writes an image to path in the given format, whatever the extension of path; an existing
// file is replaced. MIREQ_OK, or MIREQ_E_EXECUTION_FAILED when the image is empty or cannot be
// encoded or the file cannot be written whole (an existing file may then be left as it was).
Result SaveImage(const Image& image, const std::string& path, ImageFileFormat format);

}  // namespace mireq::imaging
