#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "idcard/id_text.h"
#include "idcard/id_text_support.h"

namespace mireq {
namespace {

using testing::Card;
using testing::Gbk;
using testing::TypicalForeign;

std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    items.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return items;
}

ForeignCardFields With(const std::function<void(ForeignCardFields&)>& change) {
  ForeignCardFields f = TypicalForeign();
  change(f);
  return f;
}

// english|gender|permit|nationality|chinese|start|end|birth|version|authority|type|reserved|
struct RecordCase {
  const char* what;
  ForeignCardFields fields;
  const char* record;
};

std::vector<RecordCase> RecordCases() {
  return {
      {"typical card", TypicalForeign(),
       "ZHANG,SAN|男|USA310085051203|USA|张三|20150301|20250301|19850102|01|1100|I||"},
      {"blank inside the English name: the rest is read as the following fields", With([](auto& f) {
         f.english_name = "VAN DER BERG,JAN";
         f.permit_number = "NLD310085051203";
         f.nationality = "NLD";
         f.chinese_name = "";
       }),
       "VAN||ER|BER|G,JAN|1NLD3100|85051203|NLD|20|1503|0|120|"},
      {"long-term validity", With([](auto& f) { f.valid_end = "长期"; }),
       "ZHANG,SAN|男|USA310085051203|USA|张三|20150301|长期|19850102|01|1100|I||"},
      {"gender 2", With([](auto& f) { f.gender_code = "2"; }),
       "ZHANG,SAN|女|USA310085051203|USA|张三|20150301|20250301|19850102|01|1100|I||"},
      {"gender 9", With([](auto& f) { f.gender_code = "9"; }),
       "ZHANG,SAN|未说明|USA310085051203|USA|张三|20150301|20250301|19850102|01|1100|I||"},
      {"unknown gender code", With([](auto& f) { f.gender_code = "X"; }),
       "ZHANG,SAN||USA310085051203|USA|张三|20150301|20250301|19850102|01|1100|I||"},
      {"unknown nationality code is kept", With([](auto& f) { f.nationality = "XYZ"; }),
       "ZHANG,SAN|男|USA310085051203|XYZ|张三|20150301|20250301|19850102|01|1100|I||"},
      {"15-character Chinese name",
       With([](auto& f) { f.chinese_name = "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜"; }),
       "ZHANG,SAN|男|USA310085051203|USA|欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜|20150301|20250301|19850102|"
       "01|1100|I||"},
  };
}

TEST(DecodeForeignRecord, FieldsOfTheCardText) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.what);
    ForeignRecordTexts out;
    ASSERT_EQ(DecodeForeignRecord(Card(c.fields), out), 0);
    const std::vector<std::string> want = Items(c.record);
    ASSERT_EQ(want.size(), 12u);
    const std::pair<const char*, const IdText*> got[] = {
        {"English name", &out.english_name},   {"gender", &out.gender},
        {"permit number", &out.permit_number}, {"nationality", &out.nationality},
        {"Chinese name", &out.chinese_name},   {"validity start", &out.valid_start},
        {"validity end", &out.valid_end},      {"birth date", &out.birth_date},
        {"card version", &out.card_version},   {"authority code", &out.authority_code},
        {"card type", &out.card_type},         {"reserved", &out.reserved},
    };
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(TextOf(*got[i].second), Gbk(want[i])) << got[i].first;
    }
  }
}

TEST(DecodeForeignSummary, CardTypeFirstThenElevenItems) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> r = Items(c.record);
    std::string want;
    for (int i : {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) want += r[i] + "|";
    char summary[kIdSummarySize];
    ASSERT_EQ(DecodeForeignSummary(Card(c.fields), summary), 0);
    EXPECT_EQ(std::string(summary), Gbk(want));
  }
  char summary[kIdSummarySize];
  ASSERT_EQ(DecodeForeignSummary(Card(TypicalForeign()), summary), 0);
  EXPECT_EQ(std::string(summary),
            Gbk("I|ZHANG,SAN|男|USA310085051203|USA|张三|20150301|20250301|19850102|01|1100|"));
}

bool FailingConverter(std::span<const std::uint8_t>, std::span<char>, std::size_t&) {
  return false;
}

TEST(DecodeForeignRecord, ConversionFailureWritesNothing) {
  const RawCardText raw = Card(TypicalForeign());
  ForeignRecordTexts out;
  out.english_name.fill('x');
  EXPECT_EQ(DecodeForeignRecord(raw, out, FailingConverter), -10);
  EXPECT_EQ(out.english_name[0], 'x');
  char summary[16] = "untouched";
  EXPECT_EQ(DecodeForeignSummary(raw, summary, FailingConverter), -10);
  EXPECT_STREQ(summary, "untouched");
}

TEST(FormatForeignSummary, BufferTooSmallIsRefusedWithEmptyText) {
  ForeignRecordTexts texts;
  ASSERT_EQ(DecodeForeignRecord(Card(TypicalForeign()), texts), 0);
  char small[20];
  EXPECT_EQ(FormatForeignSummary(texts, small), rc::kBufferTooSmall);
  EXPECT_EQ(small[0], '\0');
}

