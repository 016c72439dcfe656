// Raster images: the card templates, the face pictures and the head photo.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mireq::imaging {

// Largest width or height of an image. Far above every picture of the module (340 x 217 at
// most) and low enough that a hostile file header cannot ask for a huge allocation.
inline constexpr int kMaxImageSide = 4096;

// A raster of width x height pixels, 24 bits (blue, green, red bytes) or 8 bits (an index
// into a palette of 256 colours). Rows are kept top-down and tightly packed. An image made
// with no or invalid sizes is empty: it has no pixels and operations on it fail.
class Image {
 public:
  Image() = default;

  // A white image of that size and depth, or an empty one when the size is outside
  // 1..kMaxImageSide or bits is neither 24 nor 8. An 8-bit image starts with a grey ramp.
  static Image Create(int width, int height, int bits);

  bool empty() const { return width_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  int bits() const { return bits_; }
  int bytes_per_pixel() const { return bits_ / 8; }
  std::size_t stride() const { return static_cast<std::size_t>(width_) * bytes_per_pixel(); }

  std::uint8_t* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const {
    return pixels_.data() + static_cast<std::size_t>(y) * stride();
  }
  std::span<std::uint8_t> pixels() { return pixels_; }
  std::span<const std::uint8_t> pixels() const { return pixels_; }

  // 8-bit images: colour i as 0x00RRGGBB.
  std::array<std::uint32_t, 256>& palette() { return palette_; }
  const std::array<std::uint32_t, 256>& palette() const { return palette_; }

  // The colour of a pixel as 0x00RRGGBB, whatever the depth. The point must be inside.
  std::uint32_t ColourAt(int x, int y) const;

 private:
  int width_ = 0;
  int height_ = 0;
  int bits_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::array<std::uint32_t, 256> palette_{};
};

enum class RasterOp {
  kCopy,  // destination = source
  kAnd,   // destination = destination AND source, bit by bit
};

// Combines the width x height rectangle at the top-left of source into destination at
// (left, top), clipped to both images. An 8-bit source is combined through its palette into
// a 24-bit destination; an 8-bit destination takes only plain copies from an 8-bit source.
// False when either image is empty or the depths cannot be combined.
bool CopyPixels(Image& destination, int left, int top, int width, int height, const Image& source,
                RasterOp op);

// A new image of the same size and depth (palette included) holding the same pixels.
Image Duplicate(const Image& source);

}  // namespace mireq::imaging
