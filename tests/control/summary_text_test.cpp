// Taking GetIDCardInfo's summary text apart for the control's ID properties.
#include "host/control/summary_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace mireq::control {
namespace {

// GBK texts.
const std::string kZhangSan = "\xD5\xC5\xC8\xFD";  // 张三
const std::string kMale = "\xC4\xD0";              // 男
const std::string kHan = "\xBA\xBA";               // 汉
const std::string kLongTerm = "\xB3\xA4\xC6\xDA";  // 长期
// 寍: its second byte is 0x7C, the byte of "|".
const std::string kTrailBar = "\x8C\x7C";

// Copies the items found into strings so they compare easily. The splitter returns the full count
// even when it exceeds the slots, so only the smaller of count and room is read; an overflow shows
// as an extra entry, "+2" for four items with room for two.
std::vector<std::string> Split(const std::string& text, std::size_t room = 16) {
  std::vector<std::string_view> items(room);
  const std::size_t count = SplitSummaryItems(text, items);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < std::min(count, room); ++i) out.emplace_back(items[i]);
  if (count > room) out.emplace_back("+" + std::to_string(count - room));
  return out;
}

TEST(SplitSummaryItems, ItemsBetweenSeparators) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string text;
    V items;
  };
  // A bar ends an item instead of standing between two, so "N|a|b|" gives three items, not four,
  // and bytes after the last bar count only when there are some. In the last case the lead byte
  // 0x8C has no second byte, and the splitter must still keep it.
  const Case cases[] = {
      {"empty text holds no item", "", V{}},
      {"every item ended by a bar", "N|a|b|", V{"N", "a", "b"}},
      {"text after the last bar is an item", "N|a|b", V{"N", "a", "b"}},
      {"empty items stay in place", "N||b||", V{"N", "", "b", ""}},
      {"a lone bar is one empty item", "|", V{""}},
      {"a double-byte character with a bar byte stays whole", "N|" + kTrailBar + "x|y|",
       V{"N", kTrailBar + "x", "y"}},
      {"a lead byte at the very end is kept", "N|\x8C", V{"N", "\x8C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Split(c.text), c.items);
  }
}

// Only a span of one slot is passed although the array has two. The return value still counts four
// items, and the second slot keeping its old value shows that nothing was written past the span.
TEST(SplitSummaryItems, CountsItemsBeyondTheRoomWithoutWritingThem) {
  std::array<std::string_view, 2> items{"keep", "keep"};
  EXPECT_EQ(SplitSummaryItems("a|b|c|d|", std::span(items).first(1)), 4u);
  EXPECT_EQ(items[0], "a");
  EXPECT_EQ(items[1], "keep");
}

// Builds a resident text of 17 items: the tag is item 0, the name 1, the card number 6, and the
// three photos 14 to 16, after two empty items.
std::string Resident(const std::string& name, const std::string& id_number) {
  return "N|" + name + "|" + kMale + "|" + kHan + "|19900101|ADDRESS 1|" + id_number +
         "|AUTHORITY|20200101|" + kLongTerm + "|1|01||" + "|HEAD|FRONT|BACK|";
}

TEST(MapSummaryText, ResidentCardItems) {
  const SummaryIdFields f = MapSummaryText(Resident(kZhangSan, "110101199001011234"));
  SummaryIdFields expected;
  expected.ID_CardTag = "N";
  expected.IDname = kZhangSan;
  expected.gender = kMale;
  expected.nation = kHan;
  expected.birthday = "19900101";
  expected.address = "ADDRESS 1";
  expected.cardID = "110101199001011234";
  expected.issuingOrg = "AUTHORITY";
  expected.validStart = "20200101";
  expected.validEnd = kLongTerm;
  // Gender code, nation code and the trailing field are not shown; nor are the photos.
  EXPECT_EQ(f, expected);
}

// The tag selects the item order. Item 3 is the nation in a resident text but the card number
// here, and item 6 is the card number there but the start of validity here.
TEST(MapSummaryText, ForeignCardItems) {
  const std::string text = "I|ZHANG SAN|" + kMale + "|CHN110123456789|USA|" + kZhangSan +
                           "|20200101|20300101|19800101|01|1100|";
  const SummaryIdFields f = MapSummaryText(text);
  SummaryIdFields expected;
  expected.ID_CardTag = "I";
  expected.En_name = "ZHANG SAN";
  expected.gender = kMale;
  expected.cardID = "CHN110123456789";
  expected.nation = "USA";
  expected.IDname = kZhangSan;
  expected.validStart = "20200101";
  expected.validEnd = "20300101";
  expected.birthday = "19800101";
  expected.ID_CardVer = "01";
  expected.issuingOrg = "1100";
  EXPECT_EQ(f, expected);
  EXPECT_EQ(f.address, "");
}

// A cut text fills whatever items it still has. In the foreign case item 3 gives the card number
// P123, while the Chinese name, item 5, is absent and stays empty. Text without a bar is a single
// item and so becomes the tag.
TEST(MapSummaryText, MissingItemsGiveEmptyProperties) {
  struct Case {
    const char* name;
    std::string text;
    std::string tag, id_name, card_id, valid_end;
  };
  const Case cases[] = {
      {"empty text", "", "", "", "", ""},
      {"tag only", "N|", "N", "", "", ""},
      {"resident cut after the name", "N|" + kZhangSan + "|", "N", kZhangSan, "", ""},
      {"foreign cut before the Chinese name", "I|A B|" + kMale + "|P123|", "I", "", "P123", ""},
      {"no separators at all", "garbage", "garbage", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SummaryIdFields f = MapSummaryText(c.text);
    EXPECT_EQ(f.ID_CardTag, c.tag);
    EXPECT_EQ(f.IDname, c.id_name);
    EXPECT_EQ(f.cardID, c.card_id);
    EXPECT_EQ(f.validEnd, c.valid_end);
  }
}

// Checking the card number as well shows that the item after the 1000-byte address is still found
// in its place.
TEST(MapSummaryText, LongItemsAreKeptWhole) {
  const std::string address(1000, 'A');
  const std::string text =
      "N|" + kZhangSan + "|" + kMale + "|" + kHan + "|19900101|" + address + "|110101199001011234|";
  const SummaryIdFields f = MapSummaryText(text);
  EXPECT_EQ(f.address, address);
  EXPECT_EQ(f.cardID, "110101199001011234");
}

// The name ends in 0x8C 0x7C and the separator 0x7C follows. The first 0x7C belongs to the
// character, the second ends the item. A split at every 0x7C byte would add an empty item here,
// leaving the gender empty and putting the address in the card number.
TEST(MapSummaryText, ANameWithABarByteDoesNotShiftTheItems) {
  const std::string name = kZhangSan + kTrailBar;
  const SummaryIdFields f = MapSummaryText(Resident(name, "110101199001011234"));
  EXPECT_EQ(f.IDname, name);
  EXPECT_EQ(f.gender, kMale);
  EXPECT_EQ(f.cardID, "110101199001011234");
}

}  // namespace
}  // namespace mireq::control
