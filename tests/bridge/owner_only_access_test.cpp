// The access lists of the bridge's folder and approval pipe on Windows, as text and as the
// entries read back: the user alone is let in, and an existing folder that lets in anyone else
// is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owner_only_access.h"

namespace mireq::bridge {
namespace {

constexpr char kUser[] = "S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(OwnerOnlyAccess, TheUserOwnsAndAloneIsLetInNothingInherited) {
  // O: owner; D:P a protected list (nothing from the parent folder); one allow entry, full
  // control, for the user, handed down to the folder's contents.
  EXPECT_EQ(OwnerOnlySddl(kUser, OwnerOnlyObject::kFolder),
            std::string("O:") + kUser + "D:P(A;OICI;FA;;;" + kUser + ")");
  EXPECT_EQ(OwnerOnlySddl(kUser, OwnerOnlyObject::kPipe),
            std::string("O:") + kUser + "D:P(A;;FA;;;" + kUser + ")");
}

TEST(OwnerOnlyAccess, AnExistingFolderMayNameOnlyTheUserAndTheSystemsOwnAccounts) {
  const std::string other = "S-1-5-21-1004336348-1177238915-682003330-1002";
  struct Case {
    const char* what;
    std::vector<AccessEntry> entries;
    bool accepted;
  };
  const Case cases[] = {
      {"the user alone", {{true, kUser}}, true},
      {"nobody at all", {}, true},
      {"as %LOCALAPPDATA% hands down: system, administrators, user",
       {{true, "S-1-5-18"}, {true, "S-1-5-32-544"}, {true, kUser}},
       true},
      {"creator owner", {{true, "S-1-3-0"}, {true, kUser}}, true},
      {"everyone", {{true, kUser}, {true, "S-1-1-0"}}, false},
      {"authenticated users", {{true, kUser}, {true, "S-1-5-11"}}, false},
      {"the users group", {{true, "S-1-5-32-545"}, {true, kUser}}, false},
      {"another user", {{true, kUser}, {true, other}}, false},
      {"another user denied", {{false, other}, {true, kUser}}, true},
      {"an entry of a kind not read", {{true, kUser}, {true, "?"}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OnlyUserAllowed(&c.entries, kUser), c.accepted) << c.what;
  }
  // No list at all lets everyone in.
  EXPECT_FALSE(OnlyUserAllowed(nullptr, kUser));
}

}  // namespace
}  // namespace mireq::bridge
