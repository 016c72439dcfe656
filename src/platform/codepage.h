// Code page 936 (GBK), the module's text encoding, to and from Unicode: UCS-2 from the card,
// code points for drawing, UTF-8 for the programs beside the module (the tool, the bridge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace mireq::platform {

// Converts UCS-2 little-endian source (up to its first zero character, or its end; an odd last
// byte is ignored) to code page 936. A character the code page lacks becomes one "?", as the
// Windows converter writes it. On success written holds the number of bytes put into out (no
// terminator is added) and true is returned; false when the converter is unavailable or out is
// too small, with out's content then undefined.
bool ConvertUcs2ToCp936(std::span<const std::uint8_t> source, std::span<char> out,
                        std::size_t& written);

// Decodes GBK bytes into code points, replacing out, for fonts indexed by code point. Decoding
// stops at a zero byte; bytes that are not GBK come out as U+FFFD, one per byte.
void DecodeGbk(std::span<const std::uint8_t> gbk, std::u32string& out);

// GBK bytes as UTF-8; bytes that are not GBK become U+FFFD, so the result is always valid
// UTF-8.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to UCS-2 (the card's text encoding); nullopt for invalid UTF-8 or a character beyond
// the 16-bit range.
std::optional<std::u16string> Utf8ToUcs2(std::string_view utf8);

// UTF-8 to GBK; nullopt for invalid UTF-8 or a character GBK lacks (nothing is guessed).
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace mireq::platform
