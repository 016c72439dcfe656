// The control in a container of our own, in the order form designers and browser pages use it:
// the site before anything else, a new state (or one loaded from a property bag), the extent,
// an event sink, in-place activation in the container's window, drawing, UI activation that
// hands the frame and the document window the control's active object, deactivation, and the
// saved state loaded into a second control.
#include "container_host.h"

// clang-format off
#include <ocidl.h>
#include <olectl.h>
// clang-format on

#include <cstdint>
#include <map>
#include <string>

#include "com_client.h"
#include "container_site.h"
#include "wine_check.h"

namespace wine_container {
namespace {

using wine_com::CallByName;
using wine_com::ComPtr;
using wine_com::kControlClsid;
using wine_com::kEventsIid;

using wine_com::Frame;
using wine_com::Site;

// An event sink of the control's event interface: counts every event delivered.
class EventSink final : public IDispatch {
 public:
  int events = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == kEventsIid) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  FIXED_REFERENCES;
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override {
    ++events;
    return S_OK;
  }
};

// A property bag in memory, as a page's <param> elements or a form file give one.
class PropertyBag final : public IPropertyBag {
 public:
  std::map<std::wstring, LONG> values;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IPropertyBag) {
      *object = static_cast<IPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  FIXED_REFERENCES;
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const auto found = values.find(name);
    if (found == values.end()) return E_INVALIDARG;
    VariantClear(value);
    value->vt = VT_I4;
    value->lVal = found->second;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override {
    VARIANT number;
    VariantInit(&number);
    if (FAILED(VariantChangeType(&number, value, 0, VT_I4))) return E_INVALIDARG;
    values[name] = number.lVal;
    return S_OK;
  }
};

// Draws the control into a 60 x 40 bitmap with the surface's default pen (black) and brush
// (white); returns the colours of a corner, the centre and the top of the ellipse.
struct Drawn {
  HRESULT result = E_FAIL;
  std::uint32_t corner = 0, centre = 0, top = 0;
};
Drawn Draw(IViewObject2* view) {
  BITMAPINFO bmi{};
  bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 60, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* pixels = static_cast<std::uint32_t*>(bits);
  std::fill(pixels, pixels + 60 * 40, 0x00FF0000u);  // red: what the fill must cover
  HGDIOBJ old = SelectObject(dc, surface);
  const RECTL bounds = {0, 0, 60, 40};
  Drawn drawn;
  drawn.result =
      view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  GdiFlush();
  drawn.corner = pixels[0] & 0xFFFFFF;
  drawn.centre = pixels[20 * 60 + 30] & 0xFFFFFF;
  drawn.top = pixels[30] & 0xFFFFFF;
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  return drawn;
}

}  // namespace

