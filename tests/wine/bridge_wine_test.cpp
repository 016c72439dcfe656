// The Windows pieces of mireq-bridge under Wine: the security descriptor of the approval pipe
// and of the state folder as the system reads them back, the pipe refusing a second bridge and
// carrying commands, the state folder's checks. Wine does not enforce the access lists of pipes,
// so another user's refusal rests on the descriptor checked here and the SDDL checked on Linux.
//   bridge_wine_test.exe [FILTER]
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "approve_channel.h"
#include "owner_only_descriptor.h"
#include "pairing.h"
#include "state_folder.h"
#include "wine_check.h"

namespace {

using namespace mireq::bridge;
namespace fs = std::filesystem;

// What a descriptor says: its owner, whether its list is protected from inheritance, and the
// list's entries with their access masks.
struct Described {
  std::string owner;
  bool protected_list = false;
  int entries = 0;
  bool allows = false;
  std::string sid;
  DWORD mask = 0;
};

Described Describe(PSECURITY_DESCRIPTOR descriptor) {
  Described out;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner)
    out.owner = SidText(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  out.protected_list = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE;
  PACL list = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || !list) {
    out.entries = -1;  // no list: everyone is let in
    return out;
  }
  out.entries = list->AceCount;
  void* ace = nullptr;
  if (list->AceCount > 0 && GetAce(list, 0, &ace)) {
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    out.allows = allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE;
    out.sid = SidText(const_cast<DWORD*>(&allowed->SidStart));
    out.mask = allowed->Mask;
  }
  return out;
}

void PipeDescriptorLetsInTheUserAlone() {
  const std::string user = CurrentUserSid();
  CHECK(user.rfind("S-1-5-", 0) == 0);
  const SecurityDescriptor descriptor = OwnerOnlyDescriptor(OwnerOnlyObject::kPipe);
  CHECK(IsValidSecurityDescriptor(descriptor.get()));
  const Described d = Describe(descriptor.get());
  CHECK_EQ(d.owner, user);
  CHECK(d.protected_list);
  CHECK_EQ(d.entries, 1);
  CHECK(d.allows);
  CHECK_EQ(d.sid, user);
  CHECK_EQ(static_cast<long long>(d.mask), static_cast<long long>(FILE_ALL_ACCESS));
}

void TheBridgesPipeCarriesTheDescriptorAndRefusesASecondBridge() {
  const fs::path name = ApproveChannelPath({}, 47001);
  CHECK(name.wstring().rfind(L"\\\\.\\pipe\\mireq-bridge-", 0) == 0);
  CHECK(name.wstring().ends_with(L"-47001"));
  Pairing pairing;
  ApproveChannel channel(name, pairing);
  // The list of the live pipe, as another program opening it reads it.
  HANDLE pipe = CreateFileW(name.c_str(), READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  CHECK(pipe != INVALID_HANDLE_VALUE);
  PSECURITY_DESCRIPTOR found = nullptr;
  CHECK_EQ(static_cast<long long>(GetSecurityInfo(pipe, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION,
                                                  nullptr, nullptr, nullptr, nullptr, &found)),
           0LL);
  if (found != nullptr) {
    const Described d = Describe(found);
    CHECK(d.protected_list);
    CHECK_EQ(d.entries, 1);
    CHECK_EQ(d.sid, CurrentUserSid());
    LocalFree(found);
  }
  CloseHandle(pipe);

  std::string token;
  const WaitingRequest request =
      pairing.Request("https://a.example", [&](PairOutcome, const std::string& t) { token = t; });
  CHECK_EQ(SendCommand(name, "list"), "waiting https://a.example code " + request.code + "\nok");
  CHECK_EQ(SendCommand(name, "approve https://a.example " + request.code), "ok " + request.code);
  CHECK(pairing.TokenValid("https://a.example", token));
  CHECK_EQ(SendCommand(name, "revoke https://a.example"), std::string("ok"));
  CHECK_EQ(SendCommand(name, "forget"), std::string("error: bad request"));
  // The name is taken: a second bridge on the same port does not start.
  bool refused = false;
  try {
    ApproveChannel second(name, pairing);
  } catch (const std::system_error&) {
    refused = true;
  }
  CHECK(refused);
  CHECK_EQ(SendCommand(ApproveChannelPath({}, 47002), "list").substr(0, 6), std::string("error:"));
}

void StateFolderIsMadeForTheUserAndMustBeAFolder() {
  CHECK_EQ(DefaultStateFolder().filename().string(), std::string("mireq-bridge"));
  const fs::path top = fs::temp_directory_path() / "mireq-bridge-wine-test";
  std::error_code ec;
  fs::remove_all(top, ec);
  const fs::path folder = top / "levels" / "state";
  CHECK_EQ(PrepareStateFolder(folder), std::string());
  CHECK(fs::is_directory(folder));
  // A second start finds it as the first left it.
  CHECK_EQ(PrepareStateFolder(folder), std::string());
  const fs::path file = top / "file";
  std::ofstream(file) << "x";
  const std::string problem = PrepareStateFolder(file);
  CHECK(problem.find("is not a folder") != std::string::npos);
  fs::remove_all(top, ec);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<wine_check::Case> cases = {
      {"PipeDescriptorLetsInTheUserAlone", PipeDescriptorLetsInTheUserAlone},
      {"TheBridgesPipeCarriesTheDescriptorAndRefusesASecondBridge",
       TheBridgesPipeCarriesTheDescriptorAndRefusesASecondBridge},
      {"StateFolderIsMadeForTheUserAndMustBeAFolder", StateFolderIsMadeForTheUserAndMustBeAFolder},
  };
  return wine_check::RunAll(cases, argc > 1 ? argv[1] : nullptr);
}
