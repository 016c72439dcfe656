#include "pboc/transaction_data.h"

#include <algorithm>

#include "core/hex.h"
#include "pboc/terminal_data.h"

namespace mireq::pboc {

namespace {

// Slots of the store, in this order: the letters P..V, then the terminal values.
constexpr Tag kSlotTags[] = {0x9F02, 0x9F03, 0x5F2A, 0x9A, 0x9C,
                             0x9F21, 0x9F4E, 0x9F1A, 0x95, 0x9F37};
// A letter's distance from P is its index in kSlotTags: R is 2, which is 5F2A. Reordering the
// table changes what the letters mean.
constexpr char kFirstTransactionLetter = 'P';
constexpr char kLastTransactionLetter = 'V';
// These indices must follow the order of kSlotTags, because Set writes by index while Find
// searches by tag. The merchant slot is the one for V.
constexpr std::size_t kMerchantSlot = 6;
constexpr std::size_t kCountrySlot = 7;
constexpr std::size_t kVerificationSlot = 8;
constexpr std::size_t kUnpredictableSlot = 9;

constexpr Tag kAuthorisationResponseTag = 0x8A;
constexpr std::size_t kLengthDigits = 3;

constexpr std::uint8_t kDefaultCdol1[] = {0x9F, 0x02, 0x06, 0x9F, 0x03, 0x06, 0x9F, 0x1A, 0x02,
                                          0x95, 0x05, 0x5F, 0x2A, 0x02, 0x9A, 0x03, 0x9C, 0x01,
                                          0x9F, 0x37, 0x04, 0x9F, 0x21, 0x03, 0x9F, 0x4E, 0x14};
constexpr std::uint8_t kDefaultCdol2[] = {0x8A, 0x02, 0x9F, 0x02, 0x06, 0x9F, 0x03, 0x06, 0x9F,
                                          0x1A, 0x02, 0x95, 0x05, 0x5F, 0x2A, 0x02, 0x9A, 0x03,
                                          0x9C, 0x01, 0x9F, 0x37, 0x04, 0x9F, 0x21, 0x03};
// Stops the build if an edit adds or drops a byte, which would shift every later tag and length.
static_assert(sizeof(kDefaultCdol1) == 27 && sizeof(kDefaultCdol2) == 26);

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Text beyond kMaxTransactionValue is cut off without an error. An empty text still marks the slot
// present.
void TransactionStore::Set(std::size_t slot, std::string_view text) {
  Slot& s = slots_[slot];
  s.length = static_cast<std::uint8_t>(std::min(text.size(), kMaxTransactionValue));
  std::copy_n(text.begin(), s.length, s.text.begin());
  s.present = true;
}

void TransactionStore::StoreTerminalValues() {
  Set(kCountrySlot, kTerminalCountryText);
  Set(kVerificationSlot, kTerminalVerificationText);
  Set(kUnpredictableSlot, kUnpredictableNumberText);
}

Result TransactionStore::Fill(std::string_view text) {
  slots_ = {};
  std::size_t pos = 0;
  Result result = MIREQ_OK;
  while (pos < text.size()) {
    // A field: its letter, a length field of three characters whose leading digits give the
    // count, and that many characters. A trailing newline or space thus reads as a field of an
    // unknown letter with nothing in it.
    const char letter = text[pos++];
    const std::string_view length_field = text.substr(pos, kLengthDigits);
    pos += length_field.size();
    std::size_t count = 0;
    for (char c : length_field) {
      if (!IsDigit(c)) break;
      count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    if (count > kMaxTransactionValue) {
      result = MIREQ_E_INVALID_INPUT;
      break;
    }
    // A count past the end takes what is there; a value too short for the card's data list
    // is refused when the data is built.
    const std::string_view value = text.substr(pos, count);
    pos += value.size();
    if (letter < kFirstTransactionLetter || letter > kLastTransactionLetter) continue;
    const auto slot = static_cast<std::size_t>(letter - kFirstTransactionLetter);
    if (slot != kMerchantSlot) {
      Set(slot, value);
      continue;
    }
    std::array<char, 2 * kMerchantNameBytes + 1> hex{};
    TextBuilder merchant(hex);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(value.data());
    merchant.AppendHex({raw, std::min(value.size(), kMerchantNameBytes)});
    while (merchant.size() < 2 * kMerchantNameBytes) merchant.Append('0');
    Set(slot, merchant.view());
  }
  if (result != MIREQ_OK) slots_ = {};
  StoreTerminalValues();
  return result;
}

TransactionStore::Lookup TransactionStore::Find(Tag tag) const {
  for (std::size_t i = 0; i < std::size(kSlotTags); ++i) {
    if (kSlotTags[i] != tag) continue;
    const Slot& s = slots_[i];
    // The text views the slot itself, so it is valid only while the store exists and is not
    // refilled.
    return {true, s.present, std::string_view(s.text.data(), s.length)};
  }
  return {};
}

Result BuildCdolData(std::span<const DolEntry> dol, const TransactionStore& store,
                     const std::string_view* authorisation_response, CdolData& out) {
  CdolData data;
  std::size_t digits = 0;  // hexadecimal digits written so far
  for (const DolEntry& entry : dol) {
    const std::size_t need = 2 * std::size_t{entry.length};
    // Compared against the room left, in digits, so the sum cannot overflow and the loop below
    // stays inside data.bytes.
    if (need > 2 * kMaxCdolData - digits) return MIREQ_E_BUFFER_TOO_SMALL;
    std::string_view text;
    bool zeros = false;
    // Without a response, 8A goes on to the store, which has no slot for it, and is filled with
    // zeros like other unknown tags.
    if (entry.tag == kAuthorisationResponseTag && authorisation_response != nullptr) {
      text = *authorisation_response;
    } else if (const auto found = store.Find(entry.tag); found.known) {
      // A tag that has a slot but was not supplied is an error, not zeros, so a missing amount
      // cannot pass as an amount of zero.
      if (!found.present) return MIREQ_E_ARQC_DATA_INCOMPLETE;
      text = found.text;
    } else {
      zeros = true;
    }
    // Stored text may be longer than the card asks for; only its first digits are used. With
    // length 2, 12 digits give their first 4.
    if (!zeros && text.size() < need) return MIREQ_E_ARQC_DATA_INCOMPLETE;
    for (std::size_t i = 0; i < need; ++i, ++digits) {
      const int nibble = zeros ? 0 : HexDigitValue(text[i]);
      if (nibble < 0) return MIREQ_E_INVALID_INPUT;
      auto& byte = data.bytes[digits / 2];
      // The even digit sets the high nibble and clears the low one, and the odd digit is added to
      // it: 1 then 5 gives 0x10, then 0x15.
      byte = static_cast<std::uint8_t>(digits % 2 == 0 ? nibble << 4 : byte | nibble);
    }
  }
  data.size = digits / 2;
  out = data;
  return MIREQ_OK;
}

Bytes DefaultCdol1() {
  return kDefaultCdol1;
}

Bytes DefaultCdol2() {
  return kDefaultCdol2;
}

Result DecodeGenerateAc(Bytes answer, GenerateAcResult& result) {
  Bytes value;
  if (FindTag(answer, 0x80, value) != MIREQ_OK) return MIREQ_E_DATA_NOT_FOUND;
  // One byte of cid, two of atc and eight of cryptogram make 11. Whatever follows is issuer data:
  // a value of 18 bytes leaves 7, and one of exactly 11 leaves none.
  constexpr std::size_t kFixedPart = 1 + 2 + 8;
  if (value.size() < kFixedPart) return MIREQ_E_ARQC_FAILED;
  result.cid.Set(value.subspan(0, 1));
  result.atc.Set(value.subspan(1, 2));
  result.cryptogram.Set(value.subspan(3, 8));
  result.issuer_data.Set(value.subspan(kFixedPart));
  return MIREQ_OK;
}

void BuildField55(const GenerateAcResult& answer, const TransactionStore& store, Bytes aip,
                  TextBuilder& out) {
  // Byte values become Hex text first, so every element is a (tag, text) pair.
  std::array<char, 2 * kMaxValueLength + 1> cid{}, atc{}, cryptogram{}, issuer{}, aip_text{};
  auto hex = [](Bytes bytes, std::span<char> buffer) {
    TextBuilder text(buffer);
    text.AppendHex(bytes);
    return text.view();  // views buffer, which outlives the elements below
  };
  const std::string_view cid_hex = hex(answer.cid.view(), cid);
  const std::string_view atc_hex = hex(answer.atc.view(), atc);
  const std::string_view ac_hex = hex(answer.cryptogram.view(), cryptogram);
  const std::string_view iad_hex = hex(answer.issuer_data.view(), issuer);
  const std::string_view aip_hex = hex(aip, aip_text);
  // A slot that was not filled gives empty text, which makes the loop below leave out the whole
  // element.
  auto stored = [&](Tag tag) { return store.Find(tag).text; };

  const struct {
    const char* tag;
    std::string_view value;
  } elements[] = {
      {"9F26", ac_hex},         {"9F27", cid_hex},
      {"9F10", iad_hex},        {"9F37", stored(0x9F37)},
      {"9F36", atc_hex},        {"95", stored(0x95)},
      {"9A", stored(0x9A)},     {"9C", stored(0x9C)},
      {"9F02", stored(0x9F02)}, {"5F2A", stored(0x5F2A)},
      {"82", aip_hex},          {"9F1A", stored(0x9F1A)},
      {"9F03", stored(0x9F03)}, {"9F33", kTerminalCapabilitiesText},
  };
  for (const auto& element : elements) {
    if (element.value.empty()) continue;
    out.Append(element.tag);
    // Two Hex characters make one byte, so 0156 under 5F2A is written as 5F2A020156. If out runs
    // full, its ok() turns false; nothing is reported here, so the caller has to check it.
    const std::uint8_t length = static_cast<std::uint8_t>(element.value.size() / 2);
    out.AppendHex(std::span(&length, 1));
    out.Append(element.value);
  }
}

}  // namespace mireq::pboc
