/*
 * Checks the conversion of little-endian UCS-2 text to GBK and the table behind it. The table is
 * tested first for its bounds and order, then against the platform's converter, which gives an
 * independent answer for each code point. The conversion tests build their source with Units or
 * Repeat and mostly run through Convert, which also verifies the terminator. Length and text are
 * compared separately because they differ at the end of the buffer.
 */
#include "idcard/gbk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace mireq::idcard {
namespace {

// Low byte first: 0x5F20 becomes 20 5F.
std::vector<std::uint8_t> Units(std::initializer_list<std::uint16_t> units) {
  std::vector<std::uint8_t> out;
  for (std::uint16_t u : units) {
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return out;
}

// The prefix is the caller's copy and is extended in place. A one-byte character in front moves
// the following two-byte characters to odd positions in the output.
std::vector<std::uint8_t> Repeat(std::uint16_t unit, std::size_t count,
                                 std::vector<std::uint8_t> prefix = {}) {
  for (std::size_t i = 0; i < count; ++i) {
    prefix.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    prefix.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return prefix;
}

struct Converted {
  std::size_t length;
  std::string text;  // up to the terminator
};

Converted Convert(const std::vector<std::uint8_t>& source) {
  auto destination = std::make_unique<GbkText>();
  // Without this fill, a zero already in the buffer could pass for a terminator the conversion
  // never wrote.
  destination->fill('x');
  const std::size_t length = Ucs2ToGbk(source, destination.get());
  const char* end = static_cast<const char*>(std::memchr(destination->data(), 0, kGbkTextCapacity));
  // An ASSERT cannot be used in a function that returns a value, so the test goes on and the
  // return below handles a null end by giving an empty text.
  EXPECT_NE(end, nullptr) << "text not terminated";
  const char* begin = destination->data();
  return {length, std::string(begin, end ? end : begin)};
}

TEST(FindGbkIndex, BoundsOfTheRange) {
  struct Case {
    std::uint16_t code_point;
    int index;
  };
  // The table does not fill its range: 0xD800 and 0xE000 lie between the first and last entry and
  // still have no index.
  const Case cases[] = {
      {0x0000, -1},    {0x00B7, -1}, {0x3000, -1}, {0x4DFF, -1}, {0x4E00, 0},
      {0xFFE5, 21074}, {0xFFE6, -1}, {0xFFFF, -1}, {0xD800, -1}, {0xE000, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindGbkIndex(c.code_point), c.index) << std::hex << c.code_point;
  }
}

TEST(FindGbkIndex, FindsEveryEntryAtItsOwnIndexInAscendingTable) {
  for (std::size_t i = 0; i < kGbkTableSize; ++i) {
    // Strictly ascending also rules out duplicates, so an entry can be found at one index only.
    // The first entry has no predecessor to compare with.
    if (i > 0) {
      ASSERT_LT(GbkTableUnicode(i - 1), GbkTableUnicode(i)) << i;
    }
    ASSERT_EQ(FindGbkIndex(GbkTableUnicode(i)), static_cast<int>(i));
  }
}

// The table against the platform's converter, code point by code point: both must agree on
// which characters GBK encodes and on their codes.
TEST(GbkTable, AgreesWithThePlatformConverterOverTheWholeRange) {
  std::size_t encoded = 0;
  for (std::uint32_t cp = 0x4E00; cp <= 0xFFE5; ++cp) {
    // Surrogates are halves of a pair and no characters by themselves, so there is no code to
    // compare.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const auto source = Units({static_cast<std::uint16_t>(cp)});
    char out[8];
    std::size_t written = 0;
    ASSERT_TRUE(platform::ConvertUcs2ToCp936(source, out, written));
    const int index = FindGbkIndex(static_cast<std::uint16_t>(cp));
    if (written == 2) {
      ++encoded;
      ASSERT_GE(index, 0) << std::hex << cp;
      // The lead byte is the high one: D2 BB gives 0xD2BB. Without the casts, a signed char would
      // spread its sign bit over the code.
      const unsigned code =
          (static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]);
      ASSERT_EQ(GbkTableCode(index), code) << std::hex << cp;
    } else {
      // The platform writes one question mark for a character without a code, whereas Ucs2ToGbk
      // writes two.
      ASSERT_EQ(written, 1u) << std::hex << cp;
      ASSERT_EQ(out[0], '?') << std::hex << cp;
      ASSERT_EQ(index, -1) << std::hex << cp;
    }
  }
  // The loop shows that each encoded character is in the table; equal counts show that the table
  // holds nothing more.
  EXPECT_EQ(encoded, kGbkTableSize);
}

TEST(Ucs2ToGbk, ConvertsByTableAndReplacesTheRest) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> source;
    std::string text;
  };
  // Units from 0x80 up take two bytes even when replaced. In the mixed case the literal is split
  // before the 1, which would otherwise be read as another digit of the hex escape.
  const Case cases[] = {
      {"张三", Units({0x5F20, 0x4E09}), "\xD5\xC5\xC8\xFD"},
      {"ASCII byte for byte, space stays", Units({'A', ' ', 'b', '1', '~'}), "A b1~"},
      {"middle dot below the range", Units({0x00B7}), "??"},
      {"ideographic space below the range", Units({0x3000}), "??"},
      {"full-width parenthesis", Units({0xFF08}), "\xA3\xA8"},
      {"first entry", Units({0x4E00}), "\xD2\xBB"},
      {"last entry", Units({0xFFE5}), "\xA3\xA4"},
      {"private use inside the range", Units({0xE000}), "??"},
      {"above the range", Units({0xFFFF}), "??"},
      {"0x80 is two bytes", Units({0x0080}), "??"},
      {"mixed", Units({'N', 0x957F, 0x671F, '1'}),
       "N\xB3\xA4\xC6\xDA"
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Converted got = Convert(c.source);
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.length, c.text.size());
  }
}

