#include <dlfcn.h>

#include "platform/dynamic_library.h"

namespace mireq::platform {

LibraryHandle LoadLibraryFile(const std::string& path) {
  if (path.empty()) return nullptr;
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibraryEntry(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void UnloadLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

std::string OwnModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::string file = info.dli_fname;
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return file.substr(0, slash + 1);
}

std::string LibraryFileName(std::string_view base_name) {
  std::string name = "lib";
  name += base_name;
  name += ".so";
  return name;
}

}  // namespace mireq::platform
