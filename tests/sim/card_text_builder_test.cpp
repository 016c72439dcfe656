#include "sim/card_text_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "idcard/id_text_support.h"

namespace mireq {
namespace {

char16_t UnitAt(const RawCardText& raw, std::size_t character) {
  return static_cast<char16_t>(raw[2 * character] | (raw[2 * character + 1] << 8));
}

std::u16string Characters(const RawCardText& raw, std::size_t first, std::size_t count) {
  std::u16string out;
  for (std::size_t c = first; c < first + count; ++c) out += UnitAt(raw, c);
  return out;
}

TEST(BuildResidentCardText, FieldsAtTheirPlacesPaddedWithSpaces) {
  RawCardText raw;
  ASSERT_EQ(BuildResidentCardText(testing::TypicalResident(), raw), 0);
  EXPECT_EQ(raw[0], 0x20);  // 张 U+5F20, little-endian
  EXPECT_EQ(raw[1], 0x5F);
  EXPECT_EQ(Characters(raw, 0, 15), u"张三             ");
  EXPECT_EQ(Characters(raw, 15, 1), u"1");
  EXPECT_EQ(Characters(raw, 16, 2), u"01");
  EXPECT_EQ(Characters(raw, 18, 8), u"19900105");
  EXPECT_EQ(Characters(raw, 26, 35), u"北京市东城区景山前街4号                       ");
  EXPECT_EQ(Characters(raw, 61, 18), u"11010119900105001X");
  EXPECT_EQ(Characters(raw, 79, 15), u"北京市公安局东城分局     ");
  EXPECT_EQ(Characters(raw, 94, 8), u"20150301");
  EXPECT_EQ(Characters(raw, 102, 8), u"20250301");
  EXPECT_EQ(Characters(raw, 110, 18), std::u16string(18, u' '));
}

TEST(BuildResidentCardText, CardTypeAtCharacter124) {
  ResidentCardFields f = testing::TypicalResident();
  f.trailing = "H6000000001";
  f.card_type = "J";
  RawCardText raw;
  ASSERT_EQ(BuildResidentCardText(f, raw), 0);
  EXPECT_EQ(Characters(raw, 110, 18), u"H6000000001   J   ");
  EXPECT_EQ(raw[248], 'J');
  EXPECT_EQ(raw[249], 0);
}

TEST(BuildForeignCardText, FieldsAtTheirPlaces) {
  RawCardText raw;
  ASSERT_EQ(BuildForeignCardText(testing::TypicalForeign(), raw), 0);
  EXPECT_EQ(Characters(raw, 0, 9), u"ZHANG,SAN");
  EXPECT_EQ(Characters(raw, 60, 1), u"1");
  EXPECT_EQ(Characters(raw, 61, 15), u"USA310085051203");
  EXPECT_EQ(Characters(raw, 76, 3), u"USA");
  EXPECT_EQ(Characters(raw, 79, 15), u"张三             ");
  EXPECT_EQ(Characters(raw, 94, 8), u"20150301");
  EXPECT_EQ(Characters(raw, 102, 8), u"20250301");
  EXPECT_EQ(Characters(raw, 110, 8), u"19850102");
  EXPECT_EQ(Characters(raw, 118, 2), u"01");
  EXPECT_EQ(Characters(raw, 120, 4), u"1100");
  EXPECT_EQ(Characters(raw, 124, 4), u"I   ");
}

TEST(BuildCardText, RefusesWhatTheCardCannotHold) {
  struct Case {
    const char* what;
    ResidentCardFields fields;
  };
  ResidentCardFields base = testing::TypicalResident();
  auto with = [&](auto change) {
    ResidentCardFields f = base;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"16-character name", with([](auto& f) { f.name = "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜娜"; })},
      {"two-character gender code", with([](auto& f) { f.gender_code = "12"; })},
      {"character outside 16 bits", with([](auto& f) { f.name = "\xF0\x9F\x98\x80"; })},
      {"broken UTF-8", with([](auto& f) { f.address = "\xE5\x8C"; })},
      {"over-long UTF-8 form", with([](auto& f) { f.address = "\xC0\xA0"; })},
      {"encoded surrogate", with([](auto& f) { f.address = "\xED\xA0\x80"; })},
      {"trailing field covers the card type", with([](auto& f) {
         f.trailing = "ABCDEFGHIJKLMNOP";
         f.card_type = "J";
       })},
      {"two-character card type", with([](auto& f) { f.card_type = "JJ"; })},
  };
  for (const Case& c : cases) {
    RawCardText raw;
    EXPECT_EQ(BuildResidentCardText(c.fields, raw), MIREQ_E_INVALID_INPUT) << c.what;
  }
  ForeignCardFields foreign = testing::TypicalForeign();
  foreign.nationality = "USAX";
  RawCardText raw;
  EXPECT_EQ(BuildForeignCardText(foreign, raw), MIREQ_E_INVALID_INPUT);
}

}  // namespace
}  // namespace mireq
