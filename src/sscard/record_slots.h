// The fixed record lists of the social-security and resident health cards and how each record
// value lands in its 50-byte text slot of the caller's buffer. Pure functions over spans.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result_codes.h"

namespace mireq::sscard {

inline constexpr std::size_t kSlotSize = 50;
// Caller buffers: seven slots for the social-security files, twenty for the health card.
inline constexpr std::size_t kSocialSecurityBufferSize = 350;
inline constexpr std::size_t kHealthBufferSize = 1000;

enum class Rendering : std::uint8_t {
  kHex,  // upper-case Hex text of the value and a zero: at most 24 value bytes fit
  kRaw,  // the value bytes as they are (GBK text) and a zero: at most 49 fit
};

struct RecordSlot {
  std::uint8_t record;  // READ RECORD number
  std::size_t offset;   // of the slot in the caller's buffer
  Rendering rendering;
};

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

// Records in the order they are read.
inline constexpr std::array<RecordSlot, 7> kSocialSecurityEf05 = {{
    {0x01, 0, Rendering::kHex},    // card identification code
    {0x02, 50, Rendering::kHex},   // card type
    {0x03, 100, Rendering::kHex},  // standard version
    {0x04, 150, Rendering::kHex},  // issuing organisation code
    {0x05, 200, Rendering::kHex},  // issue date
    {0x06, 250, Rendering::kHex},  // valid until
    {0x07, 300, Rendering::kRaw},  // card number
}};
inline constexpr std::array<RecordSlot, 7> kSocialSecurityEf06 = {{
    {0x08, 0, Rendering::kRaw},    // social-security number
    {0x09, 50, Rendering::kRaw},   // name
    {0x4E, 100, Rendering::kRaw},  // extended name (optional on the card)
    {0x0A, 150, Rendering::kRaw},  // gender
    {0x0B, 200, Rendering::kHex},  // nation
    {0x0C, 250, Rendering::kHex},  // birth place
    {0x0D, 300, Rendering::kHex},  // birth date
}};
// Offsets 250..699 and 750 (valid until) are not filled by any record of the list.
inline constexpr std::array<RecordSlot, 10> kHealthEf05 = {{
    {0x01, 0, Rendering::kHex},    // card type
    {0x02, 50, Rendering::kHex},   // standard version
    {0x03, 100, Rendering::kRaw},  // issuing organisation name
    {0x04, 150, Rendering::kHex},  // issuing organisation code
    {0x05, 200, Rendering::kHex},  // organisation certificate data
    {0x08, 800, Rendering::kRaw},  // card number
    {0x06, 700, Rendering::kHex},  // issue date
    {0x09, 850, Rendering::kHex},  // security number
    {0x0A, 900, Rendering::kRaw},  // chip number
    {0x39, 950, Rendering::kHex},  // city number
}};
// The record whose absence is no failure: EF06's extended name.
inline constexpr std::uint8_t kOptionalRecord = 0x4E;

// Status words of record answers.
inline constexpr std::uint16_t kSwOk = 0x9000;
inline constexpr std::uint16_t kSwRecordNotFound = 0x6A83;

// The status word of a card answer (its last two bytes); 0 when it has fewer than two.
std::uint16_t StatusWord(std::span<const std::uint8_t> answer);

// The value of a record answer: tag, length L, L value bytes, SW1 SW2. MIREQ_E_RECORD_FORMAT_WRONG
// when the answer is shorter than its length byte says (nothing past it is read).
Result RecordValue(std::span<const std::uint8_t> answer, std::span<const std::uint8_t>& value);

// Writes value into its 50-byte slot, cut to what the slot holds (24 bytes as Hex text, 49 raw)
// and always zero-terminated, so a long value never runs into the next slot.
void FillSlot(Rendering rendering, std::span<const std::uint8_t> value,
              std::span<char, kSlotSize> slot);

}  // namespace mireq::sscard
