#include "host/control/site_lock.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace mireq::control {
namespace {

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsHostCharacter(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_';
}

bool IsSlash(char c) {
  return c == '/' || c == '\\';  // browsers read a backslash in a URL as a slash
}

// "", or the port as a number without leading zeros; nothing when it is not one.
std::optional<std::string> NormalPort(std::string_view port) {
  if (port.empty()) return std::string();
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), IsDigit)) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : port) value = value * 10 + static_cast<std::uint32_t>(c - '0');
  if (value == 0 || value > 65535) return std::nullopt;
  return std::to_string(value);
}

bool IsSeparator(char c) {
  return c == '\n' || c == '\r' || c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\0';
}

}  // namespace

std::optional<std::string> SiteOfUrl(std::string_view url) {
  while (!url.empty() && (url.front() == ' ' || url.front() == '\t')) url.remove_prefix(1);
  while (!url.empty() && (url.back() == ' ' || url.back() == '\t')) url.remove_suffix(1);
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(url[0])) return std::nullopt;
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += Lower(c);
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.size() < 2 || !IsSlash(rest[0]) || !IsSlash(rest[1])) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // user:password@ goes: the host is what follows the last '@'.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    for (char c : host.substr(1, host.size() - 2)) {
      if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') {
        return std::nullopt;
      }
    }
  } else {
    if (const std::size_t at = authority.find(':'); at != std::string_view::npos) {
      host = authority.substr(0, at);
      port = authority.substr(at + 1);
    }
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);  // "example.com." is it too
    if (!std::all_of(host.begin(), host.end(), IsHostCharacter)) return std::nullopt;
  }
  if (host.empty() && scheme != "file") return std::nullopt;
  std::optional<std::string> number = NormalPort(port);
  if (!number) return std::nullopt;
  if ((scheme == "http" && *number == "80") || (scheme == "https" && *number == "443")) {
    number->clear();
  }
  std::string site = scheme + "://";
  for (char c : host) site += Lower(c);
  if (!number->empty()) site += ":" + *number;
  return site;
}

bool SiteAllowed(std::string_view page_url, std::string_view allowed_sites) {
  const std::optional<std::string> page = SiteOfUrl(page_url);
  std::size_t pos = 0;
  while (pos < allowed_sites.size()) {
    if (IsSeparator(allowed_sites[pos])) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < allowed_sites.size() && !IsSeparator(allowed_sites[end])) ++end;
    const std::string_view entry = allowed_sites.substr(pos, end - pos);
    pos = end;
    if (entry == "*") return true;
    if (page && SiteOfUrl(entry) == page) return true;
  }
  return false;
}

}  // namespace mireq::control
