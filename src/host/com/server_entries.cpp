// The four entry points of an in-process COM server: the class object of the control, whether
// the module can unload, and self-registration from the table of registration_rows.h.
#include <windows.h>
// clang-format off
#include <olectl.h>
// clang-format on

#include <cstring>
#include <string>
#include <string_view>

#include "host/com/com_module.h"
#include "host/com/registration_rows.h"

namespace mireq::com {
namespace {

// The class objects of the control and its property page. Static: they live as long as the
// module, as the server's rules allow, and hold no server lock of their own.
class Factory final : public IClassFactory {
 public:
  using Create = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);
  explicit constexpr Factory(Create create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    return create_(outer, iid, object);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    com::LockServer(lock != FALSE);
    return S_OK;
  }

 private:
  Create create_;
};

Factory& ControlFactory() {
  static Factory factory(CreateControl);
  return factory;
}

Factory& PropertyPageFactory() {
  static Factory factory(CreatePropertyPage);
  return factory;
}

// --- registration -------------------------------------------------------------------------------

std::wstring Widened(const char* text) {
  return std::wstring(text, text + std::strlen(text));
}

void ReplaceAll(std::wstring& text, std::wstring_view from, const std::wstring& to) {
  for (std::size_t at = text.find(from); at != std::wstring::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A key or value of the table with this module's path, folder and architecture put in.
std::wstring Expanded(const char* text) {
  std::wstring result = Widened(text);
  const std::wstring path = ModulePath();
  ReplaceAll(result, L"[module]", path);
  ReplaceAll(result, L"[folder]", path.substr(0, path.find_last_of(L'\\') + 1));
  ReplaceAll(result, L"[win]", sizeof(void*) == 8 ? L"win64" : L"win32");
  return result;
}

// Every value is written afresh, so registering twice leaves the same entries.
bool WriteRow(const RegistrationRow& row) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, Expanded(row.key).c_str(), 0, nullptr, 0, KEY_WRITE,
                      nullptr, &opened, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG written = ERROR_SUCCESS;
  if (row.value != nullptr) {
    const std::wstring value = Expanded(row.value);
    const std::wstring name = row.name != nullptr ? Widened(row.name) : std::wstring();
    written = RegSetValueExW(opened, row.name != nullptr ? name.c_str() : nullptr, 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(opened);
  return written == ERROR_SUCCESS;
}

bool DeleteTree(const std::wstring& key) {
  const LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    return true;
  }
  return false;
}

}  // namespace
}  // namespace mireq::com

using namespace mireq::com;

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (clsid == kControlClsid) return ControlFactory().QueryInterface(iid, object);
  if (clsid == kPropertyPageClsid) return PropertyPageFactory().QueryInterface(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
  return ServerInUse() ? S_FALSE : S_OK;
}

STDAPI DllRegisterServer() {
  for (const RegistrationRow& row : kRegistrationRows) {
    if (!WriteRow(row)) return SELFREG_E_CLASS;
  }
  return S_OK;
}

STDAPI DllUnregisterServer() {
  for (const char* tree : kRegistrationTrees) {
    if (!DeleteTree(Expanded(tree))) return SELFREG_E_CLASS;
  }
  return S_OK;
}
