// The automation control as a COM object: IDispatch over the control core's dispatch table,
// class information and the type information from the embedded type library, persistence of
// the version only, property pages, drawing, the control's container hooks, and its site lock.
#include <windows.h>
// clang-format off
#include <ocidl.h>
#include <olectl.h>
// clang-format on

#include <memory>
#include <vector>

#include "host/com/com_module.h"
#include "host/com/com_object.h"
#include "host/com/page_site.h"
#include "host/control/control.h"
#include "host/control/dispatch_table.h"
#include "host/control/site_lock.h"

namespace mireq::com {
namespace {

using control::DispatchStatus;
using control::Variant;
using control::VarType;

// What the control saves and loads: its version 1.0, as MAKELONG(minor, major).
constexpr DWORD kSavedVersion = MAKELONG(kLibraryMinor, kLibraryMajor);

// One argument of an automation call as the dispatch table takes it. Numbers of any automation
// type arrive as 32-bit integers (the table narrows and range-checks them); texts as GBK.
HRESULT ToVariant(const VARIANT& in, Variant& out) {
  // The copy follows a by-reference argument to the value it points at and owns its own string, so
  // the caller's argument is untouched by the conversion below and VariantClear can free the copy
  // at the end.
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = VariantCopyInd(&value, const_cast<VARIANT*>(&in));
  if (FAILED(hr)) return hr;
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      out = Variant();
      break;
    case VT_BSTR:
      // SysStringLen gives 0 for a null BSTR, which therefore becomes an empty text, and it counts
      // embedded zeros, where a scan for the terminator would stop.
      out = Variant::Text(GbkFromWide(value.bstrVal, SysStringLen(value.bstrVal)));
      break;
    default:
      // A number that does not fit fails here, before the table sees it: a VT_UI4 of 4294967295
      // gives DISP_E_OVERFLOW, while VARIANT_TRUE becomes -1. On failure out keeps what it held.
      hr = VariantChangeType(&value, &value, 0, VT_I4);
      if (SUCCEEDED(hr)) out = Variant::I4(value.lVal);
      break;
  }
  VariantClear(&value);
  return hr;
}

// Writes over out without freeing what it held, so out must be fresh or already cleared. A text
// becomes a new BSTR that the receiver of the VARIANT frees.
void FromVariant(const Variant& in, VARIANT& out) {
  VariantInit(&out);
  switch (in.type()) {
    case VarType::kEmpty:
      break;
    case VarType::kI1:
      out.vt = VT_I1;
      out.cVal = static_cast<CHAR>(in.integer());
      break;
    case VarType::kUI1:
      out.vt = VT_UI1;
      out.bVal = static_cast<BYTE>(in.integer());
      break;
    case VarType::kI2:
      out.vt = VT_I2;
      out.iVal = static_cast<SHORT>(in.integer());
      break;
    case VarType::kI4:
      out.vt = VT_I4;
      out.lVal = in.integer();
      break;
    case VarType::kText:
      out.vt = VT_BSTR;
      out.bstrVal = BstrFromGbk(in.text());
      break;
  }
}

HRESULT StatusToHresult(DispatchStatus status) {
  switch (status) {
    case DispatchStatus::kOk:
      return S_OK;
    case DispatchStatus::kMemberNotFound:
      return DISP_E_MEMBERNOTFOUND;
    case DispatchStatus::kBadParamCount:
      return DISP_E_BADPARAMCOUNT;
    case DispatchStatus::kTypeMismatch:
      return DISP_E_TYPEMISMATCH;
    case DispatchStatus::kOverflow:
      return DISP_E_OVERFLOW;
  }
  return E_FAIL;
}

class Control final : public IDispatch,
                      public IProvideClassInfo,
                      public IPersistStreamInit,
                      public IPersistPropertyBag,
                      public ISpecifyPropertyPages,
                      public IViewObject2,
                      public IOleControl,
                      public IOleObject,
                      public IOleInPlaceObject,
                      public IOleInPlaceActiveObject,
                      public IObjectWithSite,
                      public IConnectionPointContainer {
 public:
  Control() {
    ObjectCreated();
    core_.set_about_box([] { ShowAboutBox(nullptr); });
  }
  ~Control() {
    InPlaceDeactivate();
    if (advise_ != nullptr) advise_->Release();
    if (ole_advise_ != nullptr) ole_advise_->Release();
    if (site_ != nullptr) site_->Release();
    if (object_site_ != nullptr) object_site_->Release();
    ObjectDestroyed();
  }
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kDispatchIid) {
      *object = static_cast<IDispatch*>(this);
    } else if (iid == IID_IProvideClassInfo) {
      *object = static_cast<IProvideClassInfo*>(this);
    } else if (iid == IID_IPersistStreamInit || iid == IID_IPersist) {
      *object = static_cast<IPersistStreamInit*>(this);
    } else if (iid == IID_IPersistPropertyBag) {
      *object = static_cast<IPersistPropertyBag*>(this);
    } else if (iid == IID_ISpecifyPropertyPages) {
      *object = static_cast<ISpecifyPropertyPages*>(this);
    } else if (iid == IID_IViewObject2 || iid == IID_IViewObject) {
      *object = static_cast<IViewObject2*>(this);
    } else if (iid == IID_IOleControl) {
      *object = static_cast<IOleControl*>(this);
    } else if (iid == IID_IOleObject) {
      *object = static_cast<IOleObject*>(this);
    } else if (iid == IID_IOleInPlaceObject || iid == IID_IOleWindow) {
      *object = static_cast<IOleInPlaceObject*>(this);
    } else if (iid == IID_IOleInPlaceActiveObject) {
      *object = static_cast<IOleInPlaceActiveObject*>(this);
    } else if (iid == IID_IConnectionPointContainer) {
      *object = static_cast<IConnectionPointContainer*>(this);
    } else if (iid == IID_IObjectWithSite) {
      *object = static_cast<IObjectWithSite*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.Add(); }
  ULONG STDMETHODCALLTYPE Release() override { return references_.Release(this); }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = TypeLibrary() != nullptr ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    if (TypeLibrary() == nullptr) return TYPE_E_CANTLOADLIBRARY;
    return TypeLibrary()->GetTypeInfoOfGuid(kDispatchIid, info);
  }
  // Names resolve as the control's own table has them ("IDname"; never the type library's
  // "ffff" or "Get_Ht_EF05data", which the control does not have).
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (names == nullptr || ids == nullptr) return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0) return S_OK;
    std::string name;
    for (const wchar_t* c = names[0]; c != nullptr && *c != 0; ++c) {
      if (*c > 0x7F) return DISP_E_UNKNOWNNAME;
      name.push_back(static_cast<char>(*c));
    }
    const std::optional<control::DispId> id = control::DispIdOfName(name);
    if (!id) return DISP_E_UNKNOWNNAME;
    ids[0] = *id;
    if (count > 1) hr = DISP_E_UNKNOWNNAME;  // named parameters are not supported
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception,
                                   UINT* bad_argument) override {
    if (iid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    if (const HRESULT refused = RefuseUnlistedPage(exception); FAILED(refused)) return refused;
    const UINT given = params != nullptr ? params->cArgs : 0;
    const UINT named = params != nullptr ? params->cNamedArgs : 0;
    unsigned kind = flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
        return DISP_E_PARAMNOTOPTIONAL;
      }
      kind = control::kPropertyPut;
    } else if (named != 0) {
      return DISP_E_NONAMEDARGS;
    }
    // Arguments come last to first.
    std::vector<Variant> args(given);
    for (UINT i = 0; i < given; ++i) {
      const HRESULT hr = ToVariant(params->rgvarg[given - 1 - i], args[i]);
      if (FAILED(hr)) {
        if (bad_argument != nullptr) *bad_argument = given - 1 - i;
        return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
      }
    }
    Variant value;
    const control::InvokeOutcome outcome =
        control::Invoke(core_, member, kind, args, result != nullptr ? &value : nullptr);
    if (outcome.status != DispatchStatus::kOk) {
      if (bad_argument != nullptr && (outcome.status == DispatchStatus::kTypeMismatch ||
                                      outcome.status == DispatchStatus::kOverflow)) {
        *bad_argument = given - 1 - static_cast<UINT>(outcome.bad_argument);
      }
      return StatusToHresult(outcome.status);
    }
    if (result != nullptr) FromVariant(value, *result);
    return S_OK;
  }

  // IProvideClassInfo
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (TypeLibrary() == nullptr) return TYPE_E_CANTLOADLIBRARY;
    return TypeLibrary()->GetTypeInfoOfGuid(kControlClsid, info);
  }

  // IPersist, IPersistStreamInit, IPersistPropertyBag: only the version travels.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = kControlClsid;
    return S_OK;
  }
  // S_OK stands for changed and S_FALSE for unchanged; both are success codes, so SUCCEEDED cannot
  // tell them apart.
  HRESULT STDMETHODCALLTYPE IsDirty() override { return core_.modified() ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream* stream) override {
    if (stream == nullptr) return E_POINTER;
    DWORD version = 0;
    ULONG read = 0;
    const HRESULT hr = stream->Read(&version, sizeof version, &read);
    if (FAILED(hr)) return hr;
    // Read can succeed with fewer bytes at the end of the stream, hence the test of the count. The
    // value is not compared with kSavedVersion; reading it leaves the stream just past the four
    // bytes that Save wrote.
    return read == sizeof version ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clear_dirty) override {
    if (stream == nullptr) return E_POINTER;
    // Minor 0 in the low word and major 1 in the high word make 0x00010000, four bytes in the
    // stream. GetSizeMax has to report the same size.
    const DWORD version = kSavedVersion;
    ULONG written = 0;
    const HRESULT hr = stream->Write(&version, sizeof version, &written);
    if (FAILED(hr)) return hr;
    // Cleared after a successful write and only if the container asks for it: with FALSE, as for
    // saving a copy, the control stays modified.
    if (clear_dirty) core_.set_modified(false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) override {
    if (size == nullptr) return E_POINTER;
    size->QuadPart = sizeof(DWORD);
    return S_OK;
  }
  // One body serves both IPersistStreamInit and IPersistPropertyBag, which declare the same
  // signature. A new control already has its starting state from construction.
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override {
    if (bag == nullptr) return E_POINTER;
    VARIANT version;
    VariantInit(&version);
    // The type set beforehand tells the bag which type to convert the stored value to.
    version.vt = VT_I4;
    bag->Read(L"_Version", &version, log);  // absent in a new bag: nothing else to load
    VariantClear(&version);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clear_dirty, BOOL) override {
    if (bag == nullptr) return E_POINTER;
    VARIANT version;
    VariantInit(&version);
    version.vt = VT_I4;
    version.lVal = static_cast<LONG>(kSavedVersion);
    const HRESULT hr = bag->Write(L"_Version", &version);
    if (FAILED(hr)) return hr;
    if (clear_dirty) core_.set_modified(false);
    return S_OK;
  }

  // ISpecifyPropertyPages
  HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) override {
    if (pages == nullptr) return E_POINTER;
    // The array passes to the caller, who frees it with CoTaskMemFree, so it has to come from the
    // COM allocator and not from new.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (pages->pElems == nullptr) {
      pages->cElems = 0;
      return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = kPropertyPageClsid;
    return S_OK;
  }

  // IViewObject2: a white rectangle with the ellipse inscribed in it, drawn with the pen and
  // brush the drawing surface holds.
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc,
                                 LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                                 ULONG_PTR) override {
    if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    const RECT area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    // ControlWindowProc repeats these two drawing calls for the live window, so a change to the
    // picture belongs in both places.
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    Ellipse(dc, area.left, area.top, area.right, area.bottom);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC,
                                        LOGPALETTE**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink* sink) override {
    if (advise_ != nullptr) advise_->Release();
    advise_ = sink;
    if (advise_ != nullptr) advise_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override {
    if (aspects != nullptr) *aspects = DVASPECT_CONTENT;
    if (flags != nullptr) *flags = 0;
    if (sink != nullptr) {
      *sink = advise_;
      if (advise_ != nullptr) advise_->AddRef();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
  }

  // IOleControl: no mnemonics, ambient properties do not matter, no events to freeze.
  HRESULT STDMETHODCALLTYPE GetControlInfo(CONTROLINFO* info) override {
    if (info == nullptr) return E_POINTER;
    info->cb = sizeof *info;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnMnemonic(MSG*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnAmbientPropertyChange(DISPID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE FreezeEvents(BOOL) override { return S_OK; }

  // IOleObject: what a container needs to site, show and close the control.
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    if (site != nullptr) site->AddRef();
    if (site_ != nullptr) site_->Release();
    site_ = site;
    page_checked_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override {
    if (site == nullptr) return E_POINTER;
    *site = site_;
    if (site_ != nullptr) site_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(DWORD) override {
    InPlaceDeactivate();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                   LPCRECT position) override {
    switch (verb) {
      case OLEIVERB_SHOW:
      case OLEIVERB_INPLACEACTIVATE:
        return ActivateInPlace(site != nullptr ? site : site_, parent, position);
      case OLEIVERB_PRIMARY:
      case OLEIVERB_UIACTIVATE: {
        // A click or the container's focus: in place first, then the container's frame learns
        // which object has the keyboard.
        const HRESULT hr = ActivateInPlace(site != nullptr ? site : site_, parent, position);
        return FAILED(hr) ? hr : ActivateUi();
      }
      case OLEIVERB_HIDE:
        if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
        return S_OK;
      case kAboutVerb:
        core_.AboutBox();
        return S_OK;
      default:
        return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
    }
  }
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override {
    return OleRegEnumVerbs(kControlClsid, verbs);
  }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD form, LPOLESTR* type) override {
    return OleRegGetUserType(kControlClsid, form, type);
  }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    extent_ = *size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override {
    if (size == nullptr) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    *size = extent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* connection) override {
    if (ole_advise_ == nullptr && FAILED(CreateOleAdviseHolder(&ole_advise_))) return E_FAIL;
    return ole_advise_->Advise(sink, connection);
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD connection) override {
    return ole_advise_ != nullptr ? ole_advise_->Unadvise(connection) : OLE_E_NOCONNECTION;
  }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advises) override {
    if (advises == nullptr) return E_POINTER;
    *advises = nullptr;
    return ole_advise_ != nullptr ? ole_advise_->EnumAdvise(advises) : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override {
    if (status == nullptr) return E_POINTER;
    *status = aspect == DVASPECT_CONTENT ? kMiscStatus : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow, IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = window_;
    return window_ != nullptr ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
    if (window_ == nullptr) return S_OK;
    UIDeactivate();
    DestroyWindow(window_);
    window_ = nullptr;
    if (in_place_site_ != nullptr) {
      in_place_site_->OnInPlaceDeactivate();
      in_place_site_->Release();
      in_place_site_ = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UIDeactivate() override {
    if (!ui_active_) return S_OK;
    ui_active_ = false;
    if (ui_window_ != nullptr) {
      ui_window_->SetActiveObject(nullptr, nullptr);
      ui_window_->Release();
      ui_window_ = nullptr;
    }
    if (frame_ != nullptr) {
      frame_->SetActiveObject(nullptr, nullptr);
      frame_->Release();
      frame_ = nullptr;
    }
    if (in_place_site_ != nullptr) in_place_site_->OnUIDeactivate(FALSE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT) override {
    if (position == nullptr) return E_POINTER;
    if (window_ != nullptr) {
      MoveWindow(window_, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

  // IOleInPlaceActiveObject: the control has no accelerators, menus or tool bars of its own,
  // so the container's frame keeps its keys and its borders.
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG message) override {
    return message == nullptr ? E_INVALIDARG : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE OnFrameWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnDocWindowActivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

  // IConnectionPointContainer: the event interface only; the control never raises an event.
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (iid != kEventsIid) return CONNECT_E_NOCONNECTION;
    *point = &events_;
    // The point is a member of the control, so this reference lands on the control itself: a
    // client holding just the connection point keeps the whole control alive.
    events_.AddRef();
    return S_OK;
  }

 private:
  // The event source: sinks can connect and disconnect; nothing is ever sent to them.
  class EventPoint final : public IConnectionPoint {
   public:
    explicit EventPoint(Control& owner) : owner_(owner) {}
    ~EventPoint() {
      for (IUnknown* sink : sinks_) {
        if (sink != nullptr) sink->Release();
      }
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      if (iid != IID_IUnknown && iid != IID_IConnectionPoint) return E_NOINTERFACE;
      *object = static_cast<IConnectionPoint*>(this);
      AddRef();
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
      if (iid == nullptr) return E_POINTER;
      *iid = kEventsIid;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    GetConnectionPointContainer(IConnectionPointContainer** container) override {
      return owner_.QueryInterface(IID_IConnectionPointContainer,
                                   reinterpret_cast<void**>(container));
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
      if (sink == nullptr || cookie == nullptr) return E_POINTER;
      IUnknown* events = nullptr;
      // A sink may answer for IDispatch alone, hence the second try. Whichever call succeeds
      // returns a counted pointer, which is kept until Unadvise or the destructor releases it.
      if (FAILED(sink->QueryInterface(kEventsIid, reinterpret_cast<void**>(&events))) &&
          FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events)))) {
        return CONNECT_E_CANNOTCONNECT;
      }
      // The cookie is the slot's index plus one, which leaves 0 free as an invalid value: the
      // first sink gets 1, the second 2.
      sinks_.push_back(events);
      *cookie = static_cast<DWORD>(sinks_.size());
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
      if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr) {
        return CONNECT_E_NOCONNECTION;
      }
      sinks_[cookie - 1]->Release();
      // The slot is emptied, not erased, since erasing would shift later sinks away from their
      // cookies. After Unadvise(1), cookie 2 still finds sinks_[1], and the next Advise returns 3.
      sinks_[cookie - 1] = nullptr;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

   private:
    // A plain reference that is not counted; a counted one would keep the control from ever
    // reaching zero.
    Control& owner_;
    std::vector<IUnknown*> sinks_;
  };

  static constexpr LONG kAboutVerb = 1;  // the container's "About..." on the control
  // recompose on resize, can't link inside, inside-out, activate when visible, set client
  // site first
  static constexpr DWORD kMiscStatus = 0x20191;

  // Shows the control in a child window of the container's window: white with the ellipse.
  HRESULT ActivateInPlace(IOleClientSite* site, HWND parent, LPCRECT position) {
    // When already active, the window is just shown again, which also undoes OLEIVERB_HIDE; site,
    // parent and position are ignored.
    if (window_ != nullptr) {
      ShowWindow(window_, SW_SHOW);
      return S_OK;
    }
    if (site == nullptr) return E_INVALIDARG;
    IOleInPlaceSite* in_place = nullptr;
    if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&in_place)))) {
      return E_NOINTERFACE;
    }
    if (in_place->CanInPlaceActivate() != S_OK) {
      in_place->Release();
      return E_FAIL;
    }
    in_place->OnInPlaceActivate();
    // Without a position the window takes 100 x 50 pixels at the parent's origin, the size extent_
    // starts with at 96 dpi.
    RECT area = position != nullptr ? *position : RECT{0, 0, 100, 50};
    if (parent == nullptr) in_place->GetWindow(&parent);
    window_ = CreateWindowExW(0, ControlWindowClass(), L"", WS_CHILD | WS_VISIBLE, area.left,
                              area.top, area.right - area.left, area.bottom - area.top, parent,
                              nullptr, ModuleHandle(), nullptr);
    if (window_ == nullptr) {
      // The site has already been told of the activation, so a failed window has to be reported as
      // a deactivation too.
      in_place->OnInPlaceDeactivate();
      in_place->Release();
      return E_FAIL;
    }
    // The reference from QueryInterface moves into the member, and InPlaceDeactivate releases it.
    in_place_site_ = in_place;
    return S_OK;
  }

  // Tells the site and the container's frame and document window that the control is the
  // active object; they drop it again in UIDeactivate.
  HRESULT ActivateUi() {
    if (ui_active_) return S_OK;
    if (in_place_site_ == nullptr) return E_UNEXPECTED;
    ui_active_ = true;
    in_place_site_->OnUIActivate();
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO frame_info{};
    frame_info.cb = sizeof frame_info;
    if (FAILED(in_place_site_->GetWindowContext(&frame_, &ui_window_, &position, &clip,
                                                &frame_info))) {
      frame_ = nullptr;
      ui_window_ = nullptr;
    }
    IOleInPlaceActiveObject* active = this;
    if (frame_ != nullptr) frame_->SetActiveObject(active, nullptr);
    if (ui_window_ != nullptr) ui_window_->SetActiveObject(active, nullptr);
    if (window_ != nullptr) SetFocus(window_);
    return S_OK;
  }

  // IObjectWithSite: how a browser or a script engine sites an object it does not embed.
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) override {
    if (site != nullptr) site->AddRef();
    if (object_site_ != nullptr) object_site_->Release();
    object_site_ = site;
    page_checked_ = false;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID iid, void** site) override {
    if (site == nullptr) return E_POINTER;
    *site = nullptr;
    if (object_site_ == nullptr) return E_FAIL;
    return object_site_->QueryInterface(iid, site);
  }

  // The site lock: in a web page the control serves only the sites the administrator lists
  // (HKLM\Software\Mireq, AllowedSites); any other page's calls fail before anything is read
  // or written. Outside a page nothing changes. Decided once for each site given.
  HRESULT RefuseUnlistedPage(EXCEPINFO* exception) {
    if (!page_checked_) {
      page_checked_ = true;
      page_refused_ = false;
      for (IUnknown* site : {static_cast<IUnknown*>(site_), object_site_}) {
        const HostPage page = PageOfSite(site);
        if (page.in_page && !control::SiteAllowed(page.url, AllowedSites())) page_refused_ = true;
      }
    }
    if (!page_refused_) return S_OK;
    if (exception == nullptr) return E_ACCESSDENIED;
    *exception = EXCEPINFO{};
    exception->bstrSource = SysAllocString(L"Mireq_GetCardInfoCtrl");
    exception->bstrDescription = SysAllocString(
        L"This web site may not use the card reader: the administrator lists the sites that may "
        L"in HKLM\\Software\\Mireq, AllowedSites.");
    exception->scode = E_ACCESSDENIED;
    return DISP_E_EXCEPTION;
  }

  static LRESULT CALLBACK ControlWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_PAINT) {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      // The window class has no background brush, so this fill is what covers the corners outside
      // the ellipse.
      FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      Ellipse(dc, area.left, area.top, area.right, area.bottom);
      EndPaint(window, &paint);
      return 0;
    }
    return DefWindowProcW(window, message, w, l);
  }

  static const wchar_t* ControlWindowClass() {
    // The initializer runs once, at the first activation, so later controls reuse the registered
    // class.
    static const wchar_t* const name = [] {
      WNDCLASSW window_class{};
      window_class.lpfnWndProc = ControlWindowProc;
      window_class.hInstance = ModuleHandle();
      window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
      window_class.lpszClassName = L"Mireq_GetCardInfoCtrl";
      RegisterClassW(&window_class);
      return L"Mireq_GetCardInfoCtrl";
    }();
    return name;
  }

  References references_;
  control::CMireq_GetCardInfoCtrl core_;
  IAdviseSink* advise_ = nullptr;
  IOleAdviseHolder* ole_advise_ = nullptr;
  IOleClientSite* site_ = nullptr;
  IUnknown* object_site_ = nullptr;
  bool page_checked_ = false;
  bool page_refused_ = false;
  IOleInPlaceSite* in_place_site_ = nullptr;
  IOleInPlaceFrame* frame_ = nullptr;         // while UI active
  IOleInPlaceUIWindow* ui_window_ = nullptr;  // while UI active, when the container has one
  bool ui_active_ = false;
  HWND window_ = nullptr;
  // An inch has 2540 HIMETRIC units: 100 * 2540 / 96 = 2645.8 and 50 * 2540 / 96 = 1322.9, each
  // rounded to the nearest unit.
  SIZEL extent_{2646, 1323};  // 100 x 50 pixels at 96 dpi, in HIMETRIC
  EventPoint events_{*this};
};

}  // namespace

// The new control starts with one reference, QueryInterface makes it two, and the Release in
// CreateObject leaves one for the caller. If iid is not supported, that Release takes the count
// from 1 to 0 and deletes the control.
HRESULT CreateControl(IUnknown* outer, REFIID iid, void** object) {
  return CreateObject<Control>(outer, iid, object);
}

}  // namespace mireq::com
