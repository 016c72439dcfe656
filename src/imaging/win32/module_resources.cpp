/*
 * Finds a resource in the module that holds this code and returns a view of it without copying.
 * The bytes belong to the loaded module, so the span is valid only while that module stays loaded.
 */
#include "imaging/win32/module_resources.h"

namespace mireq::imaging {
namespace {

HMODULE OwnModule() {
  HMODULE self = nullptr;
  // Looking up by an address inside the module finds the DLL itself, where a null name would give
  // the host program.
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&OwnModule), &self);
  return self;
}

}  // namespace

std::span<const std::uint8_t> ModuleResource(int id, LPCSTR type) {
  HMODULE module = OwnModule();
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr || size == 0) return {};
  return {static_cast<const std::uint8_t*>(data), size};
}

}  // namespace mireq::imaging
