#include "idcard/id_text.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "idcard/card_text_layout.h"
#include "idcard/field_scan.h"
#include "idcard/gbk.h"
#include "idcard/id_text_tables.h"

namespace mireq::idcard {
namespace {

// Byte offset of the card-type character.
constexpr std::size_t kCardTypeOffset = 2 * layout::kCardTypeCharacter;

// Field limits in GBK bytes.
constexpr std::size_t kNameLimit = 30;
constexpr std::size_t kNationCodeLimit = 2;
constexpr std::size_t kYearLimit = 4;
constexpr std::size_t kMonthLimit = 2;
constexpr std::size_t kDayLimit = 2;
constexpr std::size_t kAddressLimit = 70;
constexpr std::size_t kIdNumberLimit = 18;
constexpr std::size_t kAuthorityLimit = 30;
constexpr std::size_t kTrailingLimit = 70;
constexpr std::size_t kEnglishNameLimit = 60;
constexpr std::size_t kPermitLimit = 15;
constexpr std::size_t kNationalityLimit = 3;
constexpr std::size_t kDateLimit = 8;
constexpr std::size_t kCardVersionLimit = 2;
constexpr std::size_t kAuthorityCodeLimit = 4;
constexpr std::size_t kCardTypeLimit = 1;
constexpr std::size_t kReservedLimit = 3;

// The face conversion ends the converted text at this byte: what lies behind it never reaches
// the card pictures.
constexpr std::size_t kFaceCutIndex = 157;
// Chinese names up to this many bytes are spread out on the foreign face.
constexpr std::size_t kSpreadNameLimit = 8;

std::span<const std::uint8_t> CardText(std::span<const std::uint8_t> raw) {
  return raw.first(std::min(raw.size(), kRawCardTextSize));
}

// Appends texts into a buffer, keeping room for the zero byte; what does not fit is cut to
// whole characters and remembered.
class TextOut {
 public:
  explicit TextOut(std::span<char> buffer) : buffer_(buffer) {}

  TextOut& Add(std::string_view s) {
    if (overflow_) return *this;
    const std::size_t room = buffer_.empty() ? 0 : buffer_.size() - 1 - size_;
    const std::size_t n = s.size() <= room ? s.size() : GbkPrefixThatFits(s, room);
    if (n < s.size()) overflow_ = true;
    std::copy_n(s.data(), n, buffer_.data() + size_);
    size_ += n;
    return *this;
  }
  TextOut& Add(char c) { return Add(std::string_view(&c, 1)); }

  // Terminates the text; false when something was cut.
  bool Finish() {
    if (!buffer_.empty()) buffer_[size_] = '\0';
    return !overflow_;
  }

