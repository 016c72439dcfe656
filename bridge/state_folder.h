// The bridge's own folder: the approval socket, the image folder and the work files of ID card
// reads live here, out of reach of other users.
#pragma once

#include <filesystem>
#include <string>

namespace mireq::bridge {

// $XDG_RUNTIME_DIR/mireq-bridge, else ~/.local/state/mireq-bridge.
std::filesystem::path DefaultStateFolder();

// Makes folder (mode 0700) when missing and checks that it is a real folder (not a link), owned
// by this user and closed to everyone else. Returns an empty text, or why it cannot be used.
std::string PrepareStateFolder(const std::filesystem::path& folder);

}  // namespace mireq::bridge
