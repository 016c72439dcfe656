// Helpers of the ID card text tests: expected GBK bytes come from the platform's converter, an
// implementation independent of the table conversion and the decodings under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "idcard/card_text_builder.h"
#include "platform/codepage.h"

namespace mireq::testing {

// UCS-2 little-endian bytes of UTF-8 text (characters of the 16-bit range only).
inline std::vector<std::uint8_t> Ucs2(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
    unsigned cp = 0;
    if (b(0) < 0x80) {
      cp = b(0);
      i += 1;
    } else if (b(0) < 0xE0) {
      cp = ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
      i += 2;
    } else {
      cp = ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
      i += 3;
    }
    out.push_back(static_cast<std::uint8_t>(cp & 0xFF));
    out.push_back(static_cast<std::uint8_t>(cp >> 8));
  }
  return out;
}

// GBK bytes of UTF-8 text, by the platform converter.
inline std::string Gbk(std::string_view utf8) {
  const std::vector<std::uint8_t> source = Ucs2(utf8);
  std::string out(2 * source.size() + 1, '\0');
  std::size_t written = 0;
  EXPECT_TRUE(platform::ConvertUcs2ToCp936(source, out, written)) << utf8;
  out.resize(written);
  return out;
}

inline RawCardText Card(const ResidentCardFields& fields) {
  RawCardText raw{};
  EXPECT_EQ(BuildResidentCardText(fields, raw), 0);
  return raw;
}

inline RawCardText Card(const ForeignCardFields& fields) {
  RawCardText raw{};
  EXPECT_EQ(BuildForeignCardText(fields, raw), 0);
  return raw;
}

inline ResidentCardFields TypicalResident() {
  ResidentCardFields f;
  f.name = "张三";
  f.gender_code = "1";
  f.nation_code = "01";
  f.birth_date = "19900105";
  f.address = "北京市东城区景山前街4号";
  f.id_number = "11010119900105001X";
  f.authority = "北京市公安局东城分局";
  f.valid_start = "20150301";
  f.valid_end = "20250301";
  return f;
}

inline ForeignCardFields TypicalForeign() {
  ForeignCardFields f;
  f.english_name = "ZHANG,SAN";
  f.gender_code = "1";
  f.permit_number = "USA310085051203";
  f.nationality = "USA";
  f.chinese_name = "张三";
  f.valid_start = "20150301";
  f.valid_end = "20250301";
  f.birth_date = "19850102";
  f.card_version = "01";
  f.authority_code = "1100";
  return f;
}

}  // namespace mireq::testing
