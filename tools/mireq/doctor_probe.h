// What the doctor asks the system itself: the pieces that differ between POSIX and Windows
// (posix/doctor_posix.cpp, win32/doctor_win32.cpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "doctor_checks.h"

namespace mireq::cli {

// Where the udev rule 70-mireq.rules is installed; nullopt where udev is no matter (Windows).
std::optional<std::vector<std::string>> InstalledUdevRules();

// Whether the bridge listens on probe.port, and whom it paired and holds waiting, asked
// through its approval channel (in state_folder; empty: the bridge's default folder).
void ProbeBridge(BridgeProbe& probe, const std::string& state_folder);

// The control's registration and the bridge's Run entry; nullopt off Windows.
std::optional<WindowsProbe> ProbeWindows();

// The folder of the module the tool runs on (where mireq.conf is read), or "".
std::string ModuleFolder();

// Writes text to a new file at path, readable by the user alone; an existing file or a link
// there is refused. Returns "" or why it could not.
std::string WriteNewPrivateFile(const std::string& path, const std::string& text);

// The system, for the bundle ("Linux 6.1.0 x86_64").
std::string SystemDescription();

}  // namespace mireq::cli
