/*
 * Fills the fixed 256-byte card text from UTF-8 field values. Each builder creates a TextLayout
 * over the caller's array, which first blanks the characters, then hands a list of field and value
 * pairs to PutAll. Put converts and writes each value in turn, and the first one that does not fit
 * ends the build with MIREQ_E_INVALID_INPUT.
 */
#include "sim/card_text_builder.h"

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>

#include "idcard/card_text_layout.h"
#include "platform/codepage.h"

namespace mireq {
namespace {

namespace layout = idcard::layout;

class TextLayout {
 public:
  // Blanking everything first lets Put write just the characters of a value; the rest of the field
  // is already padding.
  explicit TextLayout(RawCardText& out) : out_(out) {
    for (std::size_t c = 0; c < layout::kCharacters; ++c) SetUnit(c, u' ');
  }

  // Puts value at the field's place, at most its width in characters.
  bool Put(layout::TextField field, std::string_view value) {
    const std::optional<std::u16string> units = platform::Utf8ToUcs2(value);
    // Width is compared after conversion, so it counts 16-bit units and not UTF-8 bytes: "长期" is
    // six bytes but two units. A rejected value writes nothing.
    if (!units || units->size() > field.width) return false;
    for (std::size_t n = 0; n < units->size(); ++n) SetUnit(field.first + n, (*units)[n]);
    return true;
  }

  char16_t UnitAt(std::size_t c) const {
    return static_cast<char16_t>(out_[2 * c] | (out_[2 * c + 1] << 8));
  }

 private:
  // Low byte first, whatever the host's byte order: u'J' (0x004A) is stored as 4A 00. UnitAt
  // reverses this.
  void SetUnit(std::size_t c, char16_t unit) {
    out_[2 * c] = static_cast<std::uint8_t>(unit & 0xFF);
    out_[2 * c + 1] = static_cast<std::uint8_t>(unit >> 8);
  }

  // The caller's array, written in place; it must outlive this object.
  RawCardText& out_;
};

struct Slot {
  layout::TextField field;
  std::string_view value;
};

// Stops at the first failure, leaving the values before it written, which is why out is
// unspecified on error.
bool PutAll(TextLayout& text, std::initializer_list<Slot> slots) {
  for (const Slot& slot : slots) {
    if (!text.Put(slot.field, slot.value)) return false;
  }
  return true;
}

}  // namespace

Result BuildResidentCardText(const ResidentCardFields& f, RawCardText& out) {
  namespace r = layout::resident;
  TextLayout text(out);
  const bool ok = PutAll(text, {{r::kName, f.name},
                                {r::kGenderCode, f.gender_code},
                                {r::kNationCode, f.nation_code},
                                {r::kBirthDate, f.birth_date},
                                {r::kAddress, f.address},
                                {r::kIdNumber, f.id_number},
                                {r::kAuthority, f.authority},
                                {r::kValidStart, f.valid_start},
                                {r::kValidEnd, f.valid_end},
                                {r::kTrailing, f.trailing}});
  if (!ok) return MIREQ_E_INVALID_INPUT;
  if (!f.card_type.empty()) {
    // Must run after PutAll, since the place lies inside the trailing field: only then does a
    // non-space show that the trailing value already uses it.
    if (text.UnitAt(layout::kCardTypeCharacter) != u' ') return MIREQ_E_INVALID_INPUT;
    // Width 1 makes Put refuse a card type longer than one character.
    if (!text.Put({layout::kCardTypeCharacter, 1}, f.card_type)) return MIREQ_E_INVALID_INPUT;
  }
  return MIREQ_OK;
}

// Here the card type is an ordinary field in the list, so it needs no separate check for a blank
// place.
Result BuildForeignCardText(const ForeignCardFields& f, RawCardText& out) {
  namespace g = layout::foreign;
  TextLayout text(out);
  const bool ok = PutAll(text, {{g::kEnglishName, f.english_name},
                                {g::kGenderCode, f.gender_code},
                                {g::kPermitNumber, f.permit_number},
                                {g::kNationality, f.nationality},
                                {g::kChineseName, f.chinese_name},
                                {g::kValidStart, f.valid_start},
                                {g::kValidEnd, f.valid_end},
                                {g::kBirthDate, f.birth_date},
                                {g::kCardVersion, f.card_version},
                                {g::kAuthorityCode, f.authority_code},
                                {g::kCardType, f.card_type},
                                {g::kReserved, f.reserved}});
  return ok ? MIREQ_OK : MIREQ_E_INVALID_INPUT;
}

}  // namespace mireq
