#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <optional>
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

TEST(Utf8ToUcs2, TakesTheSixteenBitRangeAndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string utf8;
    std::optional<std::u16string> units;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "J 1", u"J 1"},
      {"张三", "\xE5\xBC\xA0\xE4\xB8\x89", u"\u5F20\u4E09"},
      {"long-term", "\xE9\x95\xBF\xE6\x9C\x9F", u"\u957F\u671F"},
      {"beyond 16 bits", "\xF0\x9F\x98\x80", std::nullopt},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
      {"over-long slash", "\xC0\xAF", std::nullopt},
      {"cut-off sequence", "A\xE5\xBC", std::nullopt},
      {"stray continuation byte", "\x80", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8ToUcs2(c.utf8), c.units);
  }
}

}  // namespace
}  // namespace mireq::platform
