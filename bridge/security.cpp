#include "security.h"

#include <algorithm>
#include <array>

#include "system_random.h"

namespace mireq::bridge {
namespace {

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerText(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

bool IsDigits(std::string_view text) {
  return !text.empty() && text.size() <= 5 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

bool HostAllowed(std::string_view host, std::uint16_t port) {
  // Split at the last colon rather than building ":port": GCC 12 at -O3 warns falsely
  // (-Wrestrict) inside operator+ of a literal and a string.
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) {
    return false;
  }
  const std::string name = LowerText(host.substr(0, colon));
  return name == "127.0.0.1" || name == "[::1]" || name == "localhost";
}

std::optional<std::string> NormalizeOrigin(std::string_view origin) {
  const std::string text = LowerText(origin);
  std::string_view rest = text;
  std::string_view scheme;
  for (std::string_view s : {"http://", "https://"}) {
    if (rest.starts_with(s)) scheme = s;
  }
  if (scheme.empty()) return std::nullopt;
  rest.remove_prefix(scheme.size());
  std::string_view host = rest;
  if (rest.starts_with('[')) {  // IPv6 literal
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inside = rest.substr(1, close - 1);
    if (inside.empty() || !std::all_of(inside.begin(), inside.end(), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
        })) {
      return std::nullopt;
    }
    host = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
  } else {
    const std::size_t colon = rest.find(':');
    host = rest.substr(0, colon);
    if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar)) return std::nullopt;
    rest.remove_prefix(host.size());
  }
  if (!rest.empty()) {
    if (rest.front() != ':' || !IsDigits(rest.substr(1))) return std::nullopt;
    const int port = std::stoi(std::string(rest.substr(1)));
    if (port < 1 || port > 65535) return std::nullopt;
  }
  return text;
}

bool OriginAllowList::Add(std::string_view origin) {
  std::optional<std::string> normal = NormalizeOrigin(origin);
  if (!normal) return false;
  origins_.insert(std::move(*normal));
  return true;
}

std::string OriginAllowList::AddFromText(std::string_view text) {
  std::set<std::string, std::less<>> found;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.remove_suffix(1);
    }
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    std::optional<std::string> normal = NormalizeOrigin(line);
    if (!normal) return std::string(line);
    found.insert(std::move(*normal));
  }
  origins_.merge(found);
  return {};
}

bool OriginAllowList::Allows(std::string_view origin) const {
  return origins_.find(origin) != origins_.end();
}

std::string NewToken() {
  std::array<unsigned char, 32> bytes{};
  FillFromSystemRandom(bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string token;
  token.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    token += kDigits[b >> 4];
    token += kDigits[b & 15];
  }
  return token;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

}  // namespace mireq::bridge
