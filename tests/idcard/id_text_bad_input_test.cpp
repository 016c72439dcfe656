// Whatever 256 bytes a reader hands over, every decoding stays inside the text and inside its
// output buffers (the sanitizer build catches any stray access) and ends every text in its
// buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "idcard/id_text.h"
#include "idcard/id_text_support.h"

namespace mireq::idcard {
namespace {

bool Terminated(const IdText& t) {
  return std::find(t.begin(), t.end(), '\0') != t.end();
}

// Runs every decoding on raw, a buffer of exactly its own size.
void DecodeAll(const std::vector<std::uint8_t>& raw) {
  ResidentRecordTexts resident;
  ResidentFaceTexts resident_face;
  ForeignRecordTexts foreign;
  ForeignFaceTexts foreign_face;
  std::vector<char> summary(kIdSummarySize);
  auto record = std::make_unique<MireqIdCardRecord>();

  if (DecodeResidentRecord(raw, resident) == 0) {
    for (const IdText* t :
         {&resident.name, &resident.gender, &resident.nation, &resident.birth_date,
          &resident.address, &resident.id_number, &resident.authority, &resident.valid_start,
          &resident.valid_end, &resident.gender_code, &resident.nation_code, &resident.trailing}) {
      ASSERT_TRUE(Terminated(*t));
    }
    StoreResidentRecord(resident, *record);
    ASSERT_LT(strnlen(record->gender, sizeof record->gender), sizeof record->gender);
    ASSERT_LT(strnlen(record->address, sizeof record->address), sizeof record->address);
  }
  const Result summary_result = DecodeResidentSummary(raw, summary);
  ASSERT_TRUE(summary_result == 0 || summary_result == kIdTextNotConverted);
  if (summary_result == 0) {
    ASSERT_LT(strnlen(summary.data(), summary.size()), summary.size());
  }

  ASSERT_EQ(DecodeResidentFaceTexts(raw, resident_face), 0);
  for (const IdText* t : {&resident_face.name, &resident_face.birth, &resident_face.validity}) {
    ASSERT_TRUE(Terminated(*t));
  }

  if (DecodeForeignRecord(raw, foreign) == 0) {
    StoreForeignRecord(foreign, *record);
    ASSERT_LT(strnlen(record->En_name, sizeof record->En_name), sizeof record->En_name);
    ASSERT_EQ(FormatForeignSummary(foreign, summary), 0);
  }
  ASSERT_EQ(DecodeForeignFaceTexts(raw, foreign_face), 0);
  for (const IdText* t : {&foreign_face.english_name, &foreign_face.nationality,
                          &foreign_face.chinese_name, &foreign_face.validity}) {
    ASSERT_TRUE(Terminated(*t));
  }
}

std::vector<std::uint8_t> Fill(std::uint16_t unit) {
  std::vector<std::uint8_t> raw;
  for (int i = 0; i < 128; ++i) {
    raw.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    raw.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return raw;
}

TEST(IdTextBadInput, UniformTexts) {
  for (std::uint16_t unit :
       {0x0000, 0x0020, 0x0041, 0x4E00, 0xFFFF, 0x00B7, 0xD800, 0x3000, 0x957F, 0x002C, 0x0030}) {
    SCOPED_TRACE(unit);
    DecodeAll(Fill(unit));
  }
}

TEST(IdTextBadInput, RandomTexts) {
  std::mt19937 random(20261213);
  // Units drawn from the characters that steer the scan, and from anywhere.
  const std::uint16_t steering[] = {0x0020, 0x0000, 0x0031, 0x0039, 0x002C,
                                    0x957F, 0x671F, 0x5F20, 0x00B7, 0xE000};
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> raw(kRawCardTextSize);
    for (std::size_t c = 0; c < 128; ++c) {
      const std::uint16_t unit = round % 2 == 0 ? static_cast<std::uint16_t>(random())
                                                : steering[random() % std::size(steering)];
      raw[2 * c] = static_cast<std::uint8_t>(unit & 0xFF);
      raw[2 * c + 1] = static_cast<std::uint8_t>(unit >> 8);
    }
    DecodeAll(raw);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Every prefix of a card text, in a buffer of exactly that size, odd sizes included.
TEST(IdTextBadInput, ShortTexts) {
  for (const RawCardText& card :
       {testing::Card(testing::TypicalResident()), testing::Card(testing::TypicalForeign())}) {
    for (std::size_t size = 0; size <= card.size(); ++size) {
      SCOPED_TRACE(size);
      DecodeAll(std::vector<std::uint8_t>(card.begin(), card.begin() + size));
    }
  }
}

// Bytes after the 256 of the card text are not part of it.
TEST(IdTextBadInput, BytesBehindTheTextAreIgnored) {
  const RawCardText card = testing::Card(testing::TypicalResident());
  std::vector<std::uint8_t> longer(card.begin(), card.end());
  longer.resize(600, 'A');
  char plain[kIdSummarySize];
  char padded[kIdSummarySize];
  ASSERT_EQ(DecodeResidentSummary(card, plain), 0);
  ASSERT_EQ(DecodeResidentSummary(longer, padded), 0);
  EXPECT_STREQ(plain, padded);
}

}  // namespace
}  // namespace mireq::idcard
