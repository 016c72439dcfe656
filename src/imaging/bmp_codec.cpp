/*
 * Converts between the bytes of a BMP file and an Image. Decoding checks the headers, then the
 * extent of the pixel data, then the palette, and allocates the image only after all of them agree
 * with the input. Encoding sizes the whole file first and fills it in place. Both directions
 * handle multi-byte fields as little-endian and convert between the file's padded rows and the
 * tightly packed top-down rows of Image.
 */
#include "imaging/bmp_codec.h"

#include <cstdint>
#include <cstring>

namespace mireq::imaging {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;

// Builds the value byte by byte, so neither alignment nor the machine's byte order matters. The
// caller must have made sure that at + 3 lies inside the span.
std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t Le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Rounds the bits of a row up to whole 32-bit units. Three 24-bit pixels are 72 bits, (72 + 31) /
// 32 gives 3 units, so 12 bytes hold 9 bytes of colour.
std::size_t PaddedRowSize(int width, int bits) {
  return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

}  // namespace

Image DecodeBmp(std::span<const std::uint8_t> file) {
  // The last fixed header field read below ends at byte 49, so this check for 54 bytes covers them
  // all.
  if (file.size() < kFileHeaderSize + kInfoHeaderSize) return {};
  if (file[0] != 'B' || file[1] != 'M') return {};
  const std::uint32_t data_offset = Le32(file, 10);
  const std::uint32_t header_size = Le32(file, 14);
  // 40: BITMAPINFOHEADER; 52, 56: with colour masks; 108, 124: V4 and V5. All share the
  // fields read here.
  if (header_size != 40 && header_size != 52 && header_size != 56 && header_size != 108 &&
      header_size != 124) {
    return {};
  }
  if (kFileHeaderSize + header_size > file.size()) return {};
  const auto width = static_cast<std::int32_t>(Le32(file, 18));
  const auto raw_height = static_cast<std::int32_t>(Le32(file, 22));
  const std::uint16_t planes = Le16(file, 26);
  const std::uint16_t bits = Le16(file, 28);
  const std::uint32_t compression = Le32(file, 30);
  const std::uint32_t colours_used = Le32(file, 46);
  if (planes != 1 || (bits != 24 && bits != 8) || compression != 0) return {};
  // INT32_MIN has no positive counterpart, so it must be refused before the sign is dropped below.
  if (raw_height == INT32_MIN) return {};
  const bool top_down = raw_height < 0;
  const std::int32_t height = top_down ? -raw_height : raw_height;
  // These limits also bound data_size: at most 12288 * 4096 = 50331648 bytes, which cannot
  // overflow even a 32-bit size_t.
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return {};

  const std::size_t row_size = PaddedRowSize(width, bits);
  const std::size_t data_size = row_size * static_cast<std::size_t>(height);
  // The order of the tests matters: the unsigned subtraction cannot wrap once data_offset is known
  // not to exceed the file size.
  if (data_offset < kFileHeaderSize + header_size || data_offset > file.size() ||
      file.size() - data_offset < data_size) {
    return {};
  }

  std::array<std::uint32_t, 256> palette{};
  if (bits == 8) {
    // A count of 0 means the full 256 entries. With a shorter palette the remaining entries stay
    // black, because the array starts zeroed.
    const std::uint32_t count = colours_used == 0 ? 256 : colours_used;
    if (count > 256) return {};
    const std::size_t palette_at = kFileHeaderSize + header_size;
    // The palette must end before the pixel data. As data_offset is already known to lie within
    // the file, this keeps the palette reads inside it too.
    if (palette_at + 4 * static_cast<std::size_t>(count) > data_offset) return {};
    for (std::uint32_t i = 0; i < count; ++i)
      palette[i] = Le32(file, palette_at + 4 * i) & 0xFFFFFF;
  }

  Image image = Image::Create(width, height, bits);
  if (image.empty()) return {};
  if (bits == 8) image.palette() = palette;
  for (std::int32_t y = 0; y < height; ++y) {
    // Bottom-up files store the last row first: with height 3, image row 0 comes from file row 2.
    const std::int32_t file_row = top_down ? y : height - 1 - y;
    std::memcpy(image.row(y), file.data() + data_offset + row_size * file_row, image.stride());
  }
  return image;
}

bool EncodeBmp(const Image& image, std::vector<std::uint8_t>& out) {
  if (image.empty()) return false;
  const std::size_t row_size = PaddedRowSize(image.width(), image.bits());
  const std::size_t palette_size = image.bits() == 8 ? 256 * 4 : 0;
  const std::size_t data_offset = kFileHeaderSize + kInfoHeaderSize + palette_size;
  const std::size_t data_size = row_size * static_cast<std::size_t>(image.height());
  // The zero fill supplies the header fields not written below, compression among them, and the
  // padding at the end of each row.
  out.assign(data_offset + data_size, 0);

  std::uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  Put32(h + 2, static_cast<std::uint32_t>(out.size()));
  Put32(h + 10, static_cast<std::uint32_t>(data_offset));
  Put32(h + 14, kInfoHeaderSize);
  Put32(h + 18, static_cast<std::uint32_t>(image.width()));
  // A positive height marks the file as bottom-up, so it must go together with the reversed row
  // order of the copy loop below.
  Put32(h + 22, static_cast<std::uint32_t>(image.height()));
  Put16(h + 26, 1);
  Put16(h + 28, static_cast<std::uint16_t>(image.bits()));
  Put32(h + 34, static_cast<std::uint32_t>(data_size));
  Put32(h + 38, 3780);  // 96 dots per inch
  Put32(h + 42, 3780);
  if (image.bits() == 8) {
    Put32(h + 46, 256);
    for (std::size_t i = 0; i < 256; ++i) {
      Put32(h + kFileHeaderSize + kInfoHeaderSize + 4 * i, image.palette()[i]);
    }
  }
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(h + data_offset + row_size * static_cast<std::size_t>(image.height() - 1 - y),
                image.row(y), image.stride());
  }
  return true;
}

}  // namespace mireq::imaging
