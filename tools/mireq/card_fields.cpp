#include "card_fields.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "text.h"

namespace mireq::cli {
namespace {

// True for empty text, so callers that need at least one digit must check that themselves.
bool AllDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string FieldText(std::string_view bytes) {
  // Values are GBK (names, merchants) or plain ASCII; a zero byte would end the conversion.
  return GbkToUtf8(bytes);
}

}  // namespace

// Keeps the first six and last four characters and the length: 1234567890123456 becomes
// 123456******3456. With ten characters or fewer those two parts would show everything, so such a
// number is starred completely.
std::string MaskedNumber(std::string_view number) {
  constexpr std::size_t kFirst = 6;
  constexpr std::size_t kLast = 4;
  std::string masked(number.size(), '*');
  if (number.size() > kFirst + kLast) {
    masked.replace(0, kFirst, number.substr(0, kFirst));
    masked.replace(masked.size() - kLast, kLast, number.substr(number.size() - kLast));
  }
  return masked;
}

// Looks for the first run of 12 to 19 digits directly followed by = or ^ and takes it as the card
// number. What stands before it stays readable, the number goes through MaskedNumber, and
// everything after it but the separators is starred. For example, B1234567890123456^AB becomes
// B123456******3456^**. If no run fits, only separators survive.
std::string MaskedTrack(std::string_view track) {
  constexpr std::size_t kShortest = 12;
  constexpr std::size_t kLongest = 19;
  const auto separator = [](char c) { return c == '=' || c == '^'; };
  // Both start at the end of the track, which means that no number was found. A real end is the
  // index of a separator and so is smaller than the size.
  std::size_t number_start = track.size();
  std::size_t number_end = track.size();
  std::size_t run = 0;
  for (std::size_t i = 0; i < track.size(); ++i) {
    if (track[i] >= '0' && track[i] <= '9') {
      ++run;
      continue;
    }
    if (separator(track[i]) && run >= kShortest && run <= kLongest) {
      number_start = i - run;
      number_end = i;
      break;
    }
    // Reached for every non-digit that does not end the search, so a run never joins digits from
    // both sides of another character.
    run = 0;
  }
  std::string masked(track);
  for (std::size_t i = 0; i < masked.size(); ++i) {
    const bool before_number = number_end < track.size() && i < number_start;
    if (!before_number && !separator(masked[i])) masked[i] = '*';
  }
  // The loop above has starred the number as well. Its masked form is put back here from the
  // untouched track and has the same length, so no position shifts.
  if (number_end < track.size()) {
    const std::string number = MaskedNumber(track.substr(number_start, number_end - number_start));
    masked.replace(number_start, number.size(), number);
  }
  return masked;
}

std::string MaskedCardInfoValue(char letter, std::string_view value) {
  switch (letter) {
    case 'A': {
      // BCD digits, padded with F to whole bytes.
      const std::size_t digits = value.find_first_not_of("0123456789");
      // The padding is left out before masking, or it would count among the last four characters
      // shown. 1234567890123456789F becomes 123456*********6789*, as long as before. Without
      // padding digits is npos and substr takes the whole value.
      const std::string_view number = value.substr(0, digits);
      return MaskedNumber(number) + std::string(value.size() - number.size(), '*');
    }
    case 'D':
      // Masked as a whole, without a search for digits, so a letter at the end counts as one of
      // the last four.
      return MaskedNumber(value);
    case 'E': {
      // The card number up to the separator D, then the expiry, service code and the rest.
      const std::size_t separator = value.find_first_not_of("0123456789");
      const std::string_view number = value.substr(0, separator);
      // Everything from the separator on is starred, the separator too, so only the number's own
      // first and last digits can be seen.
      return MaskedNumber(number) + std::string(value.size() - number.size(), '*');
    }
    case 'F':
      return std::string(value.size(), '*');
    default:
      return std::string(value);
  }
}

namespace {

// The card information's D and F fields count all bytes of the card's value but show it only
// up to its first zero byte, so fewer characters may follow than the count says.
bool MayEndEarly(char letter) {
  return letter == 'D' || letter == 'F';
}

// Parses text from at to its end into fields; failed holds the positions from which no parse
// reaches the end, so each is tried once.
bool ParseFrom(std::string_view text, std::size_t at, std::vector<LetterField>& fields,
               std::vector<bool>& failed) {
  if (at == text.size()) return true;
  if (failed[at] || text.size() - at < 4) return false;
  const char letter = text[at];
  const std::string_view count_text = text.substr(at + 1, 3);
  if (letter < 'A' || letter > 'Z' || !AllDigits(count_text)) return false;
  const std::size_t count = static_cast<std::size_t>(std::stoi(std::string(count_text)));
  const std::size_t start = at + 4;
  const std::size_t longest = std::min(count, text.size() - start);
  const std::size_t shortest = MayEndEarly(letter) ? 0 : count;
  // The whole count first; a shorter value only when the longer ones leave no parse.
  for (std::size_t length = longest + 1; length-- > shortest;) {
    fields.push_back({letter, std::string(text.substr(start, length))});
    if (ParseFrom(text, start + length, fields, failed)) return true;
    fields.pop_back();
  }
  failed[at] = true;
  return false;
}

}  // namespace

std::optional<std::vector<LetterField>> ParseLetterFields(std::string_view text) {
  std::vector<LetterField> fields;
  std::vector<bool> failed(text.size() + 1, false);
  if (!ParseFrom(text, 0, fields, failed)) return std::nullopt;
  return fields;
}

std::string CardInfoLetterName(char letter) {
  switch (letter) {
    case 'A':
      return "PAN";
    case 'B':
      return "cardholder name";
    case 'C':
      return "ID type";
    case 'D':
      return "cardholder ID number";
    case 'E':
      return "track 2";
    case 'F':
      return "track 1 discretionary data";
    case 'G':
      return "e-cash balance";
    case 'H':
      return "e-cash limit";
    case 'I':
      return "expiry date";
    case 'J':
      return "PAN sequence number";
    case 'K':
      return "single transaction limit";
    case 'L':
      return "reset threshold";
    case 'U':
      return "SELECT status";
    default:
      break;
  }
  // M..T: the card risk data objects, by tag.
  static const char* const kRiskTags[] = {"9F72", "9F53", "9F54", "9F75",
                                          "9F5C", "9F73", "9F58", "9F59"};
  // M takes the first tag, 9F72, and T the eighth, 9F59, so the table must keep one entry for each
  // letter of this range. Letters without a name are returned as they are.
  if (letter >= 'M' && letter <= 'T') return std::string("tag ") + kRiskTags[letter - 'M'];
  return std::string(1, letter);
}

// A separate table, because log records give the same letters other meanings: U is the time here
// but the SELECT status in CardInfoLetterName.
std::string LogLetterName(char letter) {
  switch (letter) {
    case 'P':
      return "amount";
    case 'Q':
      return "other amount";
    case 'R':
      return "currency";
    case 'S':
      return "date";
    case 'T':
      return "type";
    case 'U':
      return "time";
    case 'V':
      return "country";
    case 'W':
      return "merchant";
    case 'X':
      return "ATC";
    default:
      return std::string(1, letter);
  }
}

// name_of has to match the source of the fields, as the letters alone do not tell card information
// from log records.
Json LetterFieldsJson(const std::vector<LetterField>& fields, std::string (*name_of)(char)) {
  Json out = Json::object();
  for (const LetterField& field : fields) {
    std::string value = FieldText(field.value);
    // Names and merchants are padded with spaces to their width.
    while (!value.empty() && value.back() == ' ') value.pop_back();
    out[name_of(field.letter)] = std::move(value);
  }
  return out;
}

// Empty text gives an empty array, and a bar at the very end adds no record. An empty part between
// two bars becomes an empty object, while one malformed record makes the whole result nullopt.
std::optional<Json> LogRecordsJson(std::string_view text) {
  Json records = Json::array();
  while (!text.empty()) {
    const std::size_t bar = text.find('|');
    const auto fields = ParseLetterFields(text.substr(0, bar));
    if (!fields) return std::nullopt;
    records.push_back(LetterFieldsJson(*fields, LogLetterName));
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return records;
}

// Walks through tag, length and value until the bytes run out. 9F36020012 gives tag 9F36, length 2
// and value 0012. A space is refused whatever ParseHex makes of it.
std::optional<Json> Field55Json(std::string_view hex) {
  const auto bytes = ParseHex(hex);
  if (!bytes || hex.find(' ') != std::string_view::npos) return std::nullopt;
  Json out = Json::object();
  const std::span<const std::uint8_t> all(*bytes);
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t tag_length = 1;
    // Five low bits all set announce a second tag byte: 9F has them, 82 does not.
    if ((all[at] & 0x1F) == 0x1F) {
      // Subsequent tag bytes carry bit 8 while more follow; field 55 tags are at most two.
      if (at + 1 >= all.size() || (all[at + 1] & 0x80) != 0) return std::nullopt;
      tag_length = 2;
    }
    const std::string tag = ToHex(all.subspan(at, tag_length));
    at += tag_length;
    if (at >= all.size()) return std::nullopt;
    std::size_t length = all[at++];
    // 81 and 82 say that one or two length bytes follow, high byte first: 82 01 00 gives 1, then 1
    // * 256 + 0 = 256.
    if (length == 0x81 || length == 0x82) {
      const std::size_t more = length - 0x80;
      if (all.size() - at < more) return std::nullopt;
      length = 0;
      for (std::size_t i = 0; i < more; ++i) length = length << 8 | all[at++];
    } else if (length > 0x80) {
      return std::nullopt;
    }
    // Compared with what is left rather than by adding to at, so subspan below stays within the
    // bytes.
    if (all.size() - at < length) return std::nullopt;
    out[tag] = ToHex(all.subspan(at, length));
    at += length;
  }
  return out;
}

// Gives the amount in hundredths as twelve digits: 12.5 becomes 000000001250 and 7 becomes
// 000000000700. At least one digit must stand before the dot and one or two after it, so .5, 12.
// and 1.234 are refused, as are signs and a second dot.
std::optional<std::string> AmountDigits(std::string_view amount) {
  const std::size_t dot = amount.find('.');
  const std::string_view whole = amount.substr(0, dot);
  const std::string_view cents = dot == std::string_view::npos ? "" : amount.substr(dot + 1);
  if (whole.empty() || !AllDigits(whole) || !AllDigits(cents) || cents.size() > 2 ||
      (dot != std::string_view::npos && cents.empty())) {
    return std::nullopt;
  }
  std::string digits = std::string(whole) + std::string(cents);
  // Fills up to two decimals, so that 5 after the dot means 50 hundredths.
  digits.append(2 - cents.size(), '0');
  // Leading zeros go before the length check, so they cannot make an amount too long; the largest
  // is 9999999999.99. Zero leaves an empty string here, which the padding turns into twelve zeros.
  const std::size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "" : digits.substr(first);
  if (digits.size() > 12) return std::nullopt;
  return std::string(12 - digits.size(), '0') + digits;
}

std::string TransactionText(const Transaction& t) {
  // The layout ParseLetterFields reads: letter R with the value 156 becomes R003156. The count is
  // in bytes, not characters.
  auto field = [](char letter, const std::string& value) {
    char count[4];
    std::snprintf(count, sizeof count, "%03zu", value.size());
    return std::string(1, letter) + count + value;
  };
  std::string text = field('P', t.amount) + field('Q', t.other_amount) + field('R', t.currency) +
                     field('S', t.date) + field('T', t.type) + field('U', t.time);
  text += field('V', t.merchant);
  return text;
}

// Both values come from one moment in the machine's local time zone, so they cannot fall on
// different sides of midnight. Each is six digits, which with the closing zero fits the eight
// bytes.
void StampTransaction(Transaction& transaction, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local = {};
  localtime_r(&seconds, &local);
  char date[8];
  char time[8];
  std::strftime(date, sizeof date, "%y%m%d", &local);
  std::strftime(time, sizeof time, "%H%M%S", &local);
  transaction.date = date;
  transaction.time = time;
}

Json SlotsJson(std::span<const char> data, const sscard::FileLayout& layout, bool whole_numbers) {
  std::vector<const sscard::RecordField*> shown;
  for (const sscard::RecordField& field : layout.fields) {
    if (!field.field_name.empty() && field.offset < data.size()) shown.push_back(&field);
  }
  // The layout lists the fields in the order the card is read.
  std::ranges::sort(shown, {}, &sscard::RecordField::offset);
  Json out = Json::object();
  for (const sscard::RecordField* field : shown) {
    const std::size_t width = std::min(sscard::kSlotSize, data.size() - field->offset);
    const char* start = data.data() + field->offset;
    const std::string_view value(start, strnlen(start, width));
    // Raw slots hold the card's GBK text; the others the Hex text the module wrote.
    std::string text =
        field->rendering == sscard::Rendering::kRaw ? GbkToUtf8(value) : std::string(value);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out[std::string(field->field_name)] =
        field->card_number && !whole_numbers ? MaskedNumber(text) : std::move(text);
  }
  return out;
}

std::optional<Json> IdSummaryJson(std::string_view text, bool with_images) {
  static const char* const kResident[] = {"name",
                                          "gender",
                                          "nation",
                                          "birth date",
                                          "address",
                                          "ID number",
                                          "issuing authority",
                                          "valid from",
                                          "valid until",
                                          "gender code",
                                          "nation code",
                                          "appended"};
  static const char* const kForeign[] = {
      "English name", "gender",      "permit number", "nationality",  "name",
      "valid from",   "valid until", "birth date",    "card version", "authority code"};
  std::vector<std::string_view> items;
  std::size_t from = 0;
  for (std::size_t bar; (bar = text.find('|', from)) != std::string_view::npos; from = bar + 1) {
    items.push_back(text.substr(from, bar - from));
  }
  if (from != text.size() || items.empty()) return std::nullopt;  // every item ends with '|'
  const bool foreign = items[0] == "I";
  if (!foreign && items[0] != "N") return std::nullopt;
  const std::span<const char* const> names =
      foreign ? std::span<const char* const>(kForeign) : std::span<const char* const>(kResident);
  const std::size_t images = with_images ? 3 : 0;
  // A resident card needs 1 + 12 items, or 16 with pictures; a foreign one 1 + 10, or 14. This
  // check also keeps the subtraction and the indexing below in range.
  if (items.size() < 1 + names.size() + images) return std::nullopt;
  // Items between the named ones and the pictures (a closing empty item) are kept in the
  // summary but get no name.
  const std::size_t card_items = items.size() - images;
  std::size_t summary_end = 0;
  // The extra 1 is each item's bar: N and AB add up to 2 + 3 = 5, the length of N|AB|. The
  // pictures, which come last, stay out of the summary.
  for (std::size_t i = 0; i < card_items; ++i) summary_end += items[i].size() + 1;
  Json out = Json::object();
  out["summary"] = std::string(text.substr(0, summary_end));
  out["card type"] = std::string(items[0]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Empty items get no entry, so a missing key means that the card gave no value.
    if (!items[1 + i].empty()) out[names[i]] = std::string(items[1 + i]);
  }
  if (with_images) {
    Json base64 = Json::object();
    const char* const faces[] = {"head", "front", "back"};
    // Only the length of each picture's text is reported, which keeps the picture itself out of
    // the result.
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t size = items[card_items + i].size();
      base64[faces[i]] =
          size == 0 ? "empty (too large for its buffer)" : std::to_string(size) + " characters";
    }
    out["Base64"] = std::move(base64);
  }
  return out;
}