// english|gender|permit|nationality|chinese|validity|birth|version|authority|type|reserved|
struct FaceCase {
  const char* what;
  ForeignCardFields fields;
  const char* face;
};

std::vector<FaceCase> FaceCases() {
  return {
      {"typical card: comma followed by a space, short Chinese name spread", TypicalForeign(),
       "ZHANG, SAN|男/M|USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|"
       "I||"},
      {"name without comma gets a space behind", With([](auto& f) { f.english_name = "MADONNA"; }),
       "MADONNA |男/M|USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|I||"},
      {"only the first comma gains a space", With([](auto& f) { f.english_name = "A,B,C"; }),
       "A, B,C|男/M|USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|I||"},
      {"AUT", With([](auto& f) { f.nationality = "AUT"; }),
       "ZHANG, SAN|男/M|USA310085051203|奥地利/AUT|张 三|2015.03.01-2025.03.01|1985.01.02|01|"
       "1100|I||"},
      {"last row of the country table", With([](auto& f) { f.nationality = "Z03"; }),
       "ZHANG, SAN|男/M|USA310085051203|钻石交易所/Z03|张 三|2015.03.01-2025.03.01|1985.01.02|"
       "01|1100|I||"},
      {"code of no row", With([](auto& f) { f.nationality = "XYZ"; }),
       "ZHANG, SAN|男/M|USA310085051203||张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|I||"},
      {"four-character Chinese name spread with three spaces",
       With([](auto& f) { f.chinese_name = "欧阳娜娜"; }),
       "ZHANG, SAN|男/M|USA310085051203|美国/USA|欧 阳 娜 娜|2015.03.01-2025.03.01|1985.01.02|01|"
       "1100|I||"},
      {"five-character Chinese name unchanged",
       With([](auto& f) { f.chinese_name = "欧阳娜娜娜"; }),
       "ZHANG, SAN|男/M|USA310085051203|美国/USA|欧阳娜娜娜|2015.03.01-2025.03.01|1985.01.02|01|"
       "1100|I||"},
      {"one-character Chinese name", With([](auto& f) { f.chinese_name = "张"; }),
       "ZHANG, SAN|男/M|USA310085051203|美国/USA|张|2015.03.01-2025.03.01|1985.01.02|01|1100|I||"},
      {"no Chinese name", With([](auto& f) { f.chinese_name = ""; }),
       "ZHANG, SAN|男/M|USA310085051203|美国/USA||2015.03.01-2025.03.01|1985.01.02|01|1100|I||"},
      {"long-term validity; the birth date is still its own",
       With([](auto& f) { f.valid_end = "长期"; }),
       "ZHANG, SAN|男/M|USA310085051203|美国/USA|张 三|2015.03.01-长期|1985.01.02|01|1100|I||"},
      {"gender 2", With([](auto& f) { f.gender_code = "2"; }),
       "ZHANG, SAN|女/F|USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|"
       "I||"},
      {"gender 9", With([](auto& f) { f.gender_code = "9"; }),
       "ZHANG, SAN|未说明|USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|"
       "1100|I||"},
      {"gender 0", With([](auto& f) { f.gender_code = "0"; }),
       "ZHANG, SAN|未知|USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|"
       "I||"},
      {"unknown gender code", With([](auto& f) { f.gender_code = "X"; }),
       "ZHANG, SAN||USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|I||"},
  };
}

TEST(DecodeForeignFaceTexts, TextsForTheCardPicture) {
  for (const FaceCase& c : FaceCases()) {
    SCOPED_TRACE(c.what);
    ForeignFaceTexts out;
    ASSERT_EQ(DecodeForeignFaceTexts(Card(c.fields), out), 0);
    const std::vector<std::string> want = Items(c.face);
    ASSERT_EQ(want.size(), 11u);
    const std::pair<const char*, const IdText*> got[] = {
        {"English name", &out.english_name},
        {"gender", &out.gender},
        {"permit number", &out.permit_number},
        {"nationality", &out.nationality},
        {"Chinese name", &out.chinese_name},
        {"validity", &out.validity},
        {"birth date", &out.birth_date},
        {"card version", &out.card_version},
        {"authority code", &out.authority_code},
        {"card type", &out.card_type},
        {"reserved", &out.reserved},
    };
    for (std::size_t i = 0; i < 11; ++i) {
      EXPECT_EQ(TextOf(*got[i].second), Gbk(want[i])) << got[i].first;
    }
  }
}

TEST(DecodeForeignFaceTexts, NationalityBytes) {
  ForeignFaceTexts out;
  DecodeForeignFaceTexts(Card(TypicalForeign()), out);
  EXPECT_EQ(TextOf(out.nationality), "\xC3\xC0\xB9\xFA/USA");  // 美国/USA
  DecodeForeignFaceTexts(Card(With([](auto& f) { f.nationality = "CCK"; })), out);
  // 科科斯（基林）群岛: full-width parentheses A3 A8 and A3 A9.
  EXPECT_EQ(TextOf(out.nationality),
            "\xBF\xC6\xBF\xC6\xCB\xB9\xA3\xA8\xBB\xF9\xC1\xD6\xA3\xA9\xC8\xBA\xB5\xBA/CCK");
}

}  // namespace
}  // namespace mireq