 private:
  std::span<char> buffer_;
  std::size_t size_ = 0;
  bool overflow_ = false;
};

void Set(IdText& text, std::initializer_list<std::string_view> parts) {
  TextOut out(text);
  for (std::string_view part : parts) out.Add(part);
  out.Finish();
}

// Decimal value of the leading digits; 0 without digits.
int LeadingNumber(std::string_view s) {
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsLongTerm(std::string_view year) {
  return year == LongTermText();
}

// A date read as three fields: year, month and day.
struct DateParts {
  std::string_view year;
  std::string_view month;
  std::string_view day;
};

DateParts TakeDate(FieldScanner& scan) {
  DateParts date;
  date.year = scan.Take(kYearLimit);
  date.month = scan.Take(kMonthLimit);
  date.day = scan.Take(kDayLimit);
  return date;
}

// The end of validity of a foreign permanent-resident card: a long-term card holds "长期" and
// padding instead of month and day, so the padding is skipped and the next field is read from
// where it starts.
DateParts TakeValidityEnd(FieldScanner& scan) {
  DateParts date;
  date.year = scan.Take(kYearLimit);
  if (IsLongTerm(date.year)) {
    scan.SkipSpaces();
    return date;
  }
  date.month = scan.Take(kMonthLimit);
  date.day = scan.Take(kDayLimit);
  return date;
}

// "2015.03.01".
void AddDottedDate(TextOut& out, const DateParts& date) {
  out.Add(date.year).Add('.').Add(date.month).Add('.').Add(date.day);
}

// "2015.03.01-2025.03.01", or "2015.03.01-长期" for a long-term card.
void SetValidity(IdText& text, const DateParts& start, const DateParts& end) {
  TextOut out(text);
  AddDottedDate(out, start);
  out.Add('-');
  if (IsLongTerm(end.year)) {
    out.Add(end.year);
  } else {
    AddDottedDate(out, end);
  }
  out.Finish();
}

// Where a text field of the card lies in the converted text: characters below 0x80 take one
// byte, all others two (the table conversion exactly; the platform converter too, apart from
// characters it lacks, which it writes as one "?"). full: its last character is not padding.
struct FieldBytes {
  std::size_t start = 0;
  std::size_t end = 0;
  bool full = false;
};

FieldBytes BytesOfField(std::span<const std::uint8_t> raw, std::size_t first, std::size_t width) {
  const std::span<const std::uint8_t> text = CardText(raw);
  FieldBytes bytes;
  std::size_t offset = 0;
  for (std::size_t c = 0; c < first + width; ++c) {
    if (2 * c + 1 >= text.size()) return bytes;
    const unsigned unit = text[2 * c] | (text[2 * c + 1] << 8);
    if (unit == 0) return bytes;  // the text ends before the field does
    if (c == first) bytes.start = offset;
    offset += unit < 0x80 ? 1 : 2;
    bytes.full = unit != ' ';
  }
  bytes.end = offset;
  return bytes;
}

std::string_view TakeTextField(FieldScanner& scan, std::span<const std::uint8_t> raw,
                               std::size_t limit, layout::TextField field) {
  const FieldBytes bytes = BytesOfField(raw, field.first, field.width);
  if (!bytes.full) return scan.Take(limit);
  return scan.TakeFullField(limit, bytes.start, bytes.end);
}

// Values of a resident card text as the field scan finds them (views into the converted text).
struct ResidentFields {
  std::string_view name;
  char gender_code = '\0';
  std::string_view nation_code;
  DateParts birth;
  std::string_view address;
  std::string_view id_number;
  std::string_view authority;
  DateParts valid_start;
  DateParts valid_end;
  std::string_view trailing;
};

ResidentFields ScanResident(std::span<const char> text, std::span<const std::uint8_t> raw,
                            bool with_trailing) {
  FieldScanner scan(text);
  ResidentFields f;
  f.name = TakeTextField(scan, raw, kNameLimit, layout::resident::kName);
  f.gender_code = scan.TakeByte();
  f.nation_code = scan.Take(kNationCodeLimit);
  f.birth = TakeDate(scan);
  f.address = TakeTextField(scan, raw, kAddressLimit, layout::resident::kAddress);
  f.id_number = scan.Take(kIdNumberLimit);
  f.authority = TakeTextField(scan, raw, kAuthorityLimit, layout::resident::kAuthority);
  f.valid_start = TakeDate(scan);
  // A long-term end holds "长期" and padding: the month scan takes nothing and skips the padding,
  // and the day scan takes the first two bytes of a filled trailing field ("长期" and them),
  // which the trailing field then lacks. The face shows "长期" alone.
  f.valid_end = TakeDate(scan);
  if (with_trailing) f.trailing = scan.Take(kTrailingLimit);
  return f;
}

struct ForeignFields {
  std::string_view english_name;
  char gender_code = '\0';
  std::string_view permit_number;
  std::string_view nationality;
  std::string_view chinese_name;
  std::string_view valid_start;
  std::string_view valid_end;
  std::string_view birth_date;
  std::string_view card_version;
  std::string_view authority_code;
  std::string_view card_type;
  std::string_view reserved;
};

ForeignFields ScanForeignRecord(std::span<const char> text, std::span<const std::uint8_t> raw) {
  FieldScanner scan(text);
  ForeignFields f;
  f.english_name = scan.Take(kEnglishNameLimit);
  f.gender_code = scan.TakeByte();
  f.permit_number = scan.Take(kPermitLimit);
  f.nationality = scan.Take(kNationalityLimit);
  f.chinese_name = TakeTextField(scan, raw, kNameLimit, layout::foreign::kChineseName);
  f.valid_start = scan.Take(kDateLimit);
  f.valid_end = scan.Take(kDateLimit);
  f.birth_date = scan.Take(kDateLimit);
  f.card_version = scan.Take(kCardVersionLimit);
  f.authority_code = scan.Take(kAuthorityCodeLimit);
  f.card_type = scan.Take(kCardTypeLimit);
  f.reserved = scan.Take(kReservedLimit);
  return f;
}

// The record and summary conversion: the platform converter into a zero-filled buffer.
bool ConvertWithPlatform(std::span<const std::uint8_t> raw, Cp936Converter convert, GbkText& text) {
  text.fill('\0');
  std::size_t written = 0;
  // The last byte stays zero: the text is always terminated.
  return convert(CardText(raw), std::span<char>(text.data(), text.size() - 1), written);
}

// The face conversion: the table conversion, cut at kFaceCutIndex.
void ConvertForFace(std::span<const std::uint8_t> raw, GbkText& text) {
  text.fill('\0');
  Ucs2ToGbk(CardText(raw), &text);
  text[kFaceCutIndex] = '\0';
}

// Writes items, each followed by "|", as one text into summary.
Result WriteSummary(std::span<char> summary, std::initializer_list<std::string_view> items) {
  TextOut out(summary);
  for (std::string_view item : items) out.Add(item).Add('|');
  if (out.Finish()) return MIREQ_OK;
  if (!summary.empty()) summary[0] = '\0';
  return MIREQ_E_BUFFER_TOO_SMALL;
}

std::string_view OneByte(const char& c) {
  return c == '\0' ? std::string_view() : std::string_view(&c, 1);
}

void FillResidentRecord(const ResidentFields& f, ResidentRecordTexts& out) {
  out = {};
  Set(out.name, {f.name});
  Set(out.gender, {RecordGenderName(f.gender_code)});
  Set(out.nation, {NationName(LeadingNumber(f.nation_code))});
  Set(out.birth_date, {f.birth.year, f.birth.month, f.birth.day});
  Set(out.address, {f.address});
  Set(out.id_number, {f.id_number});
  Set(out.authority, {f.authority});
  Set(out.valid_start, {f.valid_start.year, f.valid_start.month, f.valid_start.day});
  Set(out.valid_end, {f.valid_end.year, f.valid_end.month, f.valid_end.day});
  Set(out.gender_code, {OneByte(f.gender_code)});
  Set(out.nation_code, {f.nation_code});
  Set(out.trailing, {f.trailing});
}

// "ZHANG,SAN" becomes "ZHANG, SAN"; a name without "," gets a space behind it.
void SetFaceEnglishName(IdText& text, std::string_view name) {
  const std::size_t comma = name.find(',');
  if (comma == std::string_view::npos) {
    Set(text, {name, " "});
  } else {
    Set(text, {name.substr(0, comma + 1), " ", name.substr(comma + 1)});
  }
}

// Short Chinese names are spread out: each character followed by a space, the last one not.
void SetFaceChineseName(IdText& text, std::string_view name) {
  if (name.size() > kSpreadNameLimit) {
    Set(text, {name});
    return;
  }
  TextOut out(text);
  std::size_t i = 0;
  while (i < name.size()) {
    const bool two_bytes = static_cast<unsigned char>(name[i]) >= 0x81 && i + 1 < name.size();
    const std::size_t width = two_bytes ? 2 : 1;
    if (i > 0) out.Add(' ');
    out.Add(name.substr(i, width));
    i += width;
  }
  out.Finish();
}

void SetFaceNationality(IdText& text, std::string_view code) {
  const std::string_view name = CountryName(code);
  if (name.empty()) {
    Set(text, {});
  } else {
    Set(text, {name, "/", code});
  }
}

// A leading "0" of a month or a day is drawn as a space.
std::string_view FaceDigitPair(std::string_view pair, char (&buffer)[2]) {
  if (pair.empty() || pair[0] != '0') return pair;
  buffer[0] = ' ';
  buffer[1] = pair.size() > 1 ? pair[1] : ' ';
  return std::string_view(buffer, pair.size());
}

}  // namespace

std::string_view TextOf(const IdText& t) {
  return std::string_view(t.data(), std::find(t.begin(), t.end(), '\0') - t.begin());
}

char16_t CardTypeCharacter(std::span<const std::uint8_t> raw) {
  if (raw.size() < kCardTypeOffset + 2) return 0;
  return static_cast<char16_t>(raw[kCardTypeOffset] | (raw[kCardTypeOffset + 1] << 8));
}

bool IsForeignCardText(std::span<const std::uint8_t> raw) {
  return CardTypeCharacter(raw) == u'I';
}

Result DecodeResidentRecord(std::span<const std::uint8_t> raw, ResidentRecordTexts& out,
                            Cp936Converter convert) {
  GbkText text;
  if (!ConvertWithPlatform(raw, convert, text)) return kIdTextNotConverted;
  FillResidentRecord(ScanResident(text, raw, true), out);
  return MIREQ_OK;
}

Result DecodeResidentSummary(std::span<const std::uint8_t> raw, std::span<char> summary,
                             Cp936Converter convert) {
  ResidentRecordTexts texts;
  const Result result = DecodeResidentRecord(raw, texts, convert);
  if (result != MIREQ_OK) return result;
  return WriteSummary(
      summary, {TextOf(texts.name), TextOf(texts.gender), TextOf(texts.nation),
                TextOf(texts.birth_date), TextOf(texts.address), TextOf(texts.id_number),
                TextOf(texts.authority), TextOf(texts.valid_start), TextOf(texts.valid_end),
                TextOf(texts.gender_code), TextOf(texts.nation_code), TextOf(texts.trailing)});
}

Result DecodeResidentFaceTexts(std::span<const std::uint8_t> raw, ResidentFaceTexts& out) {
  GbkText text;
  ConvertForFace(raw, text);
  const ResidentFields f = ScanResident(text, raw, false);
  out = {};
  Set(out.name, {f.name});
  Set(out.gender, {ResidentFaceGender(f.gender_code)});
  Set(out.nation, {NationName(LeadingNumber(f.nation_code))});
  char month[2];
  char day[2];
  Set(out.birth,
      {f.birth.year, FaceDigitPair(f.birth.month, month), FaceDigitPair(f.birth.day, day)});
  Set(out.address, {f.address});
  Set(out.id_number, {f.id_number});
  Set(out.authority, {f.authority});
  SetValidity(out.validity, f.valid_start, f.valid_end);
  return MIREQ_OK;
}

Result DecodeForeignRecord(std::span<const std::uint8_t> raw, ForeignRecordTexts& out,
                           Cp936Converter convert) {
  GbkText text;
  if (!ConvertWithPlatform(raw, convert, text)) return kIdTextNotConverted;
  const ForeignFields f = ScanForeignRecord(text, raw);
  out = {};
  Set(out.english_name, {f.english_name});
  Set(out.gender, {RecordGenderName(f.gender_code)});
  Set(out.permit_number, {f.permit_number});
  Set(out.nationality, {f.nationality});
  Set(out.chinese_name, {f.chinese_name});
  Set(out.valid_start, {f.valid_start});
  Set(out.valid_end, {f.valid_end});
  Set(out.birth_date, {f.birth_date});
  Set(out.card_version, {f.card_version});
  Set(out.authority_code, {f.authority_code});
  Set(out.card_type, {f.card_type});
  Set(out.reserved, {f.reserved});
  return MIREQ_OK;
}

Result FormatForeignSummary(const ForeignRecordTexts& t, std::span<char> summary) {
  return WriteSummary(
      summary,
      {TextOf(t.card_type), TextOf(t.english_name), TextOf(t.gender), TextOf(t.permit_number),
       TextOf(t.nationality), TextOf(t.chinese_name), TextOf(t.valid_start), TextOf(t.valid_end),
       TextOf(t.birth_date), TextOf(t.card_version), TextOf(t.authority_code)});
}

Result DecodeForeignSummary(std::span<const std::uint8_t> raw, std::span<char> summary,
                            Cp936Converter convert) {
  ForeignRecordTexts texts;
  const Result result = DecodeForeignRecord(raw, texts, convert);
  if (result != MIREQ_OK) return result;
  return FormatForeignSummary(texts, summary);
}

Result DecodeForeignFaceTexts(std::span<const std::uint8_t> raw, ForeignFaceTexts& out) {
  GbkText text;
  ConvertForFace(raw, text);
  FieldScanner scan(text);
  out = {};
  SetFaceEnglishName(out.english_name, scan.Take(kEnglishNameLimit));
  Set(out.gender, {ForeignFaceGender(scan.TakeByte())});
  Set(out.permit_number, {scan.Take(kPermitLimit)});
  SetFaceNationality(out.nationality, scan.Take(kNationalityLimit));
  SetFaceChineseName(out.chinese_name,
                     TakeTextField(scan, raw, kNameLimit, layout::foreign::kChineseName));
  const DateParts start = TakeDate(scan);
  const DateParts end = TakeValidityEnd(scan);
  SetValidity(out.validity, start, end);
  const DateParts birth = TakeDate(scan);
  TextOut birth_text(out.birth_date);
  AddDottedDate(birth_text, birth);
  birth_text.Finish();
  Set(out.card_version, {scan.Take(kCardVersionLimit)});
  Set(out.authority_code, {scan.Take(kAuthorityCodeLimit)});
  Set(out.card_type, {scan.Take(kCardTypeLimit)});
  Set(out.reserved, {scan.Take(kReservedLimit)});
  return MIREQ_OK;
}

}  // namespace mireq::idcard