void ControlEmbeddedAsContainersDo(HMODULE module) {
  using GetClassObject = HRESULT __stdcall(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT __stdcall();
  auto* get_class = reinterpret_cast<GetClassObject*>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  auto* can_unload = reinterpret_cast<CanUnloadNow*>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  if (!CHECK(get_class != nullptr && can_unload != nullptr)) return;
  HWND form = CreateWindowExW(0, L"STATIC", L"form", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
  if (!CHECK(form != nullptr)) return;
  Frame frame(form), document(form);
  Site site(form, &frame, &document);
  EventSink sink;
  PropertyBag bag;
  IStream* stream = nullptr;
  CHECK_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  {
    ComPtr<IClassFactory> factory;
    if (!CHECK_EQ(get_class(kControlClsid, IID_IClassFactory, factory.out_void()), S_OK)) return;
    ComPtr<IOleObject> object;
    if (!CHECK_EQ(factory->CreateInstance(nullptr, IID_IOleObject, object.out_void()), S_OK)) {
      return;
    }

    // The control asks for its site before its state.
    DWORD status = 0;
    CHECK_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    CHECK((status & OLEMISC_SETCLIENTSITEFIRST) != 0);
    CHECK_EQ(object->SetClientSite(&site), S_OK);
    ComPtr<IOleClientSite> got_site;
    CHECK_EQ(object->GetClientSite(got_site.out()), S_OK);
    CHECK(got_site.p == static_cast<IOleClientSite*>(&site));
    got_site.Reset();
    ComPtr<IPersistStreamInit> persist;
    CHECK_EQ(object->QueryInterface(IID_IPersistStreamInit, persist.out_void()), S_OK);
    if (persist.p != nullptr) CHECK_EQ(persist->InitNew(), S_OK);
    SIZEL extent = {3000, 1500};
    CHECK_EQ(object->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
    SIZEL back{};
    CHECK_EQ(object->GetExtent(DVASPECT_CONTENT, &back), S_OK);
    CHECK_EQ(static_cast<long long>(back.cx), 3000LL);

    // The form's event sink connects; the control raises no event whatever is called.
    ComPtr<IConnectionPointContainer> points;
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    CHECK_EQ(object->QueryInterface(IID_IConnectionPointContainer, points.out_void()), S_OK);
    if (points.p != nullptr &&
        CHECK_EQ(points->FindConnectionPoint(kEventsIid, point.out()), S_OK)) {
      CHECK_EQ(point->Advise(&sink, &cookie), S_OK);
    }

    // In place: a child window of the form at the given place, the site told; the frame not yet.
    const RECT area = {10, 10, 110, 60};
    CHECK_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, form, &area), S_OK);
    CHECK_EQ(site.activated, 1);
    CHECK_EQ(frame.set_active, 0);
    ComPtr<IOleInPlaceObject> in_place;
    CHECK_EQ(object->QueryInterface(IID_IOleInPlaceObject, in_place.out_void()), S_OK);
    HWND window = nullptr;
    if (in_place.p != nullptr) CHECK_EQ(in_place->GetWindow(&window), S_OK);
    CHECK(window != nullptr && GetParent(window) == form);
    RECT placed{};
    GetWindowRect(window, &placed);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&placed), 2);
    CHECK_EQ(static_cast<long long>(placed.right - placed.left), 100LL);
    const RECT moved = {20, 30, 80, 70};
    if (in_place.p != nullptr) CHECK_EQ(in_place->SetObjectRects(&moved, &moved), S_OK);
    GetWindowRect(window, &placed);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&placed), 2);
    CHECK_EQ(static_cast<long long>(placed.left), 20LL);
    CHECK_EQ(static_cast<long long>(placed.bottom - placed.top), 40LL);

    // Drawn while active, as a container paints its design view or prints.
    ComPtr<IViewObject2> view;
    CHECK_EQ(object->QueryInterface(IID_IViewObject2, view.out_void()), S_OK);
    if (view.p != nullptr) {
      const Drawn drawn = Draw(view.p);
      CHECK_EQ(drawn.result, S_OK);
      CHECK_EQ(static_cast<long long>(drawn.corner), 0xFFFFFFLL);
      CHECK_EQ(static_cast<long long>(drawn.centre), 0xFFFFFFLL);  // the white stock brush
      CHECK_EQ(static_cast<long long>(drawn.top), 0x000000LL);     // the black stock pen
      SIZEL size{};
      CHECK_EQ(view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size), S_OK);
      CHECK_EQ(static_cast<long long>(size.cy), 1500LL);
    }

    // UI activation (a click): the frame and the document window get the active object.
    CHECK_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &site, 0, form, &area), S_OK);
    CHECK_EQ(site.activated, 1);  // already in place: not again
    CHECK_EQ(site.ui_activated, 1);
    ComPtr<IOleInPlaceActiveObject> active;
    CHECK_EQ(object->QueryInterface(IID_IOleInPlaceActiveObject, active.out_void()), S_OK);
    CHECK(active.p != nullptr && frame.active == active.p);
    CHECK(document.active == active.p);
    CHECK_EQ(frame.set_active, 1);
    if (active.p != nullptr) {
      HWND active_window = nullptr;
      CHECK_EQ(active->GetWindow(&active_window), S_OK);
      CHECK(active_window == window);
      MSG key{window, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
      CHECK_EQ(active->TranslateAccelerator(&key), S_FALSE);  // the container's keys stay its own
      CHECK_EQ(active->OnFrameWindowActivate(TRUE), S_OK);
      CHECK_EQ(active->OnDocWindowActivate(TRUE), S_OK);
      CHECK_EQ(active->EnableModeless(FALSE), S_OK);
    }
    CHECK_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &site, 0, form, &area), S_OK);
    CHECK_EQ(site.ui_activated, 1);  // once until deactivated

    // Methods called while embedded: nothing reaches the sink.
    ComPtr<IDispatch> automation;
    CHECK_EQ(object->QueryInterface(IID_IDispatch, automation.out_void()), S_OK);
    if (automation.p != nullptr) {
      VARIANT result;
      CHECK_EQ(CallByName(automation.p, L"c_GetDllVersion", result), S_OK);
      CHECK(result.vt == VT_I4 && result.lVal == 0);
      CHECK_EQ(CallByName(automation.p, L"c_ICCardPowerOff", result), S_OK);
    }
    CHECK_EQ(sink.events, 0);

    // Focus moves elsewhere: the frame and the document window are told no object is active.
    if (in_place.p != nullptr) CHECK_EQ(in_place->UIDeactivate(), S_OK);
    CHECK_EQ(site.ui_deactivated, 1);
    CHECK_EQ(frame.cleared, 1);
    CHECK_EQ(document.cleared, 1);
    CHECK(frame.active == nullptr);
    CHECK(IsWindow(window));  // still in place

    // The form is saved: the stream and the property bag hold the version 1.0.
    if (persist.p != nullptr) CHECK_EQ(persist->Save(stream, TRUE), S_OK);
    ComPtr<IPersistPropertyBag> bag_persist;
    CHECK_EQ(object->QueryInterface(IID_IPersistPropertyBag, bag_persist.out_void()), S_OK);
    if (bag_persist.p != nullptr) CHECK_EQ(bag_persist->Save(&bag, TRUE, TRUE), S_OK);
    CHECK(bag.values.count(L"_Version") == 1 && bag.values[L"_Version"] == 0x10000);

    // Closing: UI and in-place deactivation in one, the site told, the window gone.
    CHECK_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &site, 0, form, &area), S_OK);
    CHECK_EQ(site.ui_activated, 2);
    CHECK_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    CHECK_EQ(site.ui_deactivated, 2);
    CHECK_EQ(frame.cleared, 2);
    CHECK_EQ(site.deactivated, 1);
    CHECK(!IsWindow(window));
    if (point.p != nullptr) CHECK_EQ(point->Unadvise(cookie), S_OK);
    CHECK_EQ(object->SetClientSite(nullptr), S_OK);
    CHECK_EQ(sink.events, 0);
  }
  {
    // A second control loads what the first saved, from the stream and from the bag, as a
    // form opened again or a page with the <param> of the saved state.
    ComPtr<IClassFactory> factory;
    if (!CHECK_EQ(get_class(kControlClsid, IID_IClassFactory, factory.out_void()), S_OK)) return;
    ComPtr<IPersistStreamInit> persist;
    if (CHECK_EQ(factory->CreateInstance(nullptr, IID_IPersistStreamInit, persist.out_void()),
                 S_OK)) {
      stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
      CHECK_EQ(persist->Load(stream), S_OK);
      CHECK_EQ(persist->IsDirty(), S_FALSE);
      CHECK_EQ(persist->Load(stream), E_FAIL);  // nothing left to read
    }
    ComPtr<IPersistPropertyBag> from_bag;
    if (CHECK_EQ(factory->CreateInstance(nullptr, IID_IPersistPropertyBag, from_bag.out_void()),
                 S_OK)) {
      CHECK_EQ(from_bag->InitNew(), S_OK);
      CHECK_EQ(from_bag->Load(&bag, nullptr), S_OK);
      PropertyBag empty;
      CHECK_EQ(from_bag->Load(&empty, nullptr), S_OK);  // a page without <param>
    }
  }
  stream->Release();
  // Every reference the control took of the site, frame, document window and sink is back.
  CHECK_EQ(static_cast<long long>(site.refs), 1LL);
  CHECK_EQ(static_cast<long long>(frame.refs), 1LL);
  CHECK_EQ(static_cast<long long>(document.refs), 1LL);
  CHECK_EQ(static_cast<long long>(sink.refs), 1LL);
  CHECK_EQ(can_unload(), S_OK);
  DestroyWindow(form);
}

}  // namespace wine_container
