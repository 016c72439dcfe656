/*
 * Checks the BMP encoder byte by byte against a small picture, then uses its output as the
 * starting point for the decoder tests. Those tests either read the file back unchanged or patch
 * header fields at their fixed offsets, reorder rows, or cut bytes off. A refused file shows as an
 * empty Image rather than an error code, so the tests look at empty() first. The last test covers
 * the size and depth limits that Image::Create applies.
 */
#include "imaging/bmp_codec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/image.h"

namespace mireq::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the value low byte first, as BMP headers store it, over four existing bytes. The vector
// is not grown, so at + 4 must lie within it.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 3 x 2 image with a distinct colour in every pixel.
Image Sample24() {
  // With y below 2 and steps of 10 in x, no two pixels share a value in a channel; pixel (2, 1) is
  // B=21, G=121, R=221. A swapped row, column or channel therefore shows.
  Image image = Image::Create(3, 2, 24);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      std::uint8_t* p = image.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(10 * x + y);        // blue
      p[1] = static_cast<std::uint8_t>(100 + 10 * x + y);  // green
      p[2] = static_cast<std::uint8_t>(200 + 10 * x + y);  // red
    }
  }
  return image;
}

TEST(EncodeBmp, WritesBottomUpRowsPaddedToFourBytes) {
  Bytes file;
  ASSERT_TRUE(EncodeBmp(Sample24(), file));
  // 54 bytes of headers, then two rows of 9 pixel bytes padded to 12.
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  // The size field has four bytes, but 78 fits in the first.
  EXPECT_EQ(file[2], 54 + 24);  // file size
  EXPECT_EQ(file[10], 54);      // pixel data offset
  EXPECT_EQ(file[14], 40);      // information header size
  EXPECT_EQ(file[18], 3);       // width
  EXPECT_EQ(file[22], 2);       // height, positive: bottom-up
  EXPECT_EQ(file[28], 24);      // bits per pixel
  // The first stored row is the bottom row (y = 1): pixel 0 is B=1, G=101, R=201.
  EXPECT_EQ(file[54], 1);
  EXPECT_EQ(file[55], 101);
  EXPECT_EQ(file[56], 201);
  // The 9 pixel bytes of the first row fill offsets 54 to 62, so 63 is the first of three padding
  // bytes.
  EXPECT_EQ(file[63], 0);    // padding
  // The second stored row starts at 54 + 12 = 66, and green is its second byte.
  EXPECT_EQ(file[67], 100);  // then the top row: green of pixel 0 of y = 0
}

TEST(DecodeBmp, ReadsBackWhatEncodeWrote) {
  // The widths cover every padding length: 1 pixel takes 3 bytes and needs 1 more, 2 need 2, 3
  // need 3, and 4 need none.
  for (int width : {1, 2, 3, 4, 5, 102, 340}) {
    Image image = Image::Create(width, 3, 24);
    for (std::size_t i = 0; i < image.pixels().size(); ++i) {
      image.pixels()[i] = static_cast<std::uint8_t>(i * 7);
    }
    Bytes file;
    ASSERT_TRUE(EncodeBmp(image, file));
    const Image back = DecodeBmp(file);
    ASSERT_FALSE(back.empty()) << width;
    EXPECT_EQ(back.width(), width);
    EXPECT_EQ(back.height(), 3);
    EXPECT_EQ(back.bits(), 24);
    EXPECT_TRUE(std::equal(back.pixels().begin(), back.pixels().end(), image.pixels().begin()))
        << width;
  }
}

TEST(DecodeBmp, ReadsPaletteImagesAndTopDownRows) {
  Image image = Image::Create(5, 2, 8);
  image.palette()[3] = 0x112233;
  image.palette()[9] = 0xA0B0C0;
  image.row(0)[0] = 3;
  image.row(1)[4] = 9;
  Bytes file;
  ASSERT_TRUE(EncodeBmp(image, file));
  const Image back = DecodeBmp(file);
  ASSERT_EQ(back.bits(), 8);
  // ColourAt resolves the palette index, so the expected value is the palette entry and not the
  // stored 3.
  EXPECT_EQ(back.ColourAt(0, 0), 0x112233u);
  EXPECT_EQ(back.ColourAt(4, 1), 0xA0B0C0u);

  // Same pixels stored top-down (negative height).
  Bytes top_down = file;
  // The height field sits at offset 22; a negative value means that the first stored row is the
  // top one.
  Put32(top_down, 22, static_cast<std::uint32_t>(-2));
  // The pixels follow the file header, the information header and 256 palette entries of 4 bytes,
  // at offset 1078.
  const std::size_t offset = 14 + 40 + 1024;
  // Each row of 5 pixels is padded to 8 bytes. Exchanging the two rows cancels the change of
  // direction, so the decoded picture must stay the same.
  std::swap_ranges(top_down.begin() + offset, top_down.begin() + offset + 8,
                   top_down.begin() + offset + 8);
  const Image flipped = DecodeBmp(top_down);
  ASSERT_FALSE(flipped.empty());
  EXPECT_EQ(flipped.ColourAt(0, 0), 0x112233u);
  EXPECT_EQ(flipped.ColourAt(4, 1), 0xA0B0C0u);
}

