#include "platform/path_text.h"

#include <cstddef>

namespace mireq::platform {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool IsSeparator(char c, const PathSyntax& syntax) {
  return syntax.separators.find(c) != std::string_view::npos;
}

// Where each separator of the path is, in order, skipping the trail bytes of double-byte
// characters. Calls found(index) for each.
template <typename Found>
void ForEachSeparator(std::string_view path, const PathSyntax& syntax, Found found) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (syntax.is_lead_byte != nullptr && syntax.is_lead_byte(byte) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (IsSeparator(path[i], syntax)) found(i);
  }
}

std::size_t LastSeparator(std::string_view path, const PathSyntax& syntax) {
  std::size_t last = kNone;
  ForEachSeparator(path, syntax, [&](std::size_t i) { last = i; });
  return last;
}

bool EndsWithSeparator(std::string_view path, const PathSyntax& syntax) {
  return !path.empty() && LastSeparator(path, syntax) == path.size() - 1;
}

// Length of a drive ("C:") at the start of the path, or 0.
std::size_t DriveLength(std::string_view path, const PathSyntax& syntax) {
  if (!syntax.drives_and_shares || path.size() < 2 || path[1] != ':') return 0;
  const char letter = path[0];
  return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z') ? 2 : 0;
}

// Length of the part no folder can be taken from: "/", "C:\", "\", "C:", or "\\server\share\".
std::size_t RootLength(std::string_view path, const PathSyntax& syntax) {
  const std::size_t drive = DriveLength(path, syntax);
  if (drive > 0) return path.size() > drive && IsSeparator(path[drive], syntax) ? drive + 1 : drive;
  if (path.empty() || !IsSeparator(path[0], syntax)) return 0;
  if (!syntax.drives_and_shares || path.size() < 2 || !IsSeparator(path[1], syntax)) return 1;
  // A share: the two separators, the server, its separator, the share name and its separator.
  std::size_t seen = 0;
  std::size_t root = path.size();
  ForEachSeparator(path.substr(2), syntax, [&](std::size_t i) {
    if (++seen == 2 && root == path.size()) root = i + 2 + 1;
  });
  return root;
}

}  // namespace

std::optional<std::string> FolderOfFile(std::string_view path, const PathSyntax& syntax) {
  const std::size_t root = RootLength(path, syntax);
  if (EndsWithSeparator(path, syntax)) {
    // "C:\" or "/" itself is the folder; so is a share named with its closing separator.
    if (path.size() <= root) return std::string(path);
    return std::string(path.substr(0, path.size() - 1));
  }
  const std::size_t slash = LastSeparator(path, syntax);
  if (slash == kNone || slash + 1 <= root) {
    if (root == 0) return std::nullopt;
    // A file right in the root: the root with its separator. A share without a closing
    // separator ("\\server\share") is the share itself.
    if (root == path.size()) return std::string(path);
    return std::string(path.substr(0, root));
  }
  return std::string(path.substr(0, slash));
}

std::string FolderPrefix(std::string_view folder, const PathSyntax& syntax) {
  std::string prefix(folder);
  if (prefix.empty() || EndsWithSeparator(prefix, syntax)) return prefix;
  if (DriveLength(prefix, syntax) == prefix.size()) return prefix;
  prefix += syntax.separators.front();
  return prefix;
}

}  // namespace mireq::platform
