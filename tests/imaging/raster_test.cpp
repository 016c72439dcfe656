#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/image.h"

namespace mireq::imaging {
namespace {

Image Filled(int width, int height, std::uint32_t colour) {
  Image image = Image::Create(width, height, 24);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.row(y) + 3 * x;
      p[0] = static_cast<std::uint8_t>(colour);
      p[1] = static_cast<std::uint8_t>(colour >> 8);
      p[2] = static_cast<std::uint8_t>(colour >> 16);
    }
  }
  return image;
}

TEST(CopyPixels, AndCombinesBitByBit) {
  struct Case {
    std::uint32_t destination, source, expected;
  };
  const Case cases[] = {
      {0x7A5C3E, 0xFFFFFF, 0x7A5C3E},  // white leaves the destination unchanged
      {0x7A5C3E, 0x000000, 0x000000},  // black gives black
      {0xF0F0F0, 0x3C3C3C, 0x303030},  // other values mix bit by bit
      {0x12AB34, 0x808080, 0x008000},
  };
  for (const Case& c : cases) {
    Image destination = Filled(4, 4, c.destination);
    const Image source = Filled(2, 2, c.source);
    ASSERT_TRUE(CopyPixels(destination, 1, 1, 2, 2, source, RasterOp::kAnd));
    EXPECT_EQ(destination.ColourAt(1, 1), c.expected);
    EXPECT_EQ(destination.ColourAt(2, 2), c.expected);
    EXPECT_EQ(destination.ColourAt(0, 0), c.destination) << "outside the rectangle";
    EXPECT_EQ(destination.ColourAt(3, 3), c.destination) << "outside the rectangle";
  }
}

TEST(CopyPixels, PlainCopyTakesTheSourceTopLeftAndClips) {
  Image source = Filled(3, 3, 0x000000);
  *(source.row(0) + 0) = 0x11;  // only the top-left pixel differs
  Image destination = Filled(4, 4, 0xFFFFFF);
  // The rectangle runs past the right and bottom edges of the destination.
  ASSERT_TRUE(CopyPixels(destination, 2, 2, 3, 3, source, RasterOp::kCopy));
  EXPECT_EQ(destination.ColourAt(2, 2), 0x000011u);
  EXPECT_EQ(destination.ColourAt(3, 3), 0x000000u);
  EXPECT_EQ(destination.ColourAt(1, 1), 0xFFFFFFu);
  // Entirely outside: nothing happens, no failure.
  EXPECT_TRUE(CopyPixels(destination, 10, 10, 3, 3, source, RasterOp::kCopy));
  EXPECT_TRUE(CopyPixels(destination, -5, 0, 3, 3, source, RasterOp::kCopy));
  EXPECT_EQ(destination.ColourAt(0, 0), 0xFFFFFFu);
}

TEST(CopyPixels, PaletteSourceGoesThroughItsColours) {
  Image source = Image::Create(2, 1, 8);
  source.palette()[5] = 0x0F0F0F;
  source.row(0)[0] = 5;
  source.row(0)[1] = 255;  // default ramp: white
  Image destination = Filled(2, 1, 0x3C3C3C);
  ASSERT_TRUE(CopyPixels(destination, 0, 0, 2, 1, source, RasterOp::kAnd));
  EXPECT_EQ(destination.ColourAt(0, 0), 0x0C0C0Cu);
  EXPECT_EQ(destination.ColourAt(1, 0), 0x3C3C3Cu);
}

TEST(CopyPixels, FailsOnEmptyImagesAndUncombinableDepths) {
  Image destination = Filled(2, 2, 0);
  EXPECT_FALSE(CopyPixels(destination, 0, 0, 2, 2, Image(), RasterOp::kCopy));
  Image empty;
  EXPECT_FALSE(CopyPixels(empty, 0, 0, 2, 2, destination, RasterOp::kCopy));
  Image palette = Image::Create(2, 2, 8);
  EXPECT_FALSE(CopyPixels(palette, 0, 0, 2, 2, destination, RasterOp::kCopy));
}

TEST(Duplicate, KeepsSizeDepthPaletteAndPixels) {
  Image source = Image::Create(3, 2, 8);
  source.palette()[7] = 0x123456;
  source.row(1)[2] = 7;
  const Image copy = Duplicate(source);
  ASSERT_EQ(copy.bits(), 8);
  EXPECT_EQ(copy.width(), 3);
  EXPECT_EQ(copy.height(), 2);
  EXPECT_EQ(copy.ColourAt(2, 1), 0x123456u);
  EXPECT_TRUE(Duplicate(Image()).empty());
}

}  // namespace
}  // namespace mireq::imaging
