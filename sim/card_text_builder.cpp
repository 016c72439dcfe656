#include "sim/card_text_builder.h"

#include <cstddef>
#include <initializer_list>

namespace mireq {
namespace {

constexpr std::size_t kCharacters = 128;
constexpr std::size_t kCardTypeCharacter = 124;

// Next code point of UTF-8 text s from i, or -1 for a malformed or over-long sequence.
long NextCodePoint(std::string_view s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  std::size_t extra = 0;
  long cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  if (i + extra >= s.size()) return -1;
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  const long minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
  if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return -1;
  i += 1 + extra;
  return cp;
}

class TextLayout {
 public:
  explicit TextLayout(RawCardText& out) : out_(out) {
    for (std::size_t c = 0; c < kCharacters; ++c) SetUnit(c, u' ');
  }

  // Puts value at character first, at most width characters.
  bool Put(std::size_t first, std::size_t width, std::string_view value) {
    std::size_t i = 0;
    std::size_t n = 0;
    while (i < value.size()) {
      const long cp = NextCodePoint(value, i);
      if (cp < 0 || cp > 0xFFFF || n == width) return false;
      SetUnit(first + n++, static_cast<char16_t>(cp));
    }
    return true;
  }

  char16_t UnitAt(std::size_t c) const {
    return static_cast<char16_t>(out_[2 * c] | (out_[2 * c + 1] << 8));
  }

 private:
  void SetUnit(std::size_t c, char16_t unit) {
    out_[2 * c] = static_cast<std::uint8_t>(unit & 0xFF);
    out_[2 * c + 1] = static_cast<std::uint8_t>(unit >> 8);
  }

  RawCardText& out_;
};

struct Slot {
  std::size_t width;
  std::string_view value;
};

// Lays the slots end to end from character 0.
bool PutAll(TextLayout& layout, std::initializer_list<Slot> slots) {
  std::size_t at = 0;
  for (const Slot& slot : slots) {
    if (!layout.Put(at, slot.width, slot.value)) return false;
    at += slot.width;
  }
  return true;
}

}  // namespace

Result BuildResidentCardText(const ResidentCardFields& f, RawCardText& out) {
  TextLayout layout(out);
  const bool ok = PutAll(layout, {{15, f.name},
                                  {1, f.gender_code},
                                  {2, f.nation_code},
                                  {8, f.birth_date},
                                  {35, f.address},
                                  {18, f.id_number},
                                  {15, f.authority},
                                  {8, f.valid_start},
                                  {8, f.valid_end},
                                  {18, f.trailing}});
  if (!ok) return MIREQ_E_INVALID_INPUT;
  if (!f.card_type.empty()) {
    if (layout.UnitAt(kCardTypeCharacter) != u' ') return MIREQ_E_INVALID_INPUT;
    if (!layout.Put(kCardTypeCharacter, 1, f.card_type)) return MIREQ_E_INVALID_INPUT;
  }
  return MIREQ_OK;
}

Result BuildForeignCardText(const ForeignCardFields& f, RawCardText& out) {
  TextLayout layout(out);
  const bool ok = PutAll(layout, {{60, f.english_name},
                                  {1, f.gender_code},
                                  {15, f.permit_number},
                                  {3, f.nationality},
                                  {15, f.chinese_name},
                                  {8, f.valid_start},
                                  {8, f.valid_end},
                                  {8, f.birth_date},
                                  {2, f.card_version},
                                  {4, f.authority_code},
                                  {1, f.card_type},
                                  {3, f.reserved}});
  return ok ? MIREQ_OK : MIREQ_E_INVALID_INPUT;
}

}  // namespace mireq
