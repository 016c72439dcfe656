#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <system_error>

#include "owner_only_descriptor.h"
#include "state_folder.h"

namespace mireq::bridge {
namespace {

std::string Problem(const std::filesystem::path& folder, DWORD error) {
  return folder.string() + ": " + std::system_category().message(static_cast<int>(error));
}

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

}  // namespace

std::filesystem::path DefaultStateFolder() {
  PWSTR local = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    folder = std::filesystem::path(local) / "mireq-bridge";
  } else if (const wchar_t* variable = _wgetenv(L"LOCALAPPDATA"); variable != nullptr) {
    folder = std::filesystem::path(variable) / "mireq-bridge";
  } else {
    folder = "mireq-bridge";
  }
  CoTaskMemFree(local);
  return folder;
}

std::string PrepareStateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  std::string user;
  SecurityDescriptor descriptor;
  try {
    user = CurrentUserSid();
    descriptor = OwnerOnlyDescriptor(OwnerOnlyObject::kFolder);
  } catch (const std::system_error& e) {
    return folder.string() + ": " + e.what();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};
  if (!CreateDirectoryW(folder.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return Problem(folder, GetLastError());
  }
  // The folder itself, not what a link or junction there points to.
  std::unique_ptr<void, HandleCloser> handle(
      CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    handle.release();
    return Problem(folder, GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return Problem(folder, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return folder.string() + " is not a folder";
  }
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR found = nullptr;
  const DWORD error = GetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &list, nullptr, &found);
  if (error != ERROR_SUCCESS) return Problem(folder, error);
  SecurityDescriptor found_owner(found);
  if (SidText(owner) != user) return folder.string() + " belongs to another user";
  if (!OnlyUserAllowed(AccessEntries(list).get(), user)) {
    return folder.string() + " is open to other users (its access list must name only you)";
  }
  return {};
}

}  // namespace mireq::bridge
