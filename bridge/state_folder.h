// The bridge's own folder: the approval socket, the image folder and the work files of ID card
// reads live here, out of reach of other users.
#pragma once

#include <filesystem>
#include <string>

namespace mireq::bridge {

// POSIX: $XDG_RUNTIME_DIR/mireq-bridge, else ~/.local/state/mireq-bridge.
// Windows: %LOCALAPPDATA%\mireq-bridge.
std::filesystem::path DefaultStateFolder();

// Makes folder when missing (POSIX: mode 0700; Windows: an access list for this user alone) and
// checks that it is a real folder (not a link), owned by this user and closed to everyone else
// (on Windows the local system and the administrators, who pass every access list anyway, may
// be named too). Returns an empty text, or why it cannot be used.
std::string PrepareStateFolder(const std::filesystem::path& folder);

}  // namespace mireq::bridge
