#include "owner_only_access.h"

#include <algorithm>
#include <array>

namespace mireq::bridge {
namespace {

// Accounts that pass every access list on the machine anyway: granting them nothing keeps
// nothing from them. CREATOR OWNER stands for the owner, who must be the user.
constexpr std::array<std::string_view, 3> kSystemAccounts = {"S-1-5-18", "S-1-5-32-544", "S-1-3-0"};

}  // namespace

std::string OwnerOnlySddl(std::string_view user_sid, OwnerOnlyObject object) {
  // OICI: files and folders made inside inherit the entry; FA: full control.
  const std::string_view flags = object == OwnerOnlyObject::kFolder ? "OICI" : "";
  std::string sddl = "O:";
  sddl += user_sid;
  sddl += "D:P(A;";
  sddl += flags;
  sddl += ";FA;;;";
  sddl += user_sid;
  sddl += ")";
  return sddl;
}

bool OnlyUserAllowed(const std::vector<AccessEntry>* entries, std::string_view user_sid) {
  if (entries == nullptr) return false;
  return std::all_of(entries->begin(), entries->end(), [&](const AccessEntry& entry) {
    return !entry.allows || entry.sid == user_sid ||
           std::find(kSystemAccounts.begin(), kSystemAccounts.end(), entry.sid) !=
               kSystemAccounts.end();
  });
}

}  // namespace mireq::bridge
