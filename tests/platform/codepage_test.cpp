#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireq::platform {
namespace {

std::vector<std::uint8_t> Units(std::initializer_list<std::uint16_t> units) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

TEST(ConvertUcs2ToCp936, ConvertsUpToTheZeroCharacter) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> source;
    std::string text;
  };
  const Case cases[] = {
      {"张三", Units({0x5F20, 0x4E09}), "\xD5\xC5\xC8\xFD"},
      {"ASCII", Units({'A', ' ', '1'}), "A 1"},
      // The code page has the middle dot and CJK punctuation, unlike the face table.
      {"middle dot", Units({0x00B7}), "\xA1\xA4"},
      {"ideographic space", Units({0x3000}), "\xA1\xA1"},
      {"ends at the zero character", Units({'A', 0, 'B'}), "A"},
      {"empty", Units({}), ""},
      {"private use area becomes ?", Units({'A', 0xE000, 'B'}), "A?B"},
      {"lone surrogate becomes ?", Units({0xD800, 0x4E00}), "?\xD2\xBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char out[16];
    std::size_t written = 99;
    ASSERT_TRUE(ConvertUcs2ToCp936(c.source, out, written));
    EXPECT_EQ(std::string(out, written), c.text);
  }
}

TEST(ConvertUcs2ToCp936, FailsWhenTheOutputIsTooSmall) {
  char out[3];
  std::size_t written = 0;
  EXPECT_FALSE(ConvertUcs2ToCp936(Units({0x5F20, 0x4E09}), out, written));
  EXPECT_FALSE(ConvertUcs2ToCp936(Units({'A', 'B', 'C', 0xE000}), out, written));
  EXPECT_TRUE(ConvertUcs2ToCp936(Units({'A', 0xE000, 'C'}), out, written));
  EXPECT_EQ(written, 3u);
}

}  // namespace
}  // namespace mireq::platform
