// The checks every request passes before it reaches the reader: the Host header (against DNS
// rebinding), the Origin allow-list (against cross-site pages) and the pairing token.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace mireq::bridge {

// True when host is exactly 127.0.0.1:port, [::1]:port or localhost:port (the name in any
// case). A rebinding attack reaches the bridge under the attacker's own host name, so anything
// else is refused, the bare name without the port included.
bool HostAllowed(std::string_view host, std::uint16_t port);

// An origin in the form browsers send: "scheme://host" or "scheme://host:port", scheme http or
// https, lower case, no path. Returns the lower-cased form, or nullopt for anything else.
// "null" (sandboxed frames, file pages) is never an origin one can allow: every such page
// shares it.
std::optional<std::string> NormalizeOrigin(std::string_view origin);

// The origins the user allowed. Empty by default: nothing from the web gets in.
class OriginAllowList {
 public:
  // Adds one origin; false (and nothing added) when it is not a valid origin.
  bool Add(std::string_view origin);
  // Reads one origin a line; blank lines and lines starting with '#' are skipped. Returns the
  // first bad line (empty when all were good); nothing is added when one is bad.
  std::string AddFromText(std::string_view text);
  // Exact match of the origin header as sent (browsers send it normalised already).
  bool Allows(std::string_view origin) const;
  bool empty() const { return origins_.empty(); }

 private:
  std::set<std::string, std::less<>> origins_;
};

// 32 bytes from the OS random source as 64 lower-case hex digits. Throws std::system_error when
// the source fails (a guessable token is worse than no bridge).
std::string NewToken();

// Compares in time that depends only on the lengths, so a wrong token says nothing about how
// many of its characters were right.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace mireq::bridge
