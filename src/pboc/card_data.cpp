#include "pboc/card_data.h"

#include <algorithm>

namespace mireq::pboc {

namespace {

using enum LetterSource;
using enum LetterForm;

constexpr LetterInfo kLetters[] = {
    {'A', 0x5A, kRecords, kHex},          // application PAN
    {'B', 0x5F20, kRecords, kRawSpaces},  // cardholder name
    {'C', 0x9F62, kRecords, kHex},        // cardholder ID type
    {'D', 0x9F61, kRecords, kRawToZero},  // cardholder ID number
    {'E', 0x57, kRecords, kTrack2},       // track 2 equivalent data
    {'F', 0x9F1F, kRecords, kRawToZero},  // track 1 discretionary data
    {'G', 0x9F79, kGetData, kHex},        // electronic cash balance
    {'H', 0x9F77, kGetData, kHex},        // electronic cash balance limit
    {'I', 0x5F24, kRecords, kHex},        // application expiration date
    {'J', 0x5F34, kRecords, kHex},        // PAN sequence number
    {'K', 0x9F78, kGetData, kHex},        // electronic cash single transaction limit
    {'L', 0x9F6D, kGetData, kHex},        // electronic cash reset threshold
    {'M', 0x9F72, kGetData, kHex},        // card risk-management data objects M..T
    {'N', 0x9F53, kGetData, kHex},       {'O', 0x9F54, kGetData, kHex},
    {'P', 0x9F75, kGetData, kHex},       {'Q', 0x9F5C, kGetData, kHex},
    {'R', 0x9F73, kGetData, kHex},       {'S', 0x9F58, kGetData, kHex},
    {'T', 0x9F59, kGetData, kHex},       {'U', 0, kSelect, kHex},  // selection status SW1 SW2
};
static_assert(std::size(kLetters) == kLetterCount);

std::size_t IndexOf(char letter) {
  return static_cast<std::size_t>(letter - kFirstLetter);
}

bool InRange(char letter) {
  return letter >= kFirstLetter && letter <= kLastLetter;
}

}  // namespace

const LetterInfo* FindLetter(char letter) {
  return InRange(letter) ? &kLetters[IndexOf(letter)] : nullptr;
}

const LetterInfo* FindLetterByTag(Tag tag) {
  if (tag == 0) return nullptr;
  for (const auto& row : kLetters) {
    if (row.tag == tag) return &row;
  }
  return nullptr;
}

void StoredValue::Set(Bytes value) {
  length = static_cast<std::uint8_t>(std::min(value.size(), kMaxValueLength));
  std::copy_n(value.begin(), length, bytes.begin());
  present = true;
}

void LetterFields::Clear() {
  for (auto& field : fields_) field.present = false;
}

Result LetterFields::Store(char letter, Bytes value) {
  if (!InRange(letter) || value.size() > kMaxValueLength) return MIREQ_E_INVALID_INPUT;
  fields_[IndexOf(letter)].Set(value);
  return MIREQ_OK;
}

bool LetterFields::Has(char letter) const {
  return InRange(letter) && fields_[IndexOf(letter)].present;
}

void LetterFields::Render(char letter, TextBuilder& out) const {
  if (!Has(letter)) {
    out.AppendHeader(letter, 0);
    return;
  }
  const Bytes value = fields_[IndexOf(letter)].view();
  switch (FindLetter(letter)->form) {
    case kHex:
      out.AppendHeader(letter, 2 * value.size());
      out.AppendHex(value);
      break;
    case kTrack2: {
      out.AppendHeader(letter, 2 * value.size());
      const std::size_t start = out.size();
      out.AppendHex(value);
      // The field separator of track 2 is the nibble D.
      out.ReplaceFirst(start, 'D', '=');
      break;
    }
    case kRawSpaces:
      out.AppendHeader(letter, value.size());
      for (std::uint8_t b : value) out.Append(b == 0 ? ' ' : static_cast<char>(b));
      break;
    case kRawToZero: {
      // The count is the card's byte count; the text shows the value up to its first zero
      // byte, so after a zero-padded value fewer characters follow than the count says.
      out.AppendHeader(letter, value.size());
      const auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
      for (auto it = value.begin(); it != end; ++it) out.Append(static_cast<char>(*it));
      break;
    }
  }
}

void CardData::ClearRiskData() {
  cdol1.Clear();
  cdol2.Clear();
  risk1 = {};
  risk2 = {};
}

Result CardDataSink::Take(Tag tag, Bytes value) {
  Result result = MIREQ_OK;
  if (const LetterInfo* row = FindLetterByTag(tag)) {
    result = data_.fields.Store(row->letter, value);
  }
  if (tag == kCdol1Tag || tag == kCdol2Tag) {
    CapturedRiskList& captured = tag == kCdol1Tag ? data_.risk1 : data_.risk2;
    captured.tag = tag;
    captured.value.Set(value);
    result = ParseCardRiskDol(value, tag == kCdol1Tag ? data_.cdol1 : data_.cdol2);
  }
  return result;
}

}  // namespace mireq::pboc
