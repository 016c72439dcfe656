// The four entry points of an in-process COM server: the class object of the control, whether
// the module can unload, and self-registration.
#include <windows.h>
// clang-format off
#include <comcat.h>
#include <olectl.h>
// clang-format on

#include <algorithm>
#include <cwchar>
#include <string>

#include "host/com/com_module.h"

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

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

bool SetValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY opened = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LONG written =
      RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(opened);
  return written == ERROR_SUCCESS;
}

std::wstring StringResource(UINT id) {
  const wchar_t* text = nullptr;
  const int n = LoadStringW(ModuleHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

// The control and its property page under HKEY_CLASSES_ROOT, as a control's registration lays
// them out; every value is written afresh, so registering twice leaves the same entries.
bool RegisterClasses() {
  const std::wstring path = ModulePath();
  const std::wstring control = L"CLSID\\" + GuidText(kControlClsid);
  const std::wstring control_name = StringResource(1);
  const std::wstring version =
      std::to_wstring(kLibraryMajor) + L"." + std::to_wstring(kLibraryMinor);
  bool ok =
      SetValue(HKEY_CLASSES_ROOT, control, nullptr, control_name) &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\InprocServer32", nullptr, path) &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\InprocServer32", L"ThreadingModel", L"Apartment") &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\ProgID", nullptr, kProgId) &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\Control", nullptr, L"") &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\ToolboxBitmap32", nullptr, path + L", 1") &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\MiscStatus", nullptr, L"0") &&
      // recompose on resize, can't link inside, inside-out, activate when visible, set
      // client site first
      SetValue(HKEY_CLASSES_ROOT, control + L"\\MiscStatus\\1", nullptr, L"131473") &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\TypeLib", nullptr, GuidText(kLibId)) &&
      SetValue(HKEY_CLASSES_ROOT, control + L"\\Version", nullptr, version) &&
      SetValue(HKEY_CLASSES_ROOT, kProgId, nullptr, control_name) &&
      SetValue(HKEY_CLASSES_ROOT, std::wstring(kProgId) + L"\\CLSID", nullptr,
               GuidText(kControlClsid));
  const std::wstring page = L"CLSID\\" + GuidText(kPropertyPageClsid);
  ok = ok && SetValue(HKEY_CLASSES_ROOT, page, nullptr, StringResource(2)) &&
       SetValue(HKEY_CLASSES_ROOT, page + L"\\InprocServer32", nullptr, path) &&
       SetValue(HKEY_CLASSES_ROOT, page + L"\\InprocServer32", L"ThreadingModel", L"Apartment");
  return ok;
}

bool DeleteTree(const std::wstring& key) {
  const LONG r = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
  if (r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
    return true;
  }
  return false;
}

bool UnregisterClasses() {
  return DeleteTree(L"CLSID\\" + GuidText(kControlClsid)) && DeleteTree(kProgId) &&
         DeleteTree(L"CLSID\\" + GuidText(kPropertyPageClsid));
}

// {7DD95801-9882-11CF-9FA9-00AA006C42C4}, {7DD95802-...}
constexpr GUID kSafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
constexpr GUID kSafeForInitialising = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

// The category manager, made afresh for each step and released after it.
template <typename Step>
HRESULT WithCategoryManager(Step step) {
  ICatRegister* manager = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICatRegister, reinterpret_cast<void**>(&manager));
  if (FAILED(hr)) return hr;
  hr = step(*manager);
  manager->Release();
  return hr;
}

HRESULT RegisterCategory(const GUID& category, const wchar_t* description) {
  return WithCategoryManager([&](ICatRegister& manager) {
    CATEGORYINFO info{};
    info.catid = category;
    info.lcid = 0x0409;
    // The description field holds 128 characters: at most 127 of the text, then a zero.
    const std::size_t length = std::min<std::size_t>(std::wcslen(description), 127);
    std::wmemcpy(info.szDescription, description, length);
    info.szDescription[length] = L'\0';
    return manager.RegisterCategories(1, &info);
  });
}

HRESULT MarkImplemented(const GUID& category) {
  return WithCategoryManager([&](ICatRegister& manager) {
    CATID id = category;
    return manager.RegisterClassImplCategories(kControlClsid, 1, &id);
  });
}

HRESULT UnmarkImplemented(const GUID& category) {
  return WithCategoryManager([&](ICatRegister& manager) {
    CATID id = category;
    return manager.UnRegisterClassImplCategories(kControlClsid, 1, &id);
  });
}

constexpr SYSKIND kSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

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
  std::wstring path = ModulePath();
  if (TypeLibrary() == nullptr || FAILED(RegisterTypeLib(TypeLibrary(), path.data(), nullptr))) {
    return SELFREG_E_TYPELIB;
  }
  if (!RegisterClasses()) return SELFREG_E_CLASS;
  if (FAILED(RegisterCategory(kSafeForScripting, L"Controls that are safely scriptable")) ||
      FAILED(RegisterCategory(kSafeForInitialising,
                              L"Controls safely initializable from persistent data")) ||
      FAILED(MarkImplemented(kSafeForScripting)) || FAILED(MarkImplemented(kSafeForInitialising))) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

// The categories themselves stay: other controls may name them.
STDAPI DllUnregisterServer() {
  HRESULT hr = UnmarkImplemented(kSafeForInitialising);
  if (FAILED(hr)) return hr;
  hr = UnmarkImplemented(kSafeForScripting);
  if (FAILED(hr)) return hr;
  if (FAILED(UnRegisterTypeLib(kLibId, kLibraryMajor, kLibraryMinor, 0, kSysKind))) {
    return SELFREG_E_TYPELIB;
  }
  if (!UnregisterClasses()) return SELFREG_E_CLASS;
  return S_OK;
}
