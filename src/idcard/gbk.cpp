/*
 * Converts little-endian UCS-2 text to GBK in two passes: the first counts units and GBK length,
 * the second writes the bytes and finds each unit from 0x80 up by binary search. The code points
 * and their GBK codes lie in two parallel tables, so one index serves both, and the search needs
 * the code points in ascending order.
 */
#include "idcard/gbk.h"

namespace mireq::idcard {
namespace {

#include "idcard/gbk_table.inc"

// Pins both ends of the table, since the range check in FindGbkIndex takes them as its bounds.
static_assert(kGbkUnicode[0] == 0x4E00 && kGbkCode[0] == 0xD2BB);
static_assert(kGbkUnicode[kGbkTableSize - 1] == 0xFFE5 && kGbkCode[kGbkTableSize - 1] == 0xA3A4);

constexpr std::uint16_t kFirstCodePoint = 0x4E00;
constexpr std::uint16_t kLastCodePoint = 0xFFE5;
constexpr std::size_t kLengthCap = 2046;

std::uint16_t UnitAt(std::span<const std::uint8_t> source, std::size_t i) {
  return static_cast<std::uint16_t>(source[2 * i] | (source[2 * i + 1] << 8));
}

}  // namespace

int FindGbkIndex(std::uint16_t code_point) {
  if (code_point < kFirstCodePoint || code_point > kLastCodePoint) return -1;
  // The first and last entries are the bounds checked above, so high never drops below low
  // through zero and middle always lies inside the table.
  int low = 0;
  int high = static_cast<int>(kGbkTableSize) - 1;
  while (low <= high) {
    const int middle = (low + high) / 2;
    const std::uint16_t entry = kGbkUnicode[middle];
    if (entry == code_point) return middle;
    if (entry < code_point) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

std::uint16_t GbkTableUnicode(std::size_t index) {
  return kGbkUnicode[index];
}
std::uint16_t GbkTableCode(std::size_t index) {
  return kGbkCode[index];
}

std::size_t Ucs2ToGbk(std::span<const std::uint8_t> source, GbkText* destination) {
  std::size_t units = 0;
  std::size_t length = 0;
  const std::size_t available = source.size() / 2;
  while (units < available) {
    const std::uint16_t unit = UnitAt(source, units);
    if (unit == 0) break;
    length += unit < 0x80 ? 1 : 2;
    ++units;
  }
  if (destination == nullptr) return length;

  // An 'A' before 1100 Chinese characters counts 2201 and is capped to 2046; the last character
  // then starts at 2045, so count ends at 2047.
  if (length >= kLengthCap + 1) length = kLengthCap;
  char* out = destination->data();
  std::size_t count = 0;
  for (std::size_t i = 0; i < units && count < length; ++i) {
    const std::uint16_t unit = UnitAt(source, i);
    if (unit < 0x80) {
      out[count++] = static_cast<char>(unit);
      continue;
    }
    const int index = FindGbkIndex(unit);
    if (index < 0) {
      // Two marks, because the first pass counted two bytes for this unit without looking it up.
      out[count++] = '?';
      out[count++] = '?';
    } else {
      out[count++] = static_cast<char>(kGbkCode[index] >> 8);
      out[count++] = static_cast<char>(kGbkCode[index] & 0xFF);
    }
  }
  // count is at most length + 1 <= 2047: the zero byte always fits.
  out[count] = '\0';
  return length;
}

}  // namespace mireq::idcard
