/*
 * Builds the command data of GET PROCESSING OPTIONS from the card's PDOL. BuildGpoData reads the
 * list entry by entry, looks each tag up in a table of terminal values and appends the bytes after
 * a two-byte head, whose length byte is filled in last. Work happens in a local GpoData, so the
 * caller's copy changes only on success.
 */
#include "pboc/terminal_data.h"

#include <algorithm>
#include <span>

namespace mireq::pboc {

namespace {

// Only the first length bytes count. The rows for 9A and 9F37 exist so that their tags are
// recognised; their own bytes and length are not read.
struct PdolValue {
  Tag tag;
  std::array<std::uint8_t, 6> bytes;
  std::uint8_t length;
};

// The terminal's values for PDOL entries. 9A (the date) and 9F37 are filled in when used.
constexpr PdolValue kPdolValues[] = {
    {0x95, {0, 0, 0, 0, 0}, 5},             // terminal verification results
    {0x9A, {}, 3},                          // transaction date
    {0x9C, {0x01}, 1},                      // transaction type
    {0x9F7A, {0x01}, 1},                    // e-cash terminal support indicator
    {0xDF69, {0x01}, 1},                    // algorithm support indicator
    {0x5F2A, {0x01, 0x56}, 2},              // transaction currency code
    {0x9F1A, {0x01, 0x56}, 2},              // terminal country code
    {0x9F02, {0, 0, 0, 0, 0, 0}, 6},        // amount, authorised
    {0x9F03, {0, 0, 0, 0, 0, 0}, 6},        // amount, other
    {0x9F37, {}, 4},                        // unpredictable number
    {0x9F66, {0x40, 0x80, 0x00, 0x00}, 4},  // terminal transaction qualifiers
};

// Keeps the last two decimal digits, one per nibble: 2025 becomes 25, then 0x25.
std::uint8_t Bcd(int value) {
  value %= 100;
  return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10));
}

}  // namespace

std::array<std::uint8_t, 3> BcdDate(const platform::LocalDate& date) {
  return {Bcd(date.year), Bcd(date.month), Bcd(date.day)};
}

Result BuildGpoData(bool has_pdol, Bytes pdol, const platform::LocalDate& date, GpoData& out) {
  GpoData data;
  data.bytes[0] = kGpoTemplate;
  data.size = 2;
  const auto date_bytes = BcdDate(date);
  std::size_t pos = 0;
  while (has_pdol && pos < pdol.size()) {
    DolEntry entry;
    if (Result r = ReadDolEntry(pdol, pos, DolRules::kPlain, entry); r != MIREQ_OK) return r;
    const auto row = std::find_if(std::begin(kPdolValues), std::end(kPdolValues),
                                  [&](const PdolValue& v) { return v.tag == entry.tag; });
    std::span<const std::uint8_t> value;
    const std::array<std::uint8_t, 0> none{};
    if (row == std::end(kPdolValues)) {
      value = none;
    } else if (row->tag == 0x9A) {
      value = date_bytes;
    } else if (row->tag == 0x9F37) {
      value = kUnpredictableNumber;
    } else {
      value = std::span(row->bytes.data(), row->length);
    }
    // A known tag ignores the length the PDOL gives: 9F02 listed with 8 still adds 6 bytes. An
    // unknown tag listed with 4 adds 4 zeros, because value is then empty and only the fill below
    // writes.
    const std::size_t length = row == std::end(kPdolValues) ? entry.length : value.size();
    if (length > data.bytes.size() - data.size) return MIREQ_E_BUFFER_TOO_SMALL;
    std::fill_n(data.bytes.begin() + static_cast<std::ptrdiff_t>(data.size), length, 0);
    std::copy(value.begin(), value.end(),
              data.bytes.begin() + static_cast<std::ptrdiff_t>(data.size));
    data.size += length;
  }
  // The two head bytes are not counted. At most 62 remain, so one length byte is enough.
  data.bytes[1] = static_cast<std::uint8_t>(data.size - 2);
  out = data;
  return MIREQ_OK;
}

}  // namespace mireq::pboc
