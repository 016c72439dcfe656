// The record layouts of the social-security card's files EF05 and EF06 and of the resident
// health card's file EF05: where the files lie, which record fills which 50-byte slot of the
// caller's buffer, how its value is written there, and the names the slot is shown under. The
// module reads the records in this order, the control copies the slots into its properties, the
// mireq tool names its fields and the simulator stores its cards' records by these tables. Header
// only, so the simulator and the tool use it without the module's code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mireq::sscard {

// Where the records lie: the social-security application and the health card's directory
// (under the master file) by name, the record files by identifier.
// "sx1.sh." and GBK "社会保障"
inline constexpr std::array<std::uint8_t, 15> kSocialSecurityApplication = {
    0x73, 0x78, 0x31, 0x2E, 0x73, 0x68, 0x2E, 0xC9, 0xE7, 0xBB, 0xE1, 0xB1, 0xA3, 0xD5, 0xCF};
// "WS.SYS.DDF01"
inline constexpr std::array<std::uint8_t, 12> kHealthDirectory = {
    0x57, 0x53, 0x2E, 0x53, 0x59, 0x53, 0x2E, 0x44, 0x44, 0x46, 0x30, 0x31};
inline constexpr std::uint16_t kMasterFile = 0x3F00;
inline constexpr std::uint16_t kFileEf05 = 0xEF05;
inline constexpr std::uint16_t kFileEf06 = 0xEF06;

inline constexpr std::size_t kSlotSize = 50;
// Caller buffers: seven slots for the social-security files, twenty for the health card.
inline constexpr std::size_t kSocialSecurityBufferSize = 350;
inline constexpr std::size_t kHealthBufferSize = 1000;

enum class Rendering : std::uint8_t {
  kHex,  // upper-case Hex text of the value and a zero: at most 24 value bytes fit
  kRaw,  // the value bytes as they are (GBK text) and a zero: at most 49 fit
};

// A slot that no record fills: READ RECORD numbers start at 1.
inline constexpr std::uint8_t kNoRecord = 0;

struct RecordField {
  std::uint8_t record;  // READ RECORD number, or kNoRecord
  std::size_t offset;   // of the slot in the caller's buffer
  Rendering rendering;
  std::string_view property;    // the control's property the slot is copied into
  std::string_view field_name;  // the tool's name for it; empty: the tool does not show it
  bool optional = false;        // a card without the record (6A 83) is read all the same
  bool card_number = false;     // the tool shows it masked
};

struct FileLayout {
  std::size_t buffer_size;              // the caller's buffer holds at least this
  std::span<const RecordField> fields;  // in reading order
};

inline constexpr RecordField kSocialSecurityEf05Fields[] = {
    {0x01, 0, Rendering::kHex, "SSC_Card_IdCode", "card identification code"},
    {0x02, 50, Rendering::kHex, "SSC_Card_Type", "card type"},
    {0x03, 100, Rendering::kHex, "SSC_Card_Standard_Ver", "standard version"},
    {0x04, 150, Rendering::kHex, "SSC_Card_Org_Code", "issuing organisation code"},
    {0x05, 200, Rendering::kHex, "SSC_Card_Start_Date", "issue date"},
    {0x06, 250, Rendering::kHex, "SSC_Card_Indate", "valid until"},
    {0x07, 300, Rendering::kRaw, "SSC_Card_Num", "card number", false, true},
};
inline constexpr RecordField kSocialSecurityEf06Fields[] = {
    {0x08, 0, Rendering::kRaw, "SSC_Social_Security_Num", "social-security number"},
    {0x09, 50, Rendering::kRaw, "SSC_Name", "name"},
    {0x4E, 100, Rendering::kRaw, "SSC_Extend_Name", "extended name", true},
    {0x0A, 150, Rendering::kRaw, "SSC_Gender", "gender"},
    {0x0B, 200, Rendering::kHex, "SSC_Nation", "nation"},
    {0x0C, 250, Rendering::kHex, "SSC_Birth_Addr", "birth place"},
    {0x0D, 300, Rendering::kHex, "SSC_Birth_Date", "birth date"},
};
// Slots 250..699 are not used; the valid-until slot at 750 has a property but no record that
// fills it, and the tool leaves it out.
inline constexpr RecordField kHealthEf05Fields[] = {
    {0x01, 0, Rendering::kHex, "HtCard_Type", "card type"},
    {0x02, 50, Rendering::kHex, "HtCard_Standard_Ver", "standard version"},
    {0x03, 100, Rendering::kRaw, "HtCard_Org_Name", "issuing organisation"},
    {0x04, 150, Rendering::kHex, "HtCard_Org_Code", "organisation code"},
    {0x05, 200, Rendering::kHex, "HtCard_Org_GER", "organisation certificate"},
    {0x08, 800, Rendering::kRaw, "HtCard_Num", "card number", false, true},
    {0x06, 700, Rendering::kHex, "HtCard_Start_Date", "issue date"},
    {0x09, 850, Rendering::kHex, "HtCard_SafeNum", "security number"},
    {0x0A, 900, Rendering::kRaw, "HtCard_ChipNum", "chip number"},
    {0x39, 950, Rendering::kHex, "HtCard_CityNum", "city number"},
    {kNoRecord, 750, Rendering::kHex, "HtCard_Indate", ""},
};

inline constexpr FileLayout kSocialSecurityEf05{kSocialSecurityBufferSize,
                                                kSocialSecurityEf05Fields};
inline constexpr FileLayout kSocialSecurityEf06{kSocialSecurityBufferSize,
                                                kSocialSecurityEf06Fields};
inline constexpr FileLayout kHealthEf05{kHealthBufferSize, kHealthEf05Fields};

// Every slot whole inside the buffer, on a slot boundary, and no two fields on one slot.
constexpr bool SlotsFit(const FileLayout& layout) {
  for (std::size_t i = 0; i < layout.fields.size(); ++i) {
    const RecordField& field = layout.fields[i];
    if (field.offset % kSlotSize != 0 || field.offset + kSlotSize > layout.buffer_size) {
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (layout.fields[j].offset == field.offset) return false;
    }
  }
  return true;
}
static_assert(SlotsFit(kSocialSecurityEf05) && SlotsFit(kSocialSecurityEf06) &&
              SlotsFit(kHealthEf05));

// The record that fills a property's slot; a property no record of the layout fills does not
// compile.
consteval std::uint8_t RecordOf(const FileLayout& layout, std::string_view property) {
  for (const RecordField& field : layout.fields) {
    if (field.property == property && field.record != kNoRecord) return field.record;
  }
  throw "no record of this layout fills the property";
}

}  // namespace mireq::sscard
