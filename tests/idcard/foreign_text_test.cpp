/*
 * Builds foreign-card texts and checks three outputs made from them: the record of separate texts,
 * the one-line summary and the texts for the card picture. A case pairs the fields of a card with
 * an expected string whose items each end in a bar. Apart from the typical cards and one record
 * written out in full, a case changes one input field and replaces the matching item of the
 * expected string. The record cases feed both the record and the summary test, so a changed row
 * affects both. Failed conversion and a short buffer have their own tests.
 */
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
using testing::Items;
using testing::TypicalForeign;
// This With makes the input card, while the With of kRecord and kFace makes the expected string. A
// one-field case needs both, changed in step.
constexpr auto* With = &testing::ForeignWith;

// english|gender|permit|nationality|chinese|start|end|birth|version|authority|type|reserved|
enum RecordItem { kEnglishName, kGender, kPermit, kNationality, kChineseName, kStart, kEnd };

// Twelve items; the last, reserved, is empty, so the string ends in two bars after the I.
const testing::ItemText kRecord(
    "ZHANG,SAN|男|USA310085051203|USA|张三|20150301|20250301|19850102|01|1100|I||");

struct RecordCase {
  const char* what;
  ForeignCardFields fields;
  std::string record;
};

std::vector<RecordCase> RecordCases() {
  return {
      {"typical card", TypicalForeign(), kRecord.typical()},
      {"blank inside the English name: the rest is read as the following fields", With([](auto& f) {
         // The name ends at its first blank, and the next fields are cut from what follows it: D
         // is taken as the gender code, which is unknown and gives an empty item, ER up to the
         // blank is the permit number, BER the nationality and G,JAN the Chinese name. The real
         // gender 1 then opens the start date as 1NLD3100. The shift runs on to the last item,
         // where 120 is the end of one date and the start of the next.
         f.english_name = "VAN DER BERG,JAN";
         f.permit_number = "NLD310085051203";
         f.nationality = "NLD";
         f.chinese_name = "";
       }),
       "VAN||ER|BER|G,JAN|1NLD3100|85051203|NLD|20|1503|0|120|"},
      {"long-term validity", With([](auto& f) { f.valid_end = "长期"; }),
       kRecord.With({{kEnd, "长期"}})},
      {"gender 2", With([](auto& f) { f.gender_code = "2"; }), kRecord.With({{kGender, "女"}})},
      {"gender 9", With([](auto& f) { f.gender_code = "9"; }), kRecord.With({{kGender, "未说明"}})},
      {"unknown gender code", With([](auto& f) { f.gender_code = "X"; }),
       kRecord.With({{kGender, ""}})},
      {"unknown nationality code is kept", With([](auto& f) { f.nationality = "XYZ"; }),
       kRecord.With({{kNationality, "XYZ"}})},
      {"15-character Chinese name",
       With([](auto& f) { f.chinese_name = "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜"; }),
       kRecord.With({{kChineseName, "欧阳娜娜欧阳娜娜欧阳娜娜欧阳娜"}})},
  };
}

TEST(DecodeForeignRecord, FieldsOfTheCardText) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.what);
    ForeignRecordTexts out;
    ASSERT_EQ(DecodeForeignRecord(Card(c.fields), out), 0);
    // The pairs must stand in the order of the record's items, as the expected string carries no
    // names.
    ExpectTexts(c.record, {
                              {"English name", &out.english_name},
                              {"gender", &out.gender},
                              {"permit number", &out.permit_number},
                              {"nationality", &out.nationality},
                              {"Chinese name", &out.chinese_name},
                              {"validity start", &out.valid_start},
                              {"validity end", &out.valid_end},
                              {"birth date", &out.birth_date},
                              {"card version", &out.card_version},
                              {"authority code", &out.authority_code},
                              {"card type", &out.card_type},
                              {"reserved", &out.reserved},
                          });
  }
}

TEST(DecodeForeignSummary, CardTypeFirstThenElevenItems) {
  for (const RecordCase& c : RecordCases()) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> r = Items(c.record);
    std::string want;
    // Item 10, the card type, moves to the front and item 11, reserved, is dropped. The card with
    // the shifted name therefore expects a summary starting with 0|VAN||ER|.
    for (int i : {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) want += r[i] + "|";
    char summary[kIdSummarySize];
    ASSERT_EQ(DecodeForeignSummary(Card(c.fields), summary), 0);
    EXPECT_EQ(std::string(summary), Gbk(want));
  }
  // The same layout once more as a literal, so that a mistake in the reordering above cannot hide
  // one in the summary.
  char summary[kIdSummarySize];
  ASSERT_EQ(DecodeForeignSummary(Card(TypicalForeign()), summary), 0);
  EXPECT_EQ(std::string(summary),
            Gbk("I|ZHANG,SAN|男|USA310085051203|USA|张三|20150301|20250301|19850102|01|1100|"));
}

TEST(DecodeForeignRecord, ConversionFailureWritesNothing) {
  const RawCardText raw = Card(TypicalForeign());
  ForeignRecordTexts out;
  // The marker differs from the Z a decoded name would start with, so even a partial write shows.
  out.english_name.fill('x');
  EXPECT_EQ(DecodeForeignRecord(raw, out, FailingConverter), -10);
  EXPECT_EQ(out.english_name[0], 'x');
  // Sixteen characters are too few for this summary, yet the result is the conversion error:
  // conversion fails before the size matters. The old text stays, unlike after a size error, which
  // empties the buffer.
  char summary[16] = "untouched";
  EXPECT_EQ(DecodeForeignSummary(raw, summary, FailingConverter), -10);
  EXPECT_STREQ(summary, "untouched");
}

