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

// Card commands, as the reader carries them (Hex text in the comments).
// SELECT by name "sx1.sh." + GBK "社会保障": 00A404000F7378312E73682EC9E7BBE1B1A3D5CF
inline constexpr std::array<std::uint8_t, 20> kSelectSocialSecurity = {
    0x00, 0xA4, 0x04, 0x00, 0x0F, 0x73, 0x78, 0x31, 0x2E, 0x73,
    0x68, 0x2E, 0xC9, 0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
// SELECT MF 3F00
inline constexpr std::array<std::uint8_t, 7> kSelectMasterFile = {0x00, 0xA4, 0x00, 0x00,
                                                                  0x02, 0x3F, 0x00};
// SELECT by name "WS.SYS.DDF01"
inline constexpr std::array<std::uint8_t, 17> kSelectHealthDirectory = {
    0x00, 0xA4, 0x04, 0x00, 0x0C, 0x57, 0x53, 0x2E, 0x53,
    0x59, 0x53, 0x2E, 0x44, 0x44, 0x46, 0x30, 0x31};
inline constexpr std::array<std::uint8_t, 7> kSelectEf05 = {0x00, 0xA4, 0x02, 0x00,
                                                            0x02, 0xEF, 0x05};
inline constexpr std::array<std::uint8_t, 7> kSelectEf06 = {0x00, 0xA4, 0x02, 0x00,
                                                            0x02, 0xEF, 0x06};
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
