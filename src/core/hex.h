// Hexadecimal text of bytes and back: upper-case digits out, either case in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace mireq {

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// 0..15, or -1 when c is no hexadecimal digit.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Two upper-case characters per byte, no separators.
std::string HexText(Bytes bytes);

// The bytes of a hex text; false for an odd length or a non-hex character.
bool HexBytes(std::string_view text, std::vector<std::uint8_t>& bytes);

}  // namespace mireq