TEST(FormatForeignSummary, BufferTooSmallIsRefusedWithEmptyText) {
  ForeignRecordTexts texts;
  ASSERT_EQ(DecodeForeignRecord(Card(TypicalForeign()), texts), 0);
  // Twenty bytes would end inside the permit number. The caller gets an empty text, not that
  // beginning.
  char small[20];
  EXPECT_EQ(FormatForeignSummary(texts, small), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(small[0], '\0');
}

// english|gender|permit|nationality|chinese|validity|birth|version|authority|type|reserved|
enum FaceItem {
  // Validity is one item here but two in the record, so the two enums agree only up to the Chinese
  // name: the birth date is item 6 here and item 7 there.
  kFaceEnglishName,
  kFaceGender,
  kFacePermit,
  kFaceNationality,
  kFaceChineseName,
  kFaceValidity
};

const testing::ItemText kFace(
    "ZHANG, SAN|男/M|USA310085051203|美国/USA|张 三|2015.03.01-2025.03.01|1985.01.02|01|1100|I||");

struct FaceCase {
  const char* what;
  ForeignCardFields fields;
  std::string face;
};

// The picture rules differ from the record's: an unknown nationality becomes empty instead of
// being kept, and Chinese names of two to four characters are spread with spaces while one or five
// characters stay as they are. Genders 0 and 9 have a text without a letter behind it.
std::vector<FaceCase> FaceCases() {
  return {
      {"typical card: comma followed by a space, short Chinese name spread", TypicalForeign(),
       kFace.typical()},
      {"name without comma gets a space behind", With([](auto& f) { f.english_name = "MADONNA"; }),
       kFace.With({{kFaceEnglishName, "MADONNA "}})},
      {"only the first comma gains a space", With([](auto& f) { f.english_name = "A,B,C"; }),
       kFace.With({{kFaceEnglishName, "A, B,C"}})},
      {"AUT", With([](auto& f) { f.nationality = "AUT"; }),
       kFace.With({{kFaceNationality, "奥地利/AUT"}})},
      {"last row of the country table", With([](auto& f) { f.nationality = "Z03"; }),
       kFace.With({{kFaceNationality, "钻石交易所/Z03"}})},
      {"code of no row", With([](auto& f) { f.nationality = "XYZ"; }),
       kFace.With({{kFaceNationality, ""}})},
      {"four-character Chinese name spread with three spaces",
       With([](auto& f) { f.chinese_name = "欧阳娜娜"; }),
       kFace.With({{kFaceChineseName, "欧 阳 娜 娜"}})},
      {"five-character Chinese name unchanged",
       With([](auto& f) { f.chinese_name = "欧阳娜娜娜"; }),
       kFace.With({{kFaceChineseName, "欧阳娜娜娜"}})},
      {"one-character Chinese name", With([](auto& f) { f.chinese_name = "张"; }),
       kFace.With({{kFaceChineseName, "张"}})},
      {"no Chinese name", With([](auto& f) { f.chinese_name = ""; }),
       kFace.With({{kFaceChineseName, ""}})},
      {"long-term validity; the birth date is still its own",
       With([](auto& f) { f.valid_end = "长期"; }),
       kFace.With({{kFaceValidity, "2015.03.01-长期"}})},
      {"gender 2", With([](auto& f) { f.gender_code = "2"; }), kFace.With({{kFaceGender, "女/F"}})},
      {"gender 9", With([](auto& f) { f.gender_code = "9"; }),
       kFace.With({{kFaceGender, "未说明"}})},
      {"gender 0", With([](auto& f) { f.gender_code = "0"; }), kFace.With({{kFaceGender, "未知"}})},
      {"unknown gender code", With([](auto& f) { f.gender_code = "X"; }),
       kFace.With({{kFaceGender, ""}})},
  };
}

TEST(DecodeForeignFaceTexts, TextsForTheCardPicture) {
  for (const FaceCase& c : FaceCases()) {
    SCOPED_TRACE(c.what);
    ForeignFaceTexts out;
    ASSERT_EQ(DecodeForeignFaceTexts(Card(c.fields), out), 0);
    ExpectTexts(c.face, {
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
                        });
  }
}

TEST(DecodeForeignFaceTexts, NationalityBytes) {
  ForeignFaceTexts out;
  DecodeForeignFaceTexts(Card(TypicalForeign()), out);
  // The bytes are spelled out, so this check does not depend on the Gbk helper.
  EXPECT_EQ(TextOf(out.nationality), "\xC3\xC0\xB9\xFA/USA");  // 美国/USA
  DecodeForeignFaceTexts(Card(With([](auto& f) { f.nationality = "CCK"; })), out);
  // 科科斯（基林）群岛: full-width parentheses A3 A8 and A3 A9.
  EXPECT_EQ(TextOf(out.nationality),
            "\xBF\xC6\xBF\xC6\xCB\xB9\xA3\xA8\xBB\xF9\xC1\xD6\xA3\xA9\xC8\xBA\xB5\xBA/CCK");
}

}  // namespace
}  // namespace mireq::idcard
