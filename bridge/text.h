// Texts between the module and the web: the control speaks GBK, JSON carries UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireq::bridge {

// GBK bytes as UTF-8; bytes that are not GBK become U+FFFD, so a reply is always valid JSON.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 to GBK; nullopt for invalid UTF-8 or a character GBK lacks (nothing is guessed).
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

}  // namespace mireq::bridge
