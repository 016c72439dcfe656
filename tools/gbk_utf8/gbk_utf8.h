// GBK, the module's text encoding, to and from UTF-8, which people and JSON read: for the
// programs beside the module (the command-line tool, the web bridge).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireq::text {

// GBK bytes as UTF-8; bytes that are not GBK become U+FFFD, so the result is always valid
// UTF-8.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK; nullopt for invalid UTF-8 or a character GBK lacks (nothing is guessed).
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace mireq::text
