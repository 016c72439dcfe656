// Text helpers of the tool: the module speaks GBK, people and JSON read UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mireq::cli {

// GBK bytes (up to the first zero byte) as UTF-8; bytes that are not GBK become U+FFFD.
std::string GbkToUtf8(std::string_view gbk);
std::string GbkToUtf8(const char* field, std::size_t width);

// UTF-8 to GBK for texts the tool passes in; nullopt when a character has no GBK form.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

// Strict hex: pairs of hex digits, spaces between bytes allowed; nullopt for anything else.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text);
std::string ToHex(std::span<const std::uint8_t> bytes);

// Number of terminal columns a UTF-8 text takes (CJK characters take two).
std::size_t DisplayWidth(std::string_view utf8);

}  // namespace mireq::cli
