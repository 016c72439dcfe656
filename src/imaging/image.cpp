/*
 * Creates, reads and combines rasters in memory. Create sets up the rule the other functions rely
 * on: a non-empty image has a depth of 24 or 8 bits and exactly stride times height bytes of
 * pixels. CopyPixels clips its rectangle before it touches a pixel, and Duplicate is built from
 * Create and CopyPixels.
 */
#include "imaging/image.h"

#include <algorithm>
#include <cstring>

namespace mireq::imaging {

Image Image::Create(int width, int height, int bits) {
  Image image;
  // Sizes and depth are checked before any member is set, so a refused image keeps width 0, which
  // is what empty() tests.
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return image;
  if (bits != 24 && bits != 8) return image;
  image.width_ = width;
  image.height_ = height;
  image.bits_ = bits;
  // stride() reads width_ and bits_, so they must be set first. The fill is white at both depths,
  // as index 255 of the grey ramp below is 0xFFFFFF.
  image.pixels_.assign(image.stride() * static_cast<std::size_t>(height), 0xFF);
  for (std::uint32_t i = 0; i < 256; ++i) image.palette_[i] = i << 16 | i << 8 | i;
  return image;
}

std::uint32_t Image::ColourAt(int x, int y) const {
  const std::uint8_t* p = row(y) + static_cast<std::size_t>(x) * bytes_per_pixel();
  if (bits_ == 8) return palette_[*p];
  return static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

bool CopyPixels(Image& destination, int left, int top, int width, int height, const Image& source,
                RasterOp op) {
  if (destination.empty() || source.empty()) return false;
  const bool to24 = destination.bits() == 24;
  // An 8-bit destination receives bare palette indexes and keeps its own palette, so the colours
  // carry over only where the two palettes agree.
  if (!to24 && (source.bits() != 8 || op != RasterOp::kCopy)) return false;

  // Clip the rectangle to the source (which starts at its own top-left) and the destination.
  int src_x = 0;
  int src_y = 0;
  // With left -5 and width 20, the copy starts at source column 5, is 15 wide and lands at column
  // 0.
  if (left < 0) {
    src_x = -left;
    width += left;
    left = 0;
  }
  if (top < 0) {
    src_y = -top;
    height += top;
    top = 0;
  }
  width = std::min({width, source.width() - src_x, destination.width() - left});
  height = std::min({height, source.height() - src_y, destination.height() - top});
  // A rectangle wholly outside either image counts as success with nothing to do.
  if (width <= 0 || height <= 0) return true;

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = source.row(src_y + y) + src_x * source.bytes_per_pixel();
    std::uint8_t* to = destination.row(top + y) + left * destination.bytes_per_pixel();
    if (source.bits() == destination.bits() && op == RasterOp::kCopy) {
      std::memcpy(to, from, static_cast<std::size_t>(width) * destination.bytes_per_pixel());
      continue;
    }
    // Only 24-bit destinations get here, since 8-bit ones were handled by the memcpy above, so a
    // step of 3 bytes is right.
    for (int x = 0; x < width; ++x, to += 3) {
      std::uint8_t b, g, r;
      if (source.bits() == 24) {
        b = from[3 * x];
        g = from[3 * x + 1];
        r = from[3 * x + 2];
      } else {
        const std::uint32_t c = source.palette()[from[x]];
        b = static_cast<std::uint8_t>(c);
        g = static_cast<std::uint8_t>(c >> 8);
        r = static_cast<std::uint8_t>(c >> 16);
      }
      if (op == RasterOp::kAnd) {
        to[0] &= b;
        to[1] &= g;
        to[2] &= r;
      } else {
        to[0] = b;
        to[1] = g;
        to[2] = r;
      }
    }
  }
  return true;
}

Image Duplicate(const Image& source) {
  if (source.empty()) return {};
  Image copy = Image::Create(source.width(), source.height(), source.bits());
  // CopyPixels does not carry the palette over, so without this line an 8-bit copy would keep the
  // grey ramp from Create.
  copy.palette() = source.palette();
  CopyPixels(copy, 0, 0, source.width(), source.height(), source, RasterOp::kCopy);
  return copy;
}

}  // namespace mireq::imaging
