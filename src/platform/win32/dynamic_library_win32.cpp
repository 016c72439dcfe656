#include <windows.h>

#include "platform/dynamic_library.h"
#include "platform/os_error.h"

namespace mireq::platform {

namespace {

// The folder of a file path, ending with its separator; empty when there is none.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Systems without the LOAD_LIBRARY_SEARCH_* flags (Windows 7 without KB2533623 refuses them
// with ERROR_INVALID_PARAMETER): the same folders, each named in full.
HMODULE LoadWithoutSearchFlags(const std::string& path, bool has_folder) {
  if (has_folder) return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  char folder[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const std::string beside_program = FolderOf(std::string(folder, length)) + path;
    if (HMODULE loaded =
            LoadLibraryExA(beside_program.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      return loaded;
    }
  }
  const UINT system_length = GetSystemDirectoryA(folder, MAX_PATH);
  if (system_length == 0 || system_length >= MAX_PATH) return nullptr;
  const std::string in_system = std::string(folder, system_length) + "\\" + path;
  return LoadLibraryExA(in_system.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string& Reason() {
  thread_local std::string reason;
  return reason;
}

void KeepReason(std::string_view what) {
  Reason() = std::string(what) + ": " + LastOsError("load", what).text;
}

}  // namespace

LibraryHandle LoadLibraryFile(const std::string& path) {
  if (path.empty()) return nullptr;
  const bool has_folder = path.find_first_of("\\/") != std::string::npos;
  // A path with a folder is loaded as it stands (its own folder first for what it needs). A
  // bare name is looked up in the application's folder, the system folder and folders added
  // on purpose, never in the current folder: a DLL planted there must not load.
  const DWORD search = has_folder
                           ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                           : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  HMODULE loaded = LoadLibraryExA(path.c_str(), nullptr, search);
  if (loaded == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    loaded = LoadWithoutSearchFlags(path, has_folder);
  }
  if (loaded == nullptr) KeepReason(path);
  return loaded;
}

void* FindLibraryEntry(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  void* entry = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
  if (entry == nullptr) KeepReason(name);
  return entry;
}

std::string LibraryError() {
  return Reason();
}

void UnloadLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

std::string OwnModuleFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&OwnModuleFolder), &self)) {
    return {};
  }
  char file[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(self, file, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return FolderOf(std::string(file, length));
}

std::string LibraryFileName(std::string_view base_name) {
  std::string name(base_name);
  name += ".dll";
  return name;
}

}  // namespace mireq::platform
