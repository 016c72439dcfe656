// Builds the raw card text of an ID card from field values: each value (UTF-8) becomes UCS-2
// little-endian characters at its field's place, padded with spaces to the field's width.
// Used for test cards and the simulator's card fixtures.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/result_codes.h"

namespace mireq {

using RawCardText = std::array<std::uint8_t, 256>;

// Places and widths are those of idcard/card_text_layout.h.
struct ResidentCardFields {
  std::string_view name;
  std::string_view gender_code;
  std::string_view nation_code;
  std::string_view birth_date;
  std::string_view address;
  std::string_view id_number;
  std::string_view authority;
  std::string_view valid_start;
  std::string_view valid_end;  // eight digits or "长期"
  std::string_view trailing;
  // One character put at character 124 (inside the trailing field), when not empty: "J" for a
  // residence permit. The trailing value must leave that place blank.
  std::string_view card_type;
};

struct ForeignCardFields {
  std::string_view english_name;
  std::string_view gender_code;
  std::string_view permit_number;
  std::string_view nationality;
  std::string_view chinese_name;
  std::string_view valid_start;
  std::string_view valid_end;
  std::string_view birth_date;
  std::string_view card_version;
  std::string_view authority_code;
  std::string_view card_type = "I";
  std::string_view reserved;
};

// Returns 0, or MIREQ_E_INVALID_INPUT (out then unspecified) when a value is longer than its field,
// is not UTF-8, or holds a character outside the 16-bit range.
Result BuildResidentCardText(const ResidentCardFields& fields, RawCardText& out);
Result BuildForeignCardText(const ForeignCardFields& fields, RawCardText& out);

}  // namespace mireq
