/*
 * Converts between the module's GBK or raw bytes and the text people read, and measures that text
 * for column layout. Code page work goes to the platform layer; the cutting of fixed-size fields
 * and the strict hex parsing are done here.
 */
#include "text.h"

#include <cstring>

#include "core/hex.h"
#include "platform/codepage.h"

namespace mireq::cli {

std::string GbkToUtf8(std::string_view gbk) {
  const std::size_t end = gbk.find('\0');
  if (end != std::string_view::npos) gbk = gbk.substr(0, end);
  return platform::GbkToUtf8(gbk);
}

std::string GbkToUtf8(const char* field, std::size_t width) {
  // strnlen stops at width, so a field filled to its last byte needs no closing zero.
  return GbkToUtf8(std::string_view(field, strnlen(field, width)));
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  return platform::Utf8ToGbk(utf8);
}

std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    // A single digit left at the end fails the whole text rather than being dropped.
    if (i + 1 >= text.size()) return std::nullopt;
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    i += 2;
  }
  return bytes;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  return HexText(bytes);
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the sequence length, so "é" (2 bytes) adds one column and "中" (3 bytes)
    // adds two.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Three-byte sequences from U+1100 on are mostly wide (CJK, full-width forms).
    width += (length >= 3) ? 2 : 1;
    i += length;
  }
  return width;
}

}  // namespace mireq::cli