// The record's fields under names for people; a foreign permanent-resident card ("I") uses
// some fields for other things.
Json IdRecordJson(const MireqIdCardRecord& r) {
  const bool foreign = GbkToUtf8(r.ID_CardTag, sizeof r.ID_CardTag) == "I";
  auto text = [](const char* field, std::size_t width) { return GbkToUtf8(field, width); };
  Json out = Json::object();
  auto put = [&](const char* name, const char* field, std::size_t width) {
    std::string value = text(field, width);
    if (!value.empty()) out[name] = std::move(value);
  };
// A macro and not a function, because sizeof has to see the member itself; behind a char pointer
// its width would be lost.
#define MIREQ_FIELD(name, member) put(name, r.member, sizeof r.member)
  MIREQ_FIELD("name", IDname);
  MIREQ_FIELD("English name", En_name);
  MIREQ_FIELD("gender", gender);
  MIREQ_FIELD("gender code", genderCode);
  MIREQ_FIELD(foreign ? "nationality" : "nation", nation);
  MIREQ_FIELD("nation code", nationCode);
  MIREQ_FIELD("birth date", birthday);
  MIREQ_FIELD("address", address);
  MIREQ_FIELD(foreign ? "permit number" : "ID number", cardID);
  MIREQ_FIELD(foreign ? "authority code" : "issuing authority", issuingOrg);
  MIREQ_FIELD("valid from", validStart);
  MIREQ_FIELD("valid until", validEnd);
  MIREQ_FIELD("card version", ID_CardVer);
  MIREQ_FIELD("card type", ID_CardTag);
#undef MIREQ_FIELD
  return out;
}

}  // namespace mireq::cli
