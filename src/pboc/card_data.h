// Card data objects as the card information read names them: the tag-letter table, the letter
// fields filled from records and GET DATA, the captured card-risk lists (CDOL1, CDOL2), and the
// dispatch that the record template walk hands every data object to.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result_codes.h"
#include "pboc/text_builder.h"
#include "pboc/tlv.h"

namespace mireq::pboc {

enum class LetterSource : std::uint8_t { kRecords, kGetData, kSelect };

enum class LetterForm : std::uint8_t {
  kHex,        // Hex text; the count is its character count
  kRawSpaces,  // the bytes, every zero byte shown as a space
  kRawToZero,  // the bytes up to the first zero byte; the count is that of all bytes
  kTrack2,     // Hex text with the first 'D' shown as '='
};

struct LetterInfo {
  char letter;
  Tag tag;  // 0 for 'U' (the selection status has no tag)
  LetterSource source;
  LetterForm form;
};

inline constexpr Tag kCdol1Tag = 0x8C;
inline constexpr Tag kCdol2Tag = 0x8D;

// The row of a letter 'A'..'U', or nullptr.
const LetterInfo* FindLetter(char letter);
// The first row whose tag is tag, or nullptr.
const LetterInfo* FindLetterByTag(Tag tag);

inline constexpr char kFirstLetter = 'A';
inline constexpr char kLastLetter = 'U';
inline constexpr char kStatusLetter = 'U';
inline constexpr std::size_t kLetterCount = kLastLetter - kFirstLetter + 1;

// Longest value one object can carry (a one-byte length, 0xFF refused).
inline constexpr std::size_t kMaxValueLength = 254;

// A stored value of up to kMaxValueLength bytes.
struct StoredValue {
  bool present = false;
  std::uint8_t length = 0;
  std::array<std::uint8_t, kMaxValueLength> bytes{};

  void Set(Bytes value);  // value.size() <= kMaxValueLength
  Bytes view() const { return {bytes.data(), length}; }
};

// One field per letter 'A'..'U'.
class LetterFields {
 public:
  void Clear();
  // Stores value for letter (a later value replaces an earlier one). MIREQ_E_INVALID_INPUT for a
  // letter outside 'A'..'U' or a value longer than kMaxValueLength.
  Result Store(char letter, Bytes value);
  bool Has(char letter) const;
  // Appends the letter field of letter: "%c%03d" and the value in the letter's form, or
  // "%c000" when the letter has no field.
  void Render(char letter, TextBuilder& out) const;

 private:
  std::array<StoredValue, kLetterCount> fields_{};
};

// The raw value of 8C or 8D as a record carried it.
struct CapturedRiskList {
  Tag tag = 0;
  StoredValue value;
};

// What the records of one card information read leave behind for the later steps.
struct CardData {
  LetterFields fields;
  DolList cdol1;
  DolList cdol2;
  CapturedRiskList risk1;  // 8C
  CapturedRiskList risk2;  // 8D
  std::size_t object_count = 0;

  // Empties the DOL lists and the captured lists (before each record reading, and when a card is
  // powered on over HID).
  void ClearRiskData();
};

// The dispatch of every data object a record holds: fills the letter field of its tag, and for
// 8C / 8D captures the value and appends its pairs to CDOL1 / CDOL2. The result is that of the
// DOL parse for 8C and 8D (MIREQ_E_RECORD_FORMAT_WRONG, MIREQ_E_BUFFER_TOO_SMALL), otherwise
// MIREQ_OK.
class CardDataSink final : public DataObjectSink {
 public:
  explicit CardDataSink(CardData& data) : data_(data) {}
  Result Take(Tag tag, Bytes value) override;

 private:
  CardData& data_;
};

}  // namespace mireq::pboc
