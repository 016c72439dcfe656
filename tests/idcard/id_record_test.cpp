#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "idcard/id_text.h"
#include "idcard/id_text_support.h"

namespace mireq::idcard {
namespace {

using testing::Card;
using testing::Gbk;

std::unique_ptr<MireqIdCardRecord> FilledRecord() {
  auto record = std::make_unique<MireqIdCardRecord>();
  std::memset(record.get(), 'x', sizeof *record);
  std::memset(record->photoPath, 0, sizeof record->photoPath);
  std::strcpy(record->photoPath, "/tmp/zp.jpg");
  return record;
}

// Length of a field's text, or the width when no zero byte ends it inside the field.
template <std::size_t N>
std::string Field(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

template <std::size_t N>
bool AllZero(const char (&field)[N]) {
  for (char c : field) {
    if (c != '\0') return false;
  }
  return true;
}

TEST(StoreResidentRecord, CopiesElevenValuesAndTagsN) {
  ResidentRecordTexts texts;
  ASSERT_EQ(DecodeResidentRecord(Card(testing::TypicalResident()), texts), 0);
  auto record = FilledRecord();
  StoreResidentRecord(texts, *record);

  EXPECT_EQ(Field(record->IDname), Gbk("张三"));
  EXPECT_EQ(Field(record->gender), Gbk("男"));
  EXPECT_EQ(Field(record->nation), Gbk("汉"));
  EXPECT_EQ(Field(record->birthday), "19900105");
  EXPECT_EQ(Field(record->address), Gbk("北京市东城区景山前街4号"));
  EXPECT_EQ(Field(record->cardID), "11010119900105001X");
  EXPECT_EQ(Field(record->issuingOrg), Gbk("北京市公安局东城分局"));
  EXPECT_EQ(Field(record->validStart), "20150301");
  EXPECT_EQ(Field(record->validEnd), "20250301");
  EXPECT_EQ(Field(record->genderCode), "1");
  EXPECT_EQ(Field(record->nationCode), "01");
  EXPECT_EQ(Field(record->ID_CardTag), "N");
  // Cleared: fields the resident card leaves empty, the message and the photo text.
  EXPECT_TRUE(AllZero(record->En_name));
  EXPECT_TRUE(AllZero(record->ID_CardVer));
  EXPECT_TRUE(AllZero(record->appendMsg));
  EXPECT_TRUE(AllZero(record->headPhotoBase64));
  // Whole widths behind the texts are zero too.
  EXPECT_EQ(record->IDname[31], '\0');
  EXPECT_EQ(record->address[71], '\0');
  // The read owns these.
  EXPECT_EQ(record->fingerprint[0], 'x');
  EXPECT_EQ(record->fingerprint[1023], 'x');
  EXPECT_STREQ(record->photoPath, "/tmp/zp.jpg");
}

TEST(StoreResidentRecord, GenderKeepsWholeCharactersThatFitItsFourBytes) {
  struct Case {
    const char* code;
    std::string gender;  // GBK
  };
  const Case cases[] = {
      {"1", "\xC4\xD0"},  // 男
      {"2", "\xC5\xAE"},  // 女
      {"0", "\xCE\xB4"},  // 未知 -> 未
      {"9", "\xCE\xB4"},  // 未说明 -> 未
      {"X", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ResidentCardFields f = testing::TypicalResident();
    f.gender_code = c.code;
    ResidentRecordTexts texts;
    ASSERT_EQ(DecodeResidentRecord(Card(f), texts), 0);
    auto record = FilledRecord();
    StoreResidentRecord(texts, *record);
    // Read as a C string, the field ends inside its width and never runs into nation.
    EXPECT_EQ(std::string(record->gender), c.gender);
    EXPECT_EQ(Field(record->genderCode), c.code);
    EXPECT_EQ(Field(record->nation), Gbk("汉"));
  }
}

TEST(StoreForeignRecord, MapsTheForeignValues) {
  ForeignRecordTexts texts;
  ASSERT_EQ(DecodeForeignRecord(Card(testing::TypicalForeign()), texts), 0);
  auto record = FilledRecord();
  StoreForeignRecord(texts, *record);

  EXPECT_EQ(Field(record->IDname), Gbk("张三"));
  EXPECT_EQ(Field(record->En_name), "ZHANG,SAN");
  EXPECT_EQ(Field(record->gender), Gbk("男"));
  EXPECT_EQ(Field(record->nation), "USA");
  EXPECT_EQ(Field(record->birthday), "19850102");
  EXPECT_EQ(Field(record->cardID), "USA310085051203");
  EXPECT_EQ(Field(record->issuingOrg), "1100");
  EXPECT_EQ(Field(record->validStart), "20150301");
  EXPECT_EQ(Field(record->validEnd), "20250301");
  EXPECT_EQ(Field(record->ID_CardVer), "01");
  EXPECT_EQ(Field(record->ID_CardTag), "I");
  EXPECT_TRUE(AllZero(record->address));
  EXPECT_TRUE(AllZero(record->genderCode));
  EXPECT_TRUE(AllZero(record->nationCode));
  EXPECT_TRUE(AllZero(record->appendMsg));
  EXPECT_TRUE(AllZero(record->headPhotoBase64));
  EXPECT_EQ(record->fingerprint[0], 'x');
  EXPECT_STREQ(record->photoPath, "/tmp/zp.jpg");
}

// Decoded values longer than a field (only from malformed texts) are cut to whole characters.
TEST(StoreRecord, OverlongValuesAreCutToWholeCharacters) {
  ResidentRecordTexts texts{};
  std::string chinese;
  for (int i = 0; i < 100; ++i) chinese += "\xD5\xC5";  // 张
  std::memcpy(texts.name.data(), chinese.data(), 200);
  std::memset(texts.nation_code.data(), '7', 200);
  std::memcpy(texts.gender.data(), "AB\xD5\xC5", 4);
  auto record = FilledRecord();
  StoreResidentRecord(texts, *record);
  EXPECT_EQ(std::string(record->IDname), chinese.substr(0, 30));
  EXPECT_EQ(std::string(record->nationCode), "777");
  EXPECT_EQ(std::string(record->gender), "AB");  // 张 would need bytes 2..4
}

}  // namespace
}  // namespace mireq::idcard
