// The small variant that carries arguments, results and property values through the control's
// dispatch table. The COM objects turn VARIANTs into it and back; the web bridge turns JSON
// into it. Texts are GBK bytes, as everywhere at the module's interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace mireq::control {

// The automation types the control's members use (and kEmpty for "nothing").
enum class VarType : std::uint8_t {
  kEmpty,  // VT_EMPTY: no value, or a member that returns nothing
  kI1,     // VT_I1: 8-bit signed
  kUI1,    // VT_UI1: 8-bit unsigned
  kI2,     // VT_I2: 16-bit signed
  kI4,     // VT_I4: 32-bit signed
  kText,   // VT_BSTR: GBK text here
};

const char* VarTypeName(VarType type);

class Variant {
 public:
  Variant() = default;
  static Variant I1(std::int8_t v) { return Variant(VarType::kI1, v); }
  static Variant UI1(std::uint8_t v) { return Variant(VarType::kUI1, v); }
  static Variant I2(std::int16_t v) { return Variant(VarType::kI2, v); }
  static Variant I4(std::int32_t v) { return Variant(VarType::kI4, v); }
  static Variant Text(std::string v) {
    Variant out(VarType::kText, 0);
    out.text_ = std::move(v);
    return out;
  }

  VarType type() const { return type_; }
  bool is_integer() const { return type_ != VarType::kEmpty && type_ != VarType::kText; }
  // The integer of an integer variant (0 for the others).
  std::int32_t integer() const { return integer_; }
  // The text of a text variant (empty for the others).
  const std::string& text() const { return text_; }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  Variant(VarType type, std::int32_t v) : type_(type), integer_(v) {}

  VarType type_ = VarType::kEmpty;
  std::int32_t integer_ = 0;
  std::string text_;
};

// Why a value could not take the type a member declares.
enum class Conversion : std::uint8_t {
  kOk,
  kTypeMismatch,  // a text that is not a decimal integer
  kOverflow,      // an integer outside the target's range
};

// Converts value to type the way automation hosts coerce arguments: empty becomes 0 or "",
// integers become decimal text, decimal texts ("-12", " 7 ") become integers. The 8-bit types
// accept -128..255 and keep the low 8 bits, since script hosts pass bytes as plain numbers.
Conversion ConvertTo(const Variant& value, VarType type, Variant& out);

}  // namespace mireq::control
