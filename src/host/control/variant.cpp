/*
 * Coerces a variant to a requested type and gives type names as text. Texts are first parsed to a
 * 64-bit number, and that number or a stored integer then passes through one range check that
 * builds the result. Out is written on success, so a failed conversion leaves the caller's variant
 * as it was. No state is kept between calls.
 */
#include "host/control/variant.h"

#include <charconv>
#include <limits>

namespace mireq::control {

namespace {

// Decimal integer text with optional sign and surrounding spaces.
bool ParseDecimal(std::string_view text, std::int64_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars takes a leading minus but no plus, so the plus is removed by hand.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;  // one sign, as "+-5" is no number
  }
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars leaves value alone on overflow, so it is set to the nearest 64-bit limit, which
  // FitInteger then refuses for every integer type. The end check still applies: twenty nines give
  // kOverflow, but twenty nines and an "x" give kTypeMismatch.
  if (error == std::errc::result_out_of_range) {
    value = text.front() == '-' ? std::numeric_limits<std::int64_t>::min()
                                : std::numeric_limits<std::int64_t>::max();
    return end == text.data() + text.size();
  }
  return error == std::errc() && end == text.data() + text.size();
}

Conversion FitInteger(std::int64_t value, VarType type, Variant& out) {
  switch (type) {
    case VarType::kI1:
      if (value < -128 || value > 255) return Conversion::kOverflow;
      // Going through uint8_t keeps the low 8 bits: 200 is stored as -56.
      out = Variant::I1(static_cast<std::int8_t>(static_cast<std::uint8_t>(value)));
      return Conversion::kOk;
    case VarType::kUI1:
      if (value < -128 || value > 255) return Conversion::kOverflow;
      // Negative input wraps: -1 is stored as 255, -128 as 128.
      out = Variant::UI1(static_cast<std::uint8_t>(value));
      return Conversion::kOk;
    case VarType::kI2:
      if (value < std::numeric_limits<std::int16_t>::min() ||
          value > std::numeric_limits<std::int16_t>::max()) {
        return Conversion::kOverflow;
      }
      out = Variant::I2(static_cast<std::int16_t>(value));
      return Conversion::kOk;
    case VarType::kI4:
      if (value < std::numeric_limits<std::int32_t>::min() ||
          value > std::numeric_limits<std::int32_t>::max()) {
        return Conversion::kOverflow;
      }
      out = Variant::I4(static_cast<std::int32_t>(value));
      return Conversion::kOk;
    case VarType::kText:
      out = Variant::Text(std::to_string(value));
      return Conversion::kOk;
    case VarType::kEmpty:
      out = Variant();
      return Conversion::kOk;
  }
  return Conversion::kTypeMismatch;
}

}  // namespace

const char* VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty:
      return "empty";
    case VarType::kI1:
      return "I1";
    case VarType::kUI1:
      return "UI1";
    case VarType::kI2:
      return "I2";
    case VarType::kI4:
      return "I4";
    case VarType::kText:
      return "text";
  }
  return "?";
}

Conversion ConvertTo(const Variant& value, VarType type, Variant& out) {
  if (type == VarType::kEmpty) {
    out = Variant();
    return Conversion::kOk;
  }
  switch (value.type()) {
    case VarType::kEmpty:
      out = type == VarType::kText ? Variant::Text("") : Variant();
      // For an integer target the empty variant set above is replaced at once, since 0 fits every
      // integer type.
      return type == VarType::kText ? Conversion::kOk : FitInteger(0, type, out);
    case VarType::kText: {
      if (type == VarType::kText) {
        out = value;
        return Conversion::kOk;
      }
      std::int64_t number = 0;
      if (!ParseDecimal(value.text(), number)) return Conversion::kTypeMismatch;
      return FitInteger(number, type, out);
    }
    default:
      return FitInteger(value.integer(), type, out);
  }
}

}  // namespace mireq::control
