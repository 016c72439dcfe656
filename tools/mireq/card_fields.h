// The module's card texts taken apart for people and JSON: letter fields ("A016..."), the
// '|'-joined log groups, field 55 elements, the 50-byte slots of the card file reads, and the
// transaction data the tool builds from its options. Pure functions, tested without a reader.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "output.h"
#include "sscard/record_layout.h"

namespace mireq::cli {

struct LetterField {
  char letter = 0;
  std::string value;  // the value's bytes as the module wrote them (GBK for texts)
};

// "A016621234...B026ZHANG/SAN..." into its fields; nullopt when a count runs past the text or
// a field does not start with a letter and three digits. D and F may hold fewer characters
// than their count (the card's value shown up to its first zero byte): each takes the longest
// value after which the rest of the text still reads as fields.
std::optional<std::vector<LetterField>> ParseLetterFields(std::string_view text);

// What each letter of a card information text (ICCardReadInfo) or a log record means.
std::string CardInfoLetterName(char letter);
std::string LogLetterName(char letter);

// Named fields as a JSON object (values in UTF-8); letters the card did not give (count 0) are
// shown as empty texts. `name_of` maps a letter to its name.
Json LetterFieldsJson(const std::vector<LetterField>& fields, std::string (*name_of)(char));

// Cardholder data as the tool shows it unless the user asks for it in full: a card number
// (or a cardholder ID number) as its first six and last four characters with '*' between, track
// data as its masked card number with the rest '*', other values as they are. letter is the
// card information letter (A card number, D cardholder ID number, E track 2, F track 1 data).
std::string MaskedCardInfoValue(char letter, std::string_view value);

// The first six and last four characters of a number, '*' between; all '*' when it has ten
// characters or fewer.
std::string MaskedNumber(std::string_view number);

// A stripe track as the tool shows it unless the user asks for it in full: the card number (the
// first 12 to 19 digits that end at a '=' or '^' separator) masked, what comes before it (the
// format code) and the separators kept, everything else '*'.
std::string MaskedTrack(std::string_view track);

// A log text: one object per '|'-separated record; nullopt when a record is malformed.
std::optional<Json> LogRecordsJson(std::string_view text);

// BER-TLV elements of a field 55 text (one- or two-byte tags, lengths up to 0xFFFF): tag to
// value, both as hex text; nullopt when the text is not hex or an element runs past its end.
std::optional<Json> Field55Json(std::string_view hex);

// "12.34" or "1234" (yuan, at most two decimals) as the twelve digits of 9F02 in fen;
// nullopt for anything else or amounts over twelve digits.
std::optional<std::string> AmountDigits(std::string_view amount);

struct Transaction {
  std::string amount = "000000000000";        // 12 digits
  std::string other_amount = "000000000000";  // 12 digits
  std::string currency = "0156";
  std::string type = "00";
  std::string date;      // YYMMDD
  std::string time;      // HHMMSS
  std::string merchant;  // GBK, at most 255 bytes
};

// The letter-field text ICCardGenARQC and ICCardExecScript take.
std::string TransactionText(const Transaction& transaction);

// Local date and time of `now` as YYMMDD and HHMMSS.
void StampTransaction(Transaction& transaction, std::chrono::system_clock::time_point now);

// The slots of a card file buffer that the tool shows, in the order of their offsets, as a JSON
// object of UTF-8 texts under the layout's field names; a card number as its first six and last
// four characters unless whole_numbers. Slots past the end of data are left out.
Json SlotsJson(std::span<const char> data, const sscard::FileLayout& layout,
               bool whole_numbers = false);

// An ID card record's fields under names for people (UTF-8); empty fields are left out.
Json IdRecordJson(const MireqIdCardRecord& record);

// The summary text of an ID card read through the ID-reader library, already in UTF-8:
// "N|" or "I|", the card's items, each ended by '|', then (with images) the Base64 texts of
// the head, front and back pictures. Gives "summary" (the card's part of the text), the named
// items, and with images the Base64 lengths; nullopt when the text is not such a summary.
std::optional<Json> IdSummaryJson(std::string_view text, bool with_images);

using sscard::kHealthEf05;
using sscard::kSocialSecurityEf05;
using sscard::kSocialSecurityEf06;

}  // namespace mireq::cli