TEST(Ucs2ToGbk, StopsAtTheZeroCharacterOrTheEndOfTheSource) {
  EXPECT_EQ(Convert(Units({'A', 0x5F20, 0, 'B'})).text, "A\xD5\xC5");
  EXPECT_EQ(Convert(Units({'A', 0x5F20, 0, 'B'})).length, 3u);
  std::vector<std::uint8_t> odd = Units({'A', 'B'});
  odd.push_back('C');  // half a unit
  EXPECT_EQ(Convert(odd).text, "AB");
  // Convert fails without a terminator, so an empty source must still write one.
  EXPECT_EQ(Convert({}).text, "");
}

TEST(Ucs2ToGbk, NullDestinationReportsTheUncappedLength) {
  struct Case {
    std::vector<std::uint8_t> source;
    std::size_t length;
  };
  // One byte for A and two each for the replaced dot and the parenthesis make 5. The last two
  // lengths exceed what the buffer takes, as nothing is written.
  const Case cases[] = {
      {Units({0x5F20, 0x4E09}), 4},
      {Units({'A', 0x00B7, 0xFF08}), 5},
      {Repeat(0x4E00, 1500), 3000},
      {Repeat('A', 2100), 2100},
  };
  for (const Case& c : cases) EXPECT_EQ(Ucs2ToGbk(c.source, nullptr), c.length);
}

TEST(Ucs2ToGbk, LongTextStopsAt2046Or2047) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> source;
    std::size_t length;
    std::size_t text_size;
  };
  // Conversion stops once 2046 bytes are reached. After one A, 1022 two-byte characters end at
  // 2045, so one more still starts and ends at 2047. The reported length stays at 2046, one less
  // than the text.
  const Case cases[] = {
      {"2046 one-byte characters fit", Repeat('A', 2046), 2046, 2046},
      {"2047 one-byte characters are cut", Repeat('A', 2047), 2046, 2046},
      {"two-byte characters ending at 2046", Repeat(0x4E00, 1100), 2046, 2046},
      {"a two-byte character starting at 2045", Repeat(0x4E00, 1100, Units({'A'})), 2046, 2047},
      {"1023 two-byte characters fit", Repeat(0x4E00, 1023), 2046, 2046},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Converted got = Convert(c.source);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.text.size(), c.text_size);
  }
}

}  // namespace
}  // namespace mireq::idcard
