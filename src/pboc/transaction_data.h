// The transaction as the caller describes it (the transaction data text of letter fields P..V),
// the terminal's own values, the CDOL data sent with GENERATE AC, the decoding of its answer and
// the field 55 text returned to the caller.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/result_codes.h"
#include "pboc/card_data.h"
#include "pboc/text_builder.h"
#include "pboc/tlv.h"

namespace mireq::pboc {

// Longest value of one field of the transaction data text.
inline constexpr std::size_t kMaxTransactionValue = 255;
// Bytes of the merchant name (V) that go into the cryptogram data; the Hex text is padded with
// '0' to twice this many characters.
inline constexpr std::size_t kMerchantNameBytes = 20;

// Terminal values that the transaction data text cannot set.
inline constexpr char kTerminalCountryText[] = "0156";
inline constexpr char kTerminalVerificationText[] = "0000000800";
inline constexpr char kTerminalCapabilitiesText[] = "20A100";

// The transaction objects P..V and the terminal values, each a text of up to 255 characters.
class TransactionStore {
 public:
  // Empties the store, then reads the transaction data text: fields of one letter, a length
  // field of three characters (the count is the value of its leading decimal digits, 0 when
  // there are none) and the value of that many characters (fewer when the text ends first).
  // Letters P..V are stored unchanged (a repeated letter replaces the earlier value; V is kept
  // as the Hex text of its first 20 bytes padded with '0' to 40 characters); fields of other
  // letters are skipped. Then the terminal values of 9F1A, 95 and 9F37 are stored.
  // MIREQ_OK; MIREQ_E_INVALID_INPUT when a count is above 255 (longer than a slot holds). On
  // failure the store holds only the terminal values.
  Result Fill(std::string_view transaction_data);

  // The stored text for tag: present is false when the tag is known but was not given; known is
  // false for tags the store does not hold.
  struct Lookup {
    bool known = false;
    bool present = false;
    std::string_view text;
  };
  Lookup Find(Tag tag) const;

 private:
  struct Slot {
    bool present = false;
    std::uint8_t length = 0;
    std::array<char, kMaxTransactionValue> text{};
  };
  void Set(std::size_t slot, std::string_view text);
  void StoreTerminalValues();

  std::array<Slot, 10> slots_{};
};

// The data of GENERATE AC: at most 128 bytes.
inline constexpr std::size_t kMaxCdolData = 128;

struct CdolData {
  std::array<std::uint8_t, kMaxCdolData> bytes{};
  std::size_t size = 0;

  Bytes view() const { return {bytes.data(), size}; }
};

// Builds the CDOL data for dol: each pair takes the first 2 x length characters of its stored
// text; a tag the store does not know gets 2 x length '0' characters. When
// authorisation_response is given, it is the text of 8A (the second GENERATE AC); otherwise 8A
// is a tag like any other the store does not know.
// MIREQ_OK; MIREQ_E_ARQC_DATA_INCOMPLETE when a known tag has no value, or a shorter one than the
// pair asks for; MIREQ_E_INVALID_INPUT when a value holds a character that is not hexadecimal;
// MIREQ_E_BUFFER_TOO_SMALL when the data would exceed kMaxCdolData bytes. out is written only on
// success.
Result BuildCdolData(std::span<const DolEntry> dol, const TransactionStore& store,
                     const std::string_view* authorisation_response, CdolData& out);

// The default lists used when the card's records carried none.
Bytes DefaultCdol1();  // 27 bytes
Bytes DefaultCdol2();  // 26 bytes

// GENERATE AC answered in format 1: 80 L CID ATC(2) AC(8) IAD(rest).
struct GenerateAcResult {
  StoredValue cid;
  StoredValue atc;
  StoredValue cryptogram;
  StoredValue issuer_data;
};

// Decodes the answer (without SW1 SW2). MIREQ_E_DATA_NOT_FOUND without tag 80; MIREQ_E_ARQC_FAILED
// when its value is shorter than the 11 bytes of CID, ATC and cryptogram.
Result DecodeGenerateAc(Bytes answer, GenerateAcResult& result);

// Appends the field 55 text: the elements 9F26, 9F27, 9F10, 9F37, 9F36, 95, 9A, 9C, 9F02,
// 5F2A, 82, 9F1A, 9F03, 9F33 in this order, each the tag, "%02X" of half its value's character
// count and the value text; elements with an empty value are left out.
void BuildField55(const GenerateAcResult& answer, const TransactionStore& store, Bytes aip,
                  TextBuilder& out);

}  // namespace mireq::pboc
