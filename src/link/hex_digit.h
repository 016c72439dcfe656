// The value of one hexadecimal digit in text the caller hands over (either case).
#pragma once

namespace mireq::link {

// 0..15, or -1 when c is no hexadecimal digit.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace mireq::link
