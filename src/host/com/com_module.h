// The in-process COM server of the module: identities, the object and lock counts that
// DllCanUnloadNow answers from, and the text conversions between automation strings and the
// module's GBK texts.
#pragma once

#include <oaidl.h>
#include <windows.h>

#include <string>
#include <string_view>

namespace mireq::com {

// {71C3725A-FE7C-4EEC-A538-989E9B1620B5}
inline constexpr GUID kLibId = {
    0x71C3725A, 0xFE7C, 0x4EEC, {0xA5, 0x38, 0x98, 0x9E, 0x9B, 0x16, 0x20, 0xB5}};
// {9DBCB113-E573-43F3-8803-ABA3999F4051}
inline constexpr GUID kDispatchIid = {
    0x9DBCB113, 0xE573, 0x43F3, {0x88, 0x03, 0xAB, 0xA3, 0x99, 0x9F, 0x40, 0x51}};
// {F2E0DFA7-D9D1-4340-91D5-F95359C194FB}
inline constexpr GUID kEventsIid = {
    0xF2E0DFA7, 0xD9D1, 0x4340, {0x91, 0xD5, 0xF9, 0x53, 0x59, 0xC1, 0x94, 0xFB}};
// {2107BAAF-3F79-4F87-8746-11F493236D00}
inline constexpr GUID kControlClsid = {
    0x2107BAAF, 0x3F79, 0x4F87, {0x87, 0x46, 0x11, 0xF4, 0x93, 0x23, 0x6D, 0x00}};
// {434BACAD-ECF4-4045-942E-8E1AFE373548}
inline constexpr GUID kPropertyPageClsid = {
    0x434BACAD, 0xECF4, 0x4045, {0x94, 0x2E, 0x8E, 0x1A, 0xFE, 0x37, 0x35, 0x48}};

inline constexpr wchar_t kProgId[] = L"Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1";
inline constexpr WORD kLibraryMajor = 1;
inline constexpr WORD kLibraryMinor = 0;

// The DLL's module handle and full path.
HMODULE ModuleHandle();
std::wstring ModulePath();

// Live objects and server locks; the module may unload when both are zero.
void ObjectCreated();
void ObjectDestroyed();
void LockServer(bool lock);
bool ServerInUse();

// The embedded type library (resource 1), loaded once; nullptr when it cannot be loaded.
// The caller does not release it.
ITypeLib* TypeLibrary();

// Automation strings to and from the module's GBK texts.
std::string GbkFromWide(const wchar_t* text, std::size_t length);
BSTR BstrFromGbk(std::string_view gbk);
std::wstring WideFromGbk(std::string_view gbk);

// The control's about box (dialog resource 1), modal.
void ShowAboutBox(HWND owner);

// Object factories for DllGetClassObject.
HRESULT CreateControl(IUnknown* outer, REFIID iid, void** object);
HRESULT CreatePropertyPage(IUnknown* outer, REFIID iid, void** object);

}  // namespace mireq::com
