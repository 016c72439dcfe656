// The pieces of a path that the module takes apart itself: the folder of a file name and the
// prefix for files in a folder. Pure text work, so that the Windows rules are tested on every
// platform; each platform's files_*.cpp says which rules its own paths follow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mireq::platform {

struct PathSyntax {
  // Every character that separates folders; the first is the one the module adds itself.
  std::string_view separators;
  // "C:" in front of a path names a drive, and a path that starts with two separators names a
  // server and its share ("\\server\share").
  bool drives_and_shares = false;
  // Paths in a double-byte code page: a lead byte and the byte after it are one character,
  // so a trail byte that happens to equal "\" (GBK allows it) never separates anything.
  bool (*is_lead_byte)(unsigned char) = nullptr;
};

inline constexpr PathSyntax kPosixPathSyntax{"/"};

// Windows paths: "\" and "/" both separate, with drives and shares; is_lead_byte for the
// system's code page (none for a single-byte one).
constexpr PathSyntax WindowsPathSyntax(bool (*is_lead_byte)(unsigned char)) {
  return PathSyntax{"\\/", true, is_lead_byte};
}

// The rules of this platform's own paths (defined beside its file code).
const PathSyntax& NativePathSyntax();

// The folder a file name lies in: all but a trailing separator; else the part before the last
// separator, with the separator kept where it is the root ("/", "C:\", "\"); else the drive of
// a drive-relative name ("C:head.jpg" gives "C:"). Nothing for a bare name ("head.jpg"), which
// has no folder of its own.
std::optional<std::string> FolderOfFile(std::string_view path, const PathSyntax& syntax);

// The folder followed by one separator, ready for a file name; unchanged when it already ends
// with a separator or is a bare drive ("C:"), empty for an empty folder (the current one).
std::string FolderPrefix(std::string_view folder, const PathSyntax& syntax);

}  // namespace mireq::platform
