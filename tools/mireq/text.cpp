#include "text.h"

#include <cstring>

#include "gbk_utf8.h"

namespace mireq::cli {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  const std::size_t end = gbk.find('\0');
  if (end != std::string_view::npos) gbk = gbk.substr(0, end);
  return text::GbkToUtf8(gbk);
}

std::string GbkToUtf8(const char* field, std::size_t width) {
  return GbkToUtf8(std::string_view(field, strnlen(field, width)));
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  return text::Utf8ToGbk(utf8);
}

std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    i += 2;
  }
  return bytes;
}

std::string ToHex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Three-byte sequences from U+1100 on are mostly wide (CJK, full-width forms).
    width += (length >= 3) ? 2 : 1;
    i += length;
  }
  return width;
}

}  // namespace mireq::cli
