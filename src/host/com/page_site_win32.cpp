#include "host/com/page_site.h"

#include <windows.h>
// clang-format off
#include <ocidl.h>
#include <oleidl.h>
#include <servprov.h>
#include <exdisp.h>
#include <mshtml.h>
// clang-format on

#include <cctype>
#include <cstring>

namespace mireq::com {
namespace {

// Declared here rather than taken from the import libraries, which not every toolchain has.
// {332C4425-26CB-11D0-B483-00C04FD90119}
constexpr IID kHtmlDocument2 = {
    0x332C4425, 0x26CB, 0x11D0, {0xB4, 0x83, 0x00, 0xC0, 0x4F, 0xD9, 0x01, 0x19}};
// {0002DF05-0000-0000-C000-000000000046}: the service of the browser holding a page.
constexpr IID kWebBrowserApp = {
    0x0002DF05, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
constexpr IID kWebBrowser2 = {
    0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

template <typename T>
class Ptr {
 public:
  Ptr() = default;
  ~Ptr() {
    if (p_ != nullptr) p_->Release();
  }
  Ptr(const Ptr&) = delete;
  Ptr& operator=(const Ptr&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** out() { return &p_; }
  void** out_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// Addresses are ASCII; any other character is kept as one no site has, so such an address is
// never taken for a listed one.
std::string Narrow(const wchar_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    out += static_cast<unsigned>(text[i]) < 0x7F ? static_cast<char>(text[i]) : '\x7F';
  }
  return out;
}

std::string FromBstr(BSTR text) {
  return text != nullptr ? Narrow(text, SysStringLen(text)) : std::string();
}

bool IsWebAddress(const std::string& url) {
  const auto starts = [&](const char* scheme) {
    const std::size_t n = std::strlen(scheme);
    if (url.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
  };
  return starts("http:") || starts("https:");
}

std::string MonikerAddress(IOleClientSite* client) {
  Ptr<IMoniker> moniker;
  if (FAILED(client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.out())) ||
      moniker.get() == nullptr) {
    return {};
  }
  Ptr<IBindCtx> context;
  if (FAILED(CreateBindCtx(0, context.out()))) return {};
  LPOLESTR name = nullptr;
  if (FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || name == nullptr) return {};
  std::string url = Narrow(name, wcslen(name));
  CoTaskMemFree(name);
  return url;
}

std::string ReadView(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Mireq", 0, KEY_QUERY_VALUE | view, &key) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::string text;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, L"AllowedSites", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_MULTI_SZ || type == REG_EXPAND_SZ) && size > 0 &&
      size <= 64 * 1024) {
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, L"AllowedSites", nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &size) == ERROR_SUCCESS) {
      value.resize(size / sizeof(wchar_t));
      // The strings of a list end in NULs, which separate sites as line ends do.
      text = Narrow(value.data(), value.size());
    }
  }
  RegCloseKey(key);
  return text;
}

}  // namespace

HostPage PageOfSite(IUnknown* site) {
  HostPage page;
  if (site == nullptr) return page;
  Ptr<IOleClientSite> client;
  if (SUCCEEDED(site->QueryInterface(IID_IOleClientSite, client.out_void()))) {
    const std::string from_moniker = MonikerAddress(client.get());
    if (IsWebAddress(from_moniker)) {
      page.in_page = true;
      page.url = from_moniker;
    }
    Ptr<IOleContainer> container;
    Ptr<IHTMLDocument2> document;
    if (SUCCEEDED(client->GetContainer(container.out())) && container.get() != nullptr &&
        SUCCEEDED(container->QueryInterface(kHtmlDocument2, document.out_void()))) {
      page.in_page = true;
      BSTR url = nullptr;
      if (page.url.empty() && SUCCEEDED(document->get_URL(&url))) page.url = FromBstr(url);
      SysFreeString(url);
    }
  }
  Ptr<IServiceProvider> services;
  Ptr<IWebBrowser2> browser;
  if (SUCCEEDED(site->QueryInterface(IID_IServiceProvider, services.out_void())) &&
      SUCCEEDED(services->QueryService(kWebBrowserApp, kWebBrowser2, browser.out_void())) &&
      browser.get() != nullptr) {
    page.in_page = true;
    BSTR url = nullptr;
    if (page.url.empty() && SUCCEEDED(browser->get_LocationURL(&url))) page.url = FromBstr(url);
    SysFreeString(url);
  }
  return page;
}

std::string AllowedSites() {
  return ReadView(KEY_WOW64_64KEY) + "\n" + ReadView(KEY_WOW64_32KEY);
}

}  // namespace mireq::com
