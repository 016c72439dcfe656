/*
 * Converts text between code page 936 (GBK), UTF-16 and UTF-8 through the Windows conversion
 * calls. Decoding GBK goes character by character in DecodeGbkBytes, which puts U+FFFD for what it
 * cannot decode and carries on. Encoding from UTF-8 is strict: malformed input or a character the
 * target lacks gives nullopt. ConvertUcs2ToCp936 instead writes into the caller's buffer and
 * replaces what the code page lacks.
 */
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/codepage.h"

namespace mireq::platform {
namespace {

// Decodes one character of one or two bytes; false when code page 936 has no such character.
bool DecodeOne(const std::uint8_t* bytes, int count, char32_t& code) {
  wchar_t wide[2];
  const int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                    count, wide, 2);
  // Two bytes that decode to two characters give n == 2 and are refused, as are invalid bytes,
  // which give 0.
  if (n != 1) return false;
  code = wide[0];
  return true;
}

bool IsLeadByte(std::uint8_t b) {
  return b >= 0x81 && b <= 0xFE;
}

bool IsTrailByte(std::uint8_t b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

// Decodes gbk up to its end, or its first zero byte when stop_at_zero is set.
void DecodeGbkBytes(std::span<const std::uint8_t> gbk, bool stop_at_zero, std::u32string& out) {
  out.clear();
  std::size_t i = 0;
  while (i < gbk.size() && !(stop_at_zero && gbk[i] == 0)) {
    const std::uint8_t b = gbk[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    char32_t code = 0;
    // The i + 1 test comes before the trail byte is read, so a lead byte at the very end does not
    // read past the span.
    if (IsLeadByte(b) && i + 1 < gbk.size() && IsTrailByte(gbk[i + 1]) &&
        DecodeOne(&gbk[i], 2, code)) {
      out.push_back(code);
      i += 2;
      continue;
    }
    // A failed pair uses up one byte only, and the next is decoded afresh: 0x81 0x20 gives U+FFFD
    // and then a space.
    out.push_back(DecodeOne(&gbk[i], 1, code) ? code : U'\xFFFD');
    ++i;
  }
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int Length(std::size_t size) {
  return static_cast<int>(std::min<std::size_t>(size, 1 << 30));
}

}  // namespace

// source holds little-endian 16-bit units and ends at a zero unit or at its own end; an odd last
// byte is ignored. On false, written is 0.
bool ConvertUcs2ToCp936(std::span<const std::uint8_t> source, std::span<char> out,
                        std::size_t& written) {
  written = 0;
  std::size_t units = 0;
  while (2 * units + 1 < source.size() && (source[2 * units] | source[2 * units + 1]) != 0) {
    ++units;
  }
  // Empty text succeeds even without room in out, so this comes before the out.empty() test.
  if (units == 0) return true;
  // The card's bytes may sit at any address: copy them into aligned wide characters.
  thread_local std::vector<wchar_t> wide;
  wide.resize(units);
  for (std::size_t i = 0; i < units; ++i) {
    wide[i] = static_cast<wchar_t>(source[2 * i] | source[2 * i + 1] << 8);
  }
  // Given an output length of 0, WideCharToMultiByte returns the size needed and writes nothing,
  // which would pass for success below.
  if (out.empty()) return false;
  // Characters the code page lacks become the code page's default character, "?".
  const int n = WideCharToMultiByte(936, 0, wide.data(), static_cast<int>(units), out.data(),
                                    Length(out.size()), nullptr, nullptr);
  if (n <= 0) return false;  // ERROR_INSUFFICIENT_BUFFER, or no code page 936 on the system
  written = static_cast<std::size_t>(n);
  return true;
}

void DecodeGbk(std::span<const std::uint8_t> gbk, std::u32string& out) {
  DecodeGbkBytes(gbk, true, out);
}

// Zero bytes do not end the text here, unlike in DecodeGbk.
std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  std::u32string codes;
  DecodeGbkBytes(std::span(reinterpret_cast<const std::uint8_t*>(gbk.data()), gbk.size()), false,
                 codes);
  // Code page 936 lies in the Basic Multilingual Plane: one UTF-16 unit per character.
  std::wstring wide(codes.begin(), codes.end());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), Length(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), Length(wide.size()), utf8.data(), n, nullptr,
                        nullptr);
  }
  return utf8;
}

std::optional<std::u16string> Utf8ToUcs2(std::string_view utf8) {
  if (utf8.empty()) return std::u16string();
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        Length(utf8.size()), nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), Length(utf8.size()),
                      reinterpret_cast<wchar_t*>(wide.data()), units);
  // A surrogate unit means a character beyond the 16-bit range.
  for (char16_t unit : wide) {
    // U+1F600, for example, arrives as the units 0xD83D 0xDE00 and is refused.
    if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
  }
  return wide;
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
  // ASCII is the same in both encodings. This also answers empty text, for which
  // MultiByteToWideChar would return 0, as it does for bad input.
  if (IsAscii(utf8)) return std::string(utf8);
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                        Length(utf8.size()), nullptr, 0);
  if (units <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), Length(utf8.size()), wide.data(),
                      units);
  BOOL guessed = FALSE;
  // WC_NO_BEST_FIT_CHARS rules out look-alike characters, and guessed reports any use of the
  // default character, so text converts exactly or not at all.
  const int n = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr, 0,
                                    nullptr, &guessed);
  if (n <= 0 || guessed) return std::nullopt;
  std::string gbk(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, wide.data(), units, gbk.data(), n, nullptr,
                      &guessed);
  if (guessed) return std::nullopt;
  return gbk;
}

}  // namespace mireq::platform
