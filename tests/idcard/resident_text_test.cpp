#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idcard/id_text.h"
#include "idcard/id_text_support.h"

namespace mireq::idcard {
namespace {

using testing::Card;
using testing::ExpectTexts;
using testing::FailingConverter;
using testing::Gbk;
using testing::TypicalResident;
constexpr auto* With = &testing::ResidentWith;

// name|gender|nation|birth|address|ID|authority|start|end|gender code|nation code|trailing|
enum RecordItem {
  kName,
  kGender,
  kNation,
  kBirth,
  kAddress,
  kIdNumber,
  kAuthority,
  kStart,
  kEnd,
  kGenderCode,
  kNationCode,
  kTrailing
};

const testing::ItemText kRecord(
    "张三|男|汉|19900105|北京市东城区景山前街4号|11010119900105001X|北京市公安局东城分局|"
    "20150301|20250301|1|01||");

struct RecordCase {
  const char* what;
  ResidentCardFields fields;
  std::string record;
};

std::vector<RecordCase> RecordCases() {
  return {
      {"typical card", TypicalResident(), kRecord.typical()},
      {"15-character name: the gender code follows without spaces",
       With([](auto& f) { f.name = "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜"; }),
       kRecord.With({{kName, "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜"}})},
      {"inner space in the address shifts every later field",
       With([](auto& f) { f.address = "北京市 东城区"; }),
       "张三|男|汉|19900105|北京市|东城区|11010119900105001X北京市公安局|东城分局|2015|1|01|"
       "030120250301|"},
      {"long-term validity", With([](auto& f) { f.valid_end = "长期"; }),
       kRecord.With({{kEnd, "长期"}})},
      {"gender 9", With([](auto& f) { f.gender_code = "9"; }),
       kRecord.With({{kGender, "未说明"}, {kGenderCode, "9"}})},
      {"gender 0", With([](auto& f) { f.gender_code = "0"; }),
       kRecord.With({{kGender, "未知"}, {kGenderCode, "0"}})},
      {"gender 2", With([](auto& f) { f.gender_code = "2"; }),
       kRecord.With({{kGender, "女"}, {kGenderCode, "2"}})},
      {"unknown gender code: empty name, code kept", With([](auto& f) { f.gender_code = "X"; }),
       kRecord.With({{kGender, ""}, {kGenderCode, "X"}})},
      {"nation 56", With([](auto& f) { f.nation_code = "56"; }),
       kRecord.With({{kNation, "基诺"}, {kNationCode, "56"}})},
      {"nation 00", With([](auto& f) { f.nation_code = "00"; }),
       kRecord.With({{kNation, ""}, {kNationCode, "00"}})},
      {"nation 57 lies beyond the table", With([](auto& f) { f.nation_code = "57"; }),
       kRecord.With({{kNation, ""}, {kNationCode, "57"}})},
      {"nation 99", With([](auto& f) { f.nation_code = "99"; }),
       kRecord.With({{kNation, ""}, {kNationCode, "99"}})},
      {"nation code without digits", With([](auto& f) { f.nation_code = "AB"; }),
       kRecord.With({{kNation, ""}, {kNationCode, "AB"}})},
      {"birth date 2001-10-09 keeps all digits", With([](auto& f) { f.birth_date = "20011009"; }),
       kRecord.With({{kBirth, "20011009"}})},
      {"residence permit: blank nation, trailing field read", With([](auto& f) {
         f.nation_code = "";
         f.id_number = "810000199001050015";
         f.authority = "公安部出入境管理局";
         f.trailing = "H6000000001";
         f.card_type = "J";
       }),
       kRecord.With({{kNation, ""},
                     {kIdNumber, "810000199001050015"},
                     {kAuthority, "公安部出入境管理局"},
                     {kNationCode, ""},
                     {kTrailing, "H6000000001"}})},
      {"long-term validity takes two bytes of a filled trailing field", With([](auto& f) {
         f.valid_end = "长期";
         f.trailing = "H6000000001";
         f.card_type = "J";
       }),
       kRecord.With({{kEnd, "长期H6"}, {kTrailing, "000000001"}})},
      {"long-term validity before a trailing field of one character", With([](auto& f) {
         f.valid_end = "长期";
         f.trailing = "A";
       }),
       kRecord.With({{kEnd, "长期A"}, {kTrailing, ""}})},
      {"long-term validity before a Chinese trailing field", With([](auto& f) {
         f.valid_end = "长期";
         f.trailing = "港澳";
       }),
       kRecord.With({{kEnd, "长期港"}, {kTrailing, "澳"}})},
      // Full text fields holding one-byte characters take fewer bytes than their limit.
      {"full address and authority with digits end at their last character", With([](auto& f) {
         f.address = "广东省深圳市南山区粤海街道科技园社区科苑路15号科兴科学园A栋1单元1";
         f.authority = "深圳市公安局南山分局第1派出所";
       }),
       kRecord.With(
           {{kAddress, "广东省深圳市南山区粤海街道科技园社区科苑路15号科兴科学园A栋1单元1"},
            {kAuthority, "深圳市公安局南山分局第1派出所"}})},
      {"blank card text", ResidentCardFields{}, "||||||||||||"},
  };
}

TEST(DecodeResidentRecord, FieldsOfTheCardText) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.what);
    const RawCardText raw = Card(c.fields);
    ResidentRecordTexts out;
    ASSERT_EQ(DecodeResidentRecord(raw, out), 0);
    ExpectTexts(c.record, {
                              {"name", &out.name},
                              {"gender", &out.gender},
                              {"nation", &out.nation},
                              {"birth date", &out.birth_date},
                              {"address", &out.address},
                              {"ID number", &out.id_number},
                              {"authority", &out.authority},
                              {"validity start", &out.valid_start},
                              {"validity end", &out.valid_end},
                              {"gender code", &out.gender_code},
                              {"nation code", &out.nation_code},
                              {"trailing", &out.trailing},
                          });
  }
}

