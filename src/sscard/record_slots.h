// The card commands of the social-security and resident health card reads and how each record
// value lands in its 50-byte text slot of the caller's buffer (record_layout.h says which slot).
// Pure functions over spans.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result_codes.h"
#include "session/card_port.h"
#include "sscard/record_layout.h"

namespace mireq::sscard {

// SELECT by name: 00 A4 04 00, the name's length, the name.
template <std::size_t N>
constexpr std::array<std::uint8_t, 5 + N> SelectByNameApdu(
    const std::array<std::uint8_t, N>& name) {
  static_assert(N < 256);
  std::array<std::uint8_t, 5 + N> apdu = {0x00, 0xA4, 0x04, 0x00, static_cast<std::uint8_t>(N)};
  for (std::size_t i = 0; i < N; ++i) apdu[5 + i] = name[i];
  return apdu;
}
// SELECT by identifier: 00 A4 p1 00 02 and the identifier (p1 00: the master file, 02: a file of
// the current directory).
constexpr std::array<std::uint8_t, 7> SelectByIdApdu(std::uint8_t p1, std::uint16_t id) {
  const auto high = static_cast<std::uint8_t>(id >> 8);
  const auto low = static_cast<std::uint8_t>(id & 0xFF);
  return {0x00, 0xA4, p1, 0x00, 0x02, high, low};
}

// Card commands, as the reader carries them (Hex text in the comments).
// 00A404000F7378312E73682EC9E7BBE1B1A3D5CF
inline constexpr std::array<std::uint8_t, 20> kSelectSocialSecurity =
    SelectByNameApdu(kSocialSecurityApplication);
// 00A40000023F00
inline constexpr std::array<std::uint8_t, 7> kSelectMasterFile = SelectByIdApdu(0x00, kMasterFile);
// 00A404000C57532E5359532E4444463031
inline constexpr std::array<std::uint8_t, 17> kSelectHealthDirectory =
    SelectByNameApdu(kHealthDirectory);
// 00A4020002EF05, 00A4020002EF06
inline constexpr std::array<std::uint8_t, 7> kSelectEf05 = SelectByIdApdu(0x02, kFileEf05);
inline constexpr std::array<std::uint8_t, 7> kSelectEf06 = SelectByIdApdu(0x02, kFileEf06);
// READ RECORD n of the current file: 00 B2 n 00 00.
constexpr std::array<std::uint8_t, 5> ReadRecordApdu(std::uint8_t record) {
  return {0x00, 0xB2, record, 0x00, 0x00};
}

// Status words of record answers.
using session::kSwOk;
inline constexpr std::uint16_t kSwRecordNotFound = 0x6A83;

// The status word of a card answer (its last two bytes); 0 when it has fewer than two.
using session::StatusWord;

// The value of a record answer: tag, length L, L value bytes, SW1 SW2. MIREQ_E_RECORD_FORMAT_WRONG
// when the answer is shorter than its length byte says (nothing past it is read).
Result RecordValue(std::span<const std::uint8_t> answer, std::span<const std::uint8_t>& value);

// Writes value into its 50-byte slot, cut to what the slot holds (24 bytes as Hex text, 49 raw)
// and always zero-terminated, so a long value never runs into the next slot.
void FillSlot(Rendering rendering, std::span<const std::uint8_t> value,
              std::span<char, kSlotSize> slot);

}  // namespace mireq::sscard
