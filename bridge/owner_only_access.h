// Access lists that let in one user alone, for the bridge's folder and its approval pipe on
// Windows. Kept as text (SDDL) and plain entries here, free of Windows types, so that what the
// bridge builds and what it accepts are checked on every build machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mireq::bridge {

enum class OwnerOnlyObject {
  kFolder,  // full control, handed down to every file and folder made inside
  kPipe,    // full control of the pipe
};

// The descriptor, in SDDL, that gives the user with this SID (S-1-5-...) full control and no
// one else any access: the user owns it, and the list is protected, so nothing the parent
// folder allows is inherited.
std::string OwnerOnlySddl(std::string_view user_sid, OwnerOnlyObject object);

// One entry of an access list as read back from the system.
struct AccessEntry {
  bool allows = false;  // an access-allowed entry; deny entries only take access away
  std::string sid;      // S-1-...
};

// True when the only accounts an existing folder's list allows in are the user's own and those
// that can read every file anyway (LocalSystem, the Administrators group, the owner itself);
// a missing list (no DACL) lets everyone in and is refused.
bool OnlyUserAllowed(const std::vector<AccessEntry>* entries, std::string_view user_sid);

}  // namespace mireq::bridge
