// What the Windows test programs need to use the control as a COM client: its class and
// event interface, an owning interface pointer, and late-bound calls through IDispatch.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <vector>

namespace wine_com {

// {2107BAAF-3F79-4F87-8746-11F493236D00}, {434BACAD-ECF4-4045-942E-8E1AFE373548},
// {F2E0DFA7-D9D1-4340-91D5-F95359C194FB}
inline constexpr CLSID kControlClsid = {
    0x2107BAAF, 0x3F79, 0x4F87, {0x87, 0x46, 0x11, 0xF4, 0x93, 0x23, 0x6D, 0x00}};
inline constexpr CLSID kPropertyPageClsid = {
    0x434BACAD, 0xECF4, 0x4045, {0x94, 0x2E, 0x8E, 0x1A, 0xFE, 0x37, 0x35, 0x48}};
inline constexpr IID kEventsIid = {
    0xF2E0DFA7, 0xD9D1, 0x4340, {0x91, 0xD5, 0xF9, 0x53, 0x59, 0xC1, 0x94, 0xFB}};

// Holds one reference, given back when it goes or is reset.
template <typename T>
struct ComPtr {
  T* p = nullptr;
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() { Reset(); }
  void Reset() {
    if (p != nullptr) p->Release();
    p = nullptr;
  }
  T** out() { return &p; }
  void** out_void() { return reinterpret_cast<void**>(&p); }
  T* operator->() const { return p; }
};

inline HRESULT NameToId(IDispatch* d, const wchar_t* name, DISPID& id) {
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  return d->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
}

inline HRESULT Get(IDispatch* d, DISPID id, VARIANT& result) {
  DISPPARAMS none{};
  VariantInit(&result);
  return d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
}

inline HRESULT PutText(IDispatch* d, DISPID id, const wchar_t* text) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(text);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  const HRESULT hr =
      d->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  VariantClear(&value);
  return hr;
}

// Calls a method with arguments given first to last; the arguments are cleared after.
inline HRESULT Call(IDispatch* d, DISPID id, std::vector<VARIANT> args, VARIANT& result) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  VariantInit(&result);
  const HRESULT hr =
      d->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

// A method without arguments, by name.
inline HRESULT CallByName(IDispatch* d, const wchar_t* name, VARIANT& result) {
  DISPID id = 0;
  const HRESULT hr = NameToId(d, name, id);
  if (FAILED(hr)) return hr;
  return Call(d, id, {}, result);
}

inline VARIANT I4(LONG v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I4;
  out.lVal = v;
  return out;
}

inline VARIANT Text(const wchar_t* v) {
  VARIANT out;
  VariantInit(&out);
  out.vt = VT_BSTR;
  out.bstrVal = SysAllocString(v);
  return out;
}

}  // namespace wine_com
