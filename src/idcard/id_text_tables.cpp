/*
 * Translates the codes stored on a card into GBK texts by looking them up in constant tables. No
 * lookup keeps state or needs an earlier call. A code without a text gives an empty view, except
 * in the resident gender lookup, which falls back to the unknown text.
 */
#include "idcard/id_text_tables.h"

namespace mireq::idcard {
namespace {

#include "idcard/id_text_tables.inc"

}  // namespace

std::string_view NationName(int code) {
  // Codes count from 1 and the table from 0: code 56 reads entry 55, while 0 and 57 give an empty
  // view.
  if (code < 1 || code > static_cast<int>(kNationCount)) return {};
  return kNationNames[code - 1];
}

std::string_view RecordGenderName(char code) {
  switch (code) {
    case '0':
      return kGbkUnknown;
    case '1':
      return kGbkMale;
    case '2':
      return kGbkFemale;
    case '9':
      return kGbkUnstated;
    default:
      return {};
  }
}

std::string_view ResidentFaceGender(char code) {
  if (code == '1') return kGbkMale;
  if (code == '2') return kGbkFemale;
  return kGbkUnknown;
}

std::string_view ForeignFaceGender(char code) {
  switch (code) {
    case '0':
      return kGbkUnknown;
    case '1':
      return kGbkMaleLatin;
    case '2':
      return kGbkFemaleLatin;
    case '9':
      return kGbkUnstated;
    default:
      return {};
  }
}

std::string_view LongTermText() {
  return kGbkLongTerm;
}

std::string_view CountryName(std::string_view code) {
  if (code.size() != 3) return {};
  for (const CountryRow& row : kCountries) {
    // The explicit length 3 compares just the letters and leaves out the fourth byte of key.
    if (code == std::string_view(row.key, 3)) return row.name;
  }
  return {};
}

const CountryRow& CountryAt(std::size_t index) {
  // The index is used as given, so the caller must keep it inside the table.
  return kCountries[index];
}

}  // namespace mireq::idcard
