// Table conversion of UCS-2 text to GBK for the card faces: the CJK range U+4E00 ... U+FFE5 by
// table, ASCII byte for byte, every other character as "??".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace mireq::idcard {

// Entries of the table: the code points of U+4E00 ... U+FFE5 that GBK encodes.
inline constexpr std::size_t kGbkTableSize = 21075;

// A conversion's destination: a two-byte character may start at the capped length - 1, so the
// text may reach index 2046 and the buffer always has room for its zero byte.
inline constexpr std::size_t kGbkTextCapacity = 2048;
using GbkText = std::array<char, kGbkTextCapacity>;

// Index of code_point in the table, or -1 when the table does not hold it.
int FindGbkIndex(std::uint16_t code_point);

// Code point and GBK code (lead byte high) at index, which must be below kGbkTableSize.
std::uint16_t GbkTableUnicode(std::size_t index);
std::uint16_t GbkTableCode(std::size_t index);

// Converts UCS-2 little-endian source (up to its first zero character, or its end; an odd last
// byte is ignored) into destination and returns the length of the GBK text: the sum of 1 per
// unit below 0x80 and 2 per other unit, capped at 2046 when it reaches 2047.
// With a null destination only the length is computed. Otherwise the text is written and
// terminated: it stops at the capped length, or one byte later when a two-byte character
// starts at 2045. Bytes behind the terminator are left as they were.
std::size_t Ucs2ToGbk(std::span<const std::uint8_t> source, GbkText* destination);

// Number of leading bytes of the GBK text s that form whole characters (a byte from 0x81 starts
// a two-byte one) and fit into room bytes.
inline std::size_t GbkPrefixThatFits(std::string_view s, std::size_t room) {
  std::size_t used = 0;
  while (used < s.size()) {
    const bool two_bytes = static_cast<unsigned char>(s[used]) >= 0x81 && used + 1 < s.size();
    const std::size_t width = two_bytes ? 2 : 1;
    if (used + width > room) break;
    used += width;
  }
  return used;
}

}  // namespace mireq::idcard
