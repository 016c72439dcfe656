#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "imaging/backend.h"
#include "imaging/image.h"

namespace mireq::imaging {
namespace {

const FontSpec kOcrBold{"OCR-B 10 BT", 18, 9, 700, false};
const FontSpec kHei{"黑体", 16, 7, 400, false};
const FontSpec kFangzheng{"方正黑体简体", 15, 6, 500, false};

struct Box {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;  // right, bottom inclusive
  bool empty() const { return right < 0; }
};

// The rectangle of pixels that differ from white.
Box Ink(const Image& image) {
  Box box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.ColourAt(x, y) != 0xFFFFFF) {
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  return box;
}

Image Draw(const FontSpec& font, const std::string& gbk, int left = 20, int top = 20) {
  Image image = Image::Create(200, 60, 24);
  EXPECT_EQ(
      PlatformTextPainter().DrawText(
          image, font, {reinterpret_cast<const std::uint8_t*>(gbk.data()), gbk.size()}, left, top),
      MIREQ_OK);
  return image;
}

class TextPainterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(AddModuleFonts(), MIREQ_OK); }
};

TEST_F(TextPainterTest, FamiliesResolveToTheMappedFreeFonts) {
  EXPECT_TRUE(ModuleFontsAdded());
  const std::string ocr = DescribeFont(kOcrBold);
  EXPECT_EQ(ocr.rfind("OCR B (synthetic bold)", 0), 0u) << ocr;
  EXPECT_NE(ocr.find("WenQuanYi Micro Hei"), std::string::npos) << "Chinese fallback: " << ocr;
  for (const FontSpec& font : {kHei, kFangzheng, FontSpec{"FZHei-B01S", 15, 6, 600, false}}) {
    const std::string text = DescribeFont(font);
    EXPECT_EQ(text.rfind("WenQuanYi Micro Hei", 0), 0u) << font.face << ": " << text;
    EXPECT_EQ(text.find("synthetic bold") != std::string::npos, font.weight >= 600) << text;
  }
}

TEST_F(TextPainterTest, TextStaysInsideItsCell) {
  struct Case {
    const char* what;
    FontSpec font;
    std::string gbk;
    int max_width;
  };
  const Case cases[] = {
      {"digits in OCR-B", kOcrBold, "110101199001011234", 18 * 10},
      {"Chinese in 黑体", kHei, "\xD5\xC5\xC8\xFD", 2 * 16},             // 张三
      {"Chinese asked of OCR-B", kOcrBold, "\xD6\xD0\xB9\xFA", 2 * 22},  // 中国
      {"digits and Chinese", kFangzheng, "1990\xC4\xEA", 4 * 8 + 16},    // 1990年
  };
  for (const Case& c : cases) {
    const Image image = Draw(c.font, c.gbk, 20, 20);
    const Box ink = Ink(image);
    ASSERT_FALSE(ink.empty()) << c.what;
    EXPECT_GE(ink.left, 20) << c.what;
    EXPECT_LE(ink.left, 24) << c.what;
    EXPECT_GE(ink.top, 20) << c.what;
    EXPECT_LT(ink.bottom, 20 + c.font.height) << c.what;
    EXPECT_LT(ink.right, 20 + c.max_width) << c.what;
    EXPECT_GT(ink.right - ink.left, c.max_width / 3) << c.what;
  }
}

TEST_F(TextPainterTest, BackgroundShowsThroughAndInkIsBlack) {
  Image image = Image::Create(60, 30, 24);
  for (std::size_t i = 0; i < image.pixels().size(); i += 3) image.pixels()[i] = 0x80;  // blue
  const std::string text = "\xBA\xDA";                                                  // 黑
  ASSERT_EQ(
      PlatformTextPainter().DrawText(
          image, kHei, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 5, 5),
      MIREQ_OK);
  EXPECT_EQ(image.ColourAt(50, 25), 0xFFFF80u) << "untouched pixels keep their colour";
  std::uint32_t darkest = 0xFF;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) darkest = std::min(darkest, image.ColourAt(x, y) >> 8 & 0xFF);
  }
  EXPECT_LT(darkest, 0x20u) << "the strokes are solid black";
}

TEST_F(TextPainterTest, TextEndsAtItsZeroByteAndOddBytesDoNotBreakIt) {
  const Image ab = Draw(kOcrBold, std::string("AB", 2));
  const Image with_zero = Draw(kOcrBold, std::string("AB\0CD", 5));
  EXPECT_TRUE(std::equal(ab.pixels().begin(), ab.pixels().end(), with_zero.pixels().begin()));
  // A lone lead byte, bytes that are no GBK, and text running off the image.
  const Image odd = Draw(kHei, "\x81\xFF\x80\xD5", 190, 50);
  EXPECT_EQ(odd.width(), 200);
  const Image empty = Draw(kHei, "");
  EXPECT_TRUE(Ink(empty).empty());
}

TEST_F(TextPainterTest, RefusesPaletteImages) {
  Image image = Image::Create(10, 10, 8);
  const std::uint8_t text[] = {'A'};
  EXPECT_NE(PlatformTextPainter().DrawText(image, kHei, text, 0, 0), MIREQ_OK);
}

}  // namespace
}  // namespace mireq::imaging
