// CMireq_GetCardInfoPropPage: the control's one property page, captioned by string 200. It
// shows dialog 200 (a note, no controls) and exchanges no properties.
#include <windows.h>
// clang-format off
#include <ocidl.h>
// clang-format on

#include <string>

#include "host/com/com_module.h"
#include "host/com/com_object.h"

namespace mireq::com {
namespace {

// String and dialog resources are numbered separately by type, so both can use 200 without
// clashing.
constexpr UINT kCaptionString = 200;
constexpr int kPageDialog = 200;

// TRUE for WM_INITDIALOG lets the system give the focus to its default control; FALSE leaves other
// messages to the dialog manager.
INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// The copy comes from the COM task allocator because the caller of GetPageInfo frees the title
// with CoTaskMemFree. Returns null when memory runs out.
wchar_t* TaskMemText(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) {
    // wstring::copy writes no closing zero, so the next line adds it in the extra character
    // allocated above.
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
  }
  return copy;
}

class PropertyPage final : public IPropertyPage {
 public:
  PropertyPage() { ObjectCreated(); }
  ~PropertyPage() {
    // Covers a host that releases the page without deactivating it: the window must not outlive
    // the object.
    Deactivate();
    if (site_ != nullptr) site_->Release();
    ObjectDestroyed();
  }
  PropertyPage(const PropertyPage&) = delete;
  PropertyPage& operator=(const PropertyPage&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
    *object = static_cast<IPropertyPage*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return references_.Release(this); }

  HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* site) override {
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop its last reference. A null site just lets go of the old one.
    if (site != nullptr) site->AddRef();
    if (site_ != nullptr) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Activate(HWND parent, LPCRECT area, BOOL) override {
    // A second activation keeps the existing window as it is; the new parent and area are ignored.
    if (dialog_ != nullptr) return S_OK;
    dialog_ =
        CreateDialogParamW(ModuleHandle(), MAKEINTRESOURCEW(kPageDialog), parent, PageProc, 0);
    if (dialog_ == nullptr) return E_FAIL;
    if (area != nullptr) Move(area);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Deactivate() override {
    if (dialog_ != nullptr) DestroyWindow(dialog_);
    // Cleared so that a repeated call, such as the destructor's, does not destroy the window
    // twice.
    dialog_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* info) override {
    if (info == nullptr) return E_POINTER;
    const wchar_t* caption = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself and
    // returns its length. That text need not end in a zero, so the length must go with it; a
    // missing string gives 0 and an empty title.
    const int n =
        LoadStringW(ModuleHandle(), kCaptionString, reinterpret_cast<LPWSTR>(&caption), 0);
    info->cb = sizeof *info;
    info->pszTitle = TaskMemText(n > 0 ? std::wstring(caption, static_cast<std::size_t>(n)) : L"");
    info->size = PageSize();
    info->pszDocString = nullptr;
    info->pszHelpFile = nullptr;
    info->dwHelpContext = 0;
    return info->pszTitle != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // The page edits nothing: any objects are accepted and none are kept.
  HRESULT STDMETHODCALLTYPE SetObjects(ULONG, IUnknown**) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Show(UINT show) override {
    if (dialog_ != nullptr) ShowWindow(dialog_, show);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Move(LPCRECT area) override {
    if (area == nullptr) return E_POINTER;
    if (dialog_ != nullptr) {
      // MoveWindow wants a width and height, not corners: left 10 and right 260 give a width of
      // 250.
      MoveWindow(dialog_, area->left, area->top, area->right - area->left, area->bottom - area->top,
                 TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsPageDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Apply() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Help(LPCOLESTR) override { return E_NOTIMPL; }
  // S_FALSE tells the frame that the key was not used here, so it can handle it itself.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG*) override { return S_FALSE; }

 private:
  // The dialog's size in pixels, from its template in dialog units.
  static SIZE PageSize() {
    // Used as the size, 250 by 62, when the probe window cannot be created.
    RECT area = {0, 0, 250, 62};
    // A throwaway dialog without a parent is measured, because the host may ask for the size
    // before it activates the page.
    HWND probe =
        CreateDialogParamW(ModuleHandle(), MAKEINTRESOURCEW(kPageDialog), nullptr, PageProc, 0);
    if (probe != nullptr) {
      GetWindowRect(probe, &area);
      DestroyWindow(probe);
    }
    return {area.right - area.left, area.bottom - area.top};
  }

  References references_;
  IPropertyPageSite* site_ = nullptr;
  HWND dialog_ = nullptr;
};

}  // namespace

HRESULT CreatePropertyPage(IUnknown* outer, REFIID iid, void** object) {
  return CreateObject<PropertyPage>(outer, iid, object);
}

}  // namespace mireq::com