TEST(DecodeBmp, HostileHeadersGiveEmptyImage) {
  Bytes good;
  ASSERT_TRUE(EncodeBmp(Sample24(), good));
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  // Each case damages one field of a valid file. Width 5 needs rows of 16 bytes, 32 in all, and
  // height 3 needs 36, but the file holds 24. The most negative height has no positive counterpart
  // in 32 bits.
  const Case cases[] = {
      {"huge width", 18, 0x7FFFFFFF},
      {"huge height", 22, 0x7FFFFFFF},
      {"most negative height", 22, 0x80000000},
      {"width beyond the limit", 18, kMaxImageSide + 1},
      {"zero width", 18, 0},
      {"zero height", 22, 0},
      {"width larger than the data", 18, 5},
      {"height larger than the data", 22, 3},
      {"data offset past the end", 10, 1000},
      {"data offset inside the headers", 10, 20},
      {"unknown header size", 14, 41},
      {"header size past the end", 14, 124},
      {"RLE compression", 30, 1},
      {"32 bits per pixel", 28, 32},
      {"two planes", 26, 2},
  };
  for (const Case& c : cases) {
    Bytes file = good;
    // Planes and bits per pixel are 16-bit fields. Writing four bytes at 26 would also overwrite
    // the depth at 28, and four at 28 the compression at 30, so the case would no longer test one
    // field.
    if (c.at == 26 || c.at == 28) {
      file[c.at] = static_cast<std::uint8_t>(c.value);
      file[c.at + 1] = 0;
    } else {
      Put32(file, c.at, c.value);
    }
    EXPECT_TRUE(DecodeBmp(file).empty()) << c.what;
  }
  Bytes not_bmp = good;
  not_bmp[1] = 'X';
  EXPECT_TRUE(DecodeBmp(not_bmp).empty());
}

TEST(DecodeBmp, PaletteCountsBeyondTheFileGiveEmptyImage) {
  Image image = Image::Create(4, 4, 8);
  Bytes good;
  ASSERT_TRUE(EncodeBmp(image, good));
  Bytes too_many = good;
  // Offset 46 holds the number of palette colours; 8-bit pixels can address 256 at most.
  Put32(too_many, 46, 257);
  EXPECT_TRUE(DecodeBmp(too_many).empty());
  Bytes palette_over_pixels = good;
  Put32(palette_over_pixels, 10, 14 + 40 + 16);  // pixels start inside the 256-entry palette
  EXPECT_TRUE(DecodeBmp(palette_over_pixels).empty());
}

// Every cut of a valid file must fail cleanly; under ASan an over-read would show.
TEST(DecodeBmp, EveryTruncationGivesEmptyImage) {
  // The 24-bit file has no palette and the 8-bit one does, so the cuts also fall inside a palette.
  for (int bits : {24, 8}) {
    Bytes good;
    ASSERT_TRUE(EncodeBmp(Image::Create(7, 5, bits), good));
    for (std::size_t size = 0; size < good.size(); ++size) {
      const Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_TRUE(DecodeBmp(cut).empty()) << bits << " bits, " << size << " bytes";
    }
    // The uncut file must decode, which shows that the refusals above come from the missing bytes.
    EXPECT_FALSE(DecodeBmp(good).empty());
  }
}

// The side limit is inclusive: kMaxImageSide itself is accepted and one more is refused. A depth
// of 16 is refused too, and an empty image cannot be encoded.
TEST(ImageCreate, RefusesSizesOutsideTheLimits) {
  EXPECT_TRUE(Image::Create(0, 10, 24).empty());
  EXPECT_TRUE(Image::Create(10, -1, 24).empty());
  EXPECT_TRUE(Image::Create(kMaxImageSide + 1, 1, 24).empty());
  EXPECT_TRUE(Image::Create(10, 10, 16).empty());
  EXPECT_FALSE(Image::Create(kMaxImageSide, 1, 8).empty());
  Bytes file;
  EXPECT_FALSE(EncodeBmp(Image(), file));
}

}  // namespace
}  // namespace mireq::imaging
