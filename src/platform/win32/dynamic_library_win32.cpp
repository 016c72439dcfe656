#include <windows.h>

#include "platform/dynamic_library.h"

namespace mireq::platform {

LibraryHandle LoadLibraryFile(const std::string& path) {
  if (path.empty()) return nullptr;
  // A path with a folder is loaded as it stands (its own folder first for what it needs).
  if (path.find_first_of("\\/") != std::string::npos) {
    return LoadLibraryExA(path.c_str(), nullptr,
                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  }
  // A bare name is looked up in the application's folder, the system folder and folders
  // added on purpose, never in the current folder: a DLL planted there must not load.
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

void* FindLibraryEntry(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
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
  std::string path(file, length);
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

std::string LibraryFileName(std::string_view base_name) {
  std::string name(base_name);
  name += ".dll";
  return name;
}

}  // namespace mireq::platform
