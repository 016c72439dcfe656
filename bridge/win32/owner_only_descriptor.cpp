/*
 * Builds Windows security descriptors for the current user and reads access lists back into plain
 * entries. To build one, the SID in the process token becomes text, OwnerOnlySddl works it into an
 * SDDL string, and Windows converts that; a failure on the way throws std::system_error. Reading
 * uses the same SID text, so callers can compare entries with CurrentUserSid as strings.
 */
#include "owner_only_descriptor.h"

#include <sddl.h>

#include <system_error>

namespace mireq::bridge {
namespace {

[[noreturn]] void ThrowLastError(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

// Empty means the conversion failed, with the reason still in GetLastError for CurrentUserSid to
// throw.
std::string SidText(PSID sid) {
  char* text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return {};
  std::string out(text);
  LocalFree(text);
  return out;
}

std::string CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    ThrowLastError("OpenProcessToken");
  DWORD size = 0;
  // Without a buffer this call fails as expected and only reports the size needed, since SIDs vary
  // in length.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const BOOL ok = GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) ThrowLastError("GetTokenInformation");
  std::string sid = SidText(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
  if (sid.empty()) ThrowLastError("ConvertSidToStringSid");
  return sid;
}

SecurityDescriptor OwnerOnlyDescriptor(OwnerOnlyObject object) {
  const std::string sddl = OwnerOnlySddl(CurrentUserSid(), object);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    ThrowLastError("ConvertStringSecurityDescriptorToSecurityDescriptor");
  }
  return SecurityDescriptor(descriptor);
}

// Windows treats a null list as open to everyone and an empty one as closed to everyone, so null
// comes back as null, not as an empty vector.
std::unique_ptr<std::vector<AccessEntry>> AccessEntries(const ACL* list) {
  if (list == nullptr) return nullptr;
  auto entries = std::make_unique<std::vector<AccessEntry>>();
  for (DWORD i = 0; i < list->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(list), i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    AccessEntry entry;
    // Allowed and denied entries share their layout up to the SID.
    entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_DENIED_ACE_TYPE) {
      // Object and callback entries: take them as letting someone in, to be safe.
      entry.allows = true;
      // SID texts start with "S-", so this matches none of them.
      entry.sid = "?";
    } else {
      entry.sid = SidText(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    }
    entries->push_back(std::move(entry));
  }
  return entries;
}

}  // namespace mireq::bridge
