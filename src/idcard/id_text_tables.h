// GBK texts of the ID card decodings: nation names, gender names, country names.
#pragma once

#include <cstddef>
#include <string_view>

namespace mireq::idcard {

inline constexpr std::size_t kNationCount = 56;
inline constexpr std::size_t kCountryCount = 243;

// Name of nation code 1..56 without the suffix 族 ("汉" for 1); empty for any other code.
std::string_view NationName(int code);

// Gender name of the record and summary: "未知", "男", "女", "未说明" for '0', '1', '2', '9';
// empty for anything else.
std::string_view RecordGenderName(char code);
// Resident face: "男" for '1', "女" for '2', "未知" for anything else.
std::string_view ResidentFaceGender(char code);
// Foreign face: "未知", "男/M", "女/F", "未说明" for '0', '1', '2', '9'; empty for anything else.
std::string_view ForeignFaceGender(char code);

// "长期": the end of validity of a long-term card.
std::string_view LongTermText();

// Chinese name of the country whose three-letter key is code, searched in table order; empty
// when no row holds it (or code is not three bytes long).
std::string_view CountryName(std::string_view code);

// Row index of the table, for checks of the table itself.
struct CountryRow {
  char key[4];
  std::string_view name;
};
const CountryRow& CountryAt(std::size_t index);

}  // namespace mireq::idcard
