/*
 * Holds what the server's objects share: the module handle, the object and lock counts, and the
 * type library. ModuleHandle leads to the rest, since the path, the type library and the about box
 * are all found through it. Texts cross between UTF-16 and code page 936 here, and a failed
 * conversion gives an empty text.
 */
#include "host/com/com_module.h"

#include <atomic>

namespace mireq::com {
namespace {

std::atomic<long> objects{0};
std::atomic<long> locks{0};

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM w, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(w));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

HMODULE ModuleHandle() {
  static const HMODULE module = [] {
    HMODULE self = nullptr;
    // Looks the module up by an address inside it, which finds this DLL and not the process's
    // program; the reference count is left alone, so no FreeLibrary is owed.
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ModuleHandle), &self);
    return self;
  }();
  return module;
}

std::wstring ModulePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(ModuleHandle(), path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut, so the buffer doubles, from 260 to
    // 520 characters and on.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

void ObjectCreated() {
  ++objects;
}
void ObjectDestroyed() {
  --objects;
}
void LockServer(bool lock) {
  if (lock) {
    ++locks;
  } else {
    --locks;
  }
}
bool ServerInUse() {
  return objects > 0 || locks > 0;
}

ITypeLib* TypeLibrary() {
  // Initialized once, failure included: after a failed load each later call returns nullptr
  // without trying again.
  static ITypeLib* const library = [] {
    ITypeLib* loaded = nullptr;
    if (FAILED(LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &loaded)))
      return (ITypeLib*)nullptr;
    return loaded;
  }();
  return library;
}

std::string GbkFromWide(const wchar_t* text, std::size_t length) {
  if (text == nullptr || length == 0) return {};
  const int wide = static_cast<int>(length);
  const int n = WideCharToMultiByte(936, 0, text, wide, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(936, 0, text, wide, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WideFromGbk(std::string_view gbk) {
  if (gbk.empty()) return {};
  const int bytes = static_cast<int>(gbk.size());
  const int n = MultiByteToWideChar(936, 0, gbk.data(), bytes, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(936, 0, gbk.data(), bytes, out.data(), n);
  return out;
}

BSTR BstrFromGbk(std::string_view gbk) {
  const std::wstring wide = WideFromGbk(gbk);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

void ShowAboutBox(HWND owner) {
  DialogBoxParamW(ModuleHandle(), MAKEINTRESOURCEW(1), owner, AboutProc, 0);
}

}  // namespace mireq::com
