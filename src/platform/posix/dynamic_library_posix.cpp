#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dynamic_library.h"

namespace mireq::platform {

namespace {

std::string& Reason() {
  thread_local std::string reason;
  return reason;
}

void KeepReason() {
  const char* reason = dlerror();
  Reason() = reason != nullptr ? reason : "unknown error";
}

}  // namespace

LibraryHandle LoadLibraryFile(const std::string& path) {
  if (path.empty()) return nullptr;
  LibraryHandle library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) KeepReason();
  return library;
}

void* FindLibraryEntry(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  void* entry = dlsym(library, name);
  if (entry == nullptr) KeepReason();
  return entry;
}

std::string LibraryError() {
  return Reason();
}

void UnloadLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

namespace {

// The absolute name of the mapped file that holds address, from the process's own map.
std::string MappedFileOf(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // "start-end perms offset dev inode   /path"
    char* rest = nullptr;
    const std::uintptr_t start = std::strtoull(line.c_str(), &rest, 16);
    if (rest == nullptr || *rest != '-') continue;
    const std::uintptr_t end = std::strtoull(rest + 1, nullptr, 16);
    if (address < start || address >= end) continue;
    const std::size_t slash = line.find('/');
    return slash == std::string::npos ? std::string() : line.substr(slash);
  }
  return {};
}

}  // namespace

std::string OwnModuleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  std::string file = info.dli_fname;
  // A program holding this code is named as it was started ("./prog", or "prog" through PATH),
  // which no longer finds it once the current folder changes: the system's map names it fully.
  if (file.empty() || file.front() != '/') {
    const std::string mapped = MappedFileOf(reinterpret_cast<std::uintptr_t>(&OwnModuleFolder));
    if (!mapped.empty()) file = mapped;
  }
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
