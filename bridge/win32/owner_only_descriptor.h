// The Windows side of owner_only_access.h: the current user's SID and the security descriptor
// built from the SDDL there.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "owner_only_access.h"

namespace mireq::bridge {

// The SID of the user this process runs as, as text (S-1-5-...). Throws std::system_error.
std::string CurrentUserSid();

struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreeDeleter>;

// The descriptor that lets the current user alone in. Throws std::system_error.
SecurityDescriptor OwnerOnlyDescriptor(OwnerOnlyObject object);

// The entries of an access list as plain entries (null for a null list: everyone allowed).
std::unique_ptr<std::vector<AccessEntry>> AccessEntries(const ACL* list);

// The SID as text; empty when it cannot be converted.
std::string SidText(PSID sid);

}  // namespace mireq::bridge
