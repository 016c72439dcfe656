// Helpers of the ID card text tests: expected GBK bytes come from the platform's converter, an
// implementation independent of the table conversion and the decodings under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "idcard/id_text.h"
#include "platform/codepage.h"
#include "sim/card_text_builder.h"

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

inline ResidentCardFields ResidentWith(const std::function<void(ResidentCardFields&)>& change) {
  ResidentCardFields f = TypicalResident();
  change(f);
  return f;
}

inline ForeignCardFields ForeignWith(const std::function<void(ForeignCardFields&)>& change) {
  ForeignCardFields f = TypicalForeign();
  change(f);
  return f;
}

// Expected outputs are written as one UTF-8 text of "|"-ended items, the summary's own form.
inline std::vector<std::string> Items(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    items.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  return items;
}

// A text of "|"-ended items with some of them replaced: {index, new item}.
inline std::string Replaced(const std::string& text,
                            std::initializer_list<std::pair<int, std::string>> changes) {
  std::vector<std::string> items = Items(text);
  for (const auto& [index, item] : changes) items.at(static_cast<std::size_t>(index)) = item;
  std::string out;
  for (const std::string& item : items) out += item + "|";
  return out;
}

// A typical text of "|"-ended items and its variants: kRecord.With({{kEnd, "长期"}}).
class ItemText {
 public:
  explicit ItemText(std::string typical) : typical_(std::move(typical)) {}
  const std::string& typical() const { return typical_; }
  std::string With(std::initializer_list<std::pair<int, std::string>> changes) const {
    return Replaced(typical_, changes);
  }

 private:
  std::string typical_;
};

// Each decoded text against its item of want, as GBK; got names the texts in item order.
inline void ExpectTexts(const std::string& want,
                        std::initializer_list<std::pair<const char*, const idcard::IdText*>> got) {
  const std::vector<std::string> items = Items(want);
  ASSERT_EQ(items.size(), got.size());
  std::size_t i = 0;
  for (const auto& [name, text] : got) EXPECT_EQ(idcard::TextOf(*text), Gbk(items[i++])) << name;
}

// A converter that always fails, for the paths that must then write nothing.
inline bool FailingConverter(std::span<const std::uint8_t>, std::span<char>, std::size_t&) {
  return false;
}

}  // namespace mireq::testing