TEST(DecodeResidentSummary, TwelveItemsEachEndedByBar) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.what);
    char summary[kIdSummarySize];
    ASSERT_EQ(DecodeResidentSummary(Card(c.fields), summary), 0);
    EXPECT_EQ(std::string(summary), Gbk(c.record));
  }
}

TEST(DecodeResidentSummary, TypicalCardBytes) {
  char summary[kIdSummarySize];
  ASSERT_EQ(DecodeResidentSummary(Card(TypicalResident()), summary), 0);
  // 张三|男|汉|...: name, gender and nation names as GBK bytes.
  EXPECT_EQ(std::string(summary).substr(0, 11), "\xD5\xC5\xC8\xFD|\xC4\xD0|\xBA\xBA|");
}

TEST(DecodeResidentSummary, BufferTooSmallIsRefusedWithEmptyText) {
  const RawCardText raw = Card(TypicalResident());
  const std::size_t needed = Gbk(kRecord.typical()).size() + 1;
  std::vector<char> exact(needed, 'x');
  EXPECT_EQ(DecodeResidentSummary(raw, exact), 0);
  EXPECT_EQ(std::string(exact.data()), Gbk(kRecord.typical()));

  std::vector<char> short_by_one(needed - 1, 'x');
  EXPECT_EQ(DecodeResidentSummary(raw, short_by_one), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(short_by_one[0], '\0');
  EXPECT_EQ(DecodeResidentSummary(raw, std::span<char>()), MIREQ_E_BUFFER_TOO_SMALL);
}

TEST(DecodeResidentRecord, ConversionFailureWritesNothing) {
  const RawCardText raw = Card(TypicalResident());
  ResidentRecordTexts out;
  out.name.fill('x');
  out.trailing.fill('x');
  EXPECT_EQ(DecodeResidentRecord(raw, out, FailingConverter), -10);
  EXPECT_EQ(out.name[0], 'x');
  EXPECT_EQ(out.trailing[255], 'x');

  char summary[16] = "untouched";
  EXPECT_EQ(DecodeResidentSummary(raw, summary, FailingConverter), -10);
  EXPECT_STREQ(summary, "untouched");
}

// name|gender|nation|birth|address|ID|authority|validity|
enum FaceItem {
  kFaceName,
  kFaceGender,
  kFaceNation,
  kFaceBirth,
  kFaceAddress,
  kFaceIdNumber,
  kFaceAuthority,
  kFaceValidity
};

const testing::ItemText kFace(
    "张三|男|汉|1990 1 5|北京市东城区景山前街4号|11010119900105001X|北京市公安局东城分局|"
    "2015.03.01-2025.03.01|");
const std::string kLongName = "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜";

struct FaceCase {
  const char* what;
  ResidentCardFields fields;
  std::string face;
};

std::vector<FaceCase> FaceCases() {
  return {
      {"typical card", TypicalResident(), kFace.typical()},
      {"long-term validity", With([](auto& f) { f.valid_end = "长期"; }),
       kFace.With({{kFaceValidity, "2015.03.01-长期"}})},
      {"long-term validity before a filled trailing field: 长期 alone", With([](auto& f) {
         f.valid_end = "长期";
         f.trailing = "H6000000001";
         f.card_type = "J";
       }),
       kFace.With({{kFaceValidity, "2015.03.01-长期"}})},
      {"gender 9 is unknown on the face", With([](auto& f) { f.gender_code = "9"; }),
       kFace.With({{kFaceGender, "未知"}})},
      {"gender 2", With([](auto& f) { f.gender_code = "2"; }), kFace.With({{kFaceGender, "女"}})},
      {"unknown gender code", With([](auto& f) { f.gender_code = "X"; }),
       kFace.With({{kFaceGender, "未知"}})},
      {"birth 2001-10-09: month kept, day's zero drawn as space", With([](auto& f) {
         f.birth_date = "20011009";
         f.nation_code = "56";
       }),
       kFace.With({{kFaceNation, "基诺"}, {kFaceBirth, "200110 9"}})},
      {"residence permit", With([](auto& f) {
         f.nation_code = "";
         f.trailing = "H6000000001";
         f.card_type = "J";
       }),
       kFace.With({{kFaceNation, ""}})},
      // The face conversion puts a zero byte at index 157 of the GBK text; the trailing field
      // starts at 110 + the number of Chinese characters before it.
      {"47 Chinese characters: the zero byte falls into the trailing field", With([](auto& f) {
         f.name = kLongName;
         f.address = "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京123";
         f.authority = "ABC";
       }),
       kFace.With(
           {{kFaceName, kLongName},
            {kFaceAddress, "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京123"},
            {kFaceAuthority, "ABC"}})},
      {"48 Chinese characters: the last digit of the end day is lost", With([](auto& f) {
         f.name = kLongName;
         f.address = "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京市12";
         f.authority = "ABC";
       }),
       kFace.With(
           {{kFaceName, kLongName},
            {kFaceAddress, "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京市12"},
            {kFaceAuthority, "ABC"},
            {kFaceValidity, "2015.03.01-2025.03.0"}})},
      {"zero byte inside the end year ends that part", With([](auto& f) {
         f.name = kLongName;
         f.address = "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京市东城";
         f.authority = "公安局";
       }),
       kFace.With({{kFaceName, kLongName},
                   {kFaceAddress,
                    "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京市东城"},
                   {kFaceAuthority, "公安局"},
                   {kFaceValidity, "2015.03.01-20.03.01"}})},
      {"zero byte in place of the space after the authority shifts the dates", With([](auto& f) {
         f.name = kLongName;
         f.address = "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京市东城";
         f.authority = "北京市公安局东城分局北京市公";
       }),
       kFace.With({{kFaceName, kLongName},
                   {kFaceAddress,
                    "北京市东城区景山前街北京市东城区景山前街北京市东城区景山前街北京市东城"},
                   {kFaceAuthority, "北京市公安局东城分局北京市公"},
                   {kFaceValidity, "0150.30.12-0250.30.1"}})},
      {"blank card text", ResidentCardFields{}, "|未知||||||..-..|"},
  };
}

TEST(DecodeResidentFaceTexts, TextsForTheCardPictures) {
  for (const FaceCase& c : FaceCases()) {
    SCOPED_TRACE(c.what);
    ResidentFaceTexts out;
    ASSERT_EQ(DecodeResidentFaceTexts(Card(c.fields), out), 0);
    ExpectTexts(c.face, {
                            {"name", &out.name},
                            {"gender", &out.gender},
                            {"nation", &out.nation},
                            {"birth", &out.birth},
                            {"address", &out.address},
                            {"ID number", &out.id_number},
                            {"authority", &out.authority},
                            {"validity", &out.validity},
                        });
  }
}

TEST(DecodeResidentFaceTexts, MiddleDotOfANameBecomesQuestionMarks) {
  ResidentFaceTexts face;
  DecodeResidentFaceTexts(Card(With([](auto& f) { f.name = "阿·木"; })), face);
  EXPECT_EQ(TextOf(face.name), "\xB0\xA2??\xC4\xBE");
  // The record's converter knows the middle dot.
  ResidentRecordTexts record;
  ASSERT_EQ(DecodeResidentRecord(Card(With([](auto& f) { f.name = "阿·木"; })), record), 0);
  EXPECT_EQ(TextOf(record.name), "\xB0\xA2\xA1\xA4\xC4\xBE");
}

TEST(CardTypeCharacter, SelectsTheForeignDecodingOnlyForI) {
  EXPECT_FALSE(IsForeignCardText(Card(TypicalResident())));
  EXPECT_FALSE(IsForeignCardText(Card(With([](auto& f) { f.card_type = "J"; }))));
  EXPECT_EQ(CardTypeCharacter(Card(With([](auto& f) { f.card_type = "J"; }))), u'J');
  EXPECT_TRUE(IsForeignCardText(Card(testing::TypicalForeign())));
  EXPECT_EQ(CardTypeCharacter(std::span<const std::uint8_t>()), 0);
}

}  // namespace
}  // namespace mireq::idcard
