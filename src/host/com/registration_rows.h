// Every registry value of the COM server, under HKEY_CLASSES_ROOT: what DllRegisterServer
// writes, and what the installer's registry rows are generated from at build time, so the two
// can never differ. Plain text with no Windows types, so that a build-machine program can read
// it. In keys and values "[module]" stands for the module's full path, "[folder]" for its
// folder with the closing "\", and "[win]" for "win32" or "win64" by the module's architecture.
#pragma once

namespace mireq::com {

struct RegistrationRow {
  const char* key;
  const char* name;   // nullptr: the key's default value
  const char* value;  // nullptr: the key alone, with no value
};

#define MIREQ_CONTROL_KEY "CLSID\\{2107BAAF-3F79-4F87-8746-11F493236D00}"
#define MIREQ_PAGE_KEY "CLSID\\{434BACAD-ECF4-4045-942E-8E1AFE373548}"
#define MIREQ_PROGID "Mireq_GETCARDINFO.Mireq_GetCardInfoCtrl.1"
#define MIREQ_LIBID "{71C3725A-FE7C-4EEC-A538-989E9B1620B5}"
#define MIREQ_SCRIPTING_CATEGORY "{7DD95801-9882-11CF-9FA9-00AA006C42C4}"
#define MIREQ_INITIALISING_CATEGORY "{7DD95802-9882-11CF-9FA9-00AA006C42C4}"
// The proxy of dispatch-only interfaces (PSDispatch).
#define MIREQ_DISPATCH_PROXY "{00020420-0000-0000-C000-000000000046}"

inline constexpr RegistrationRow kRegistrationRows[] = {
    // The control.
    {MIREQ_CONTROL_KEY, nullptr, "Mireq_GetCardInfo Control"},
    {MIREQ_CONTROL_KEY "\\InprocServer32", nullptr, "[module]"},
    {MIREQ_CONTROL_KEY "\\InprocServer32", "ThreadingModel", "Apartment"},
    {MIREQ_CONTROL_KEY "\\ProgID", nullptr, MIREQ_PROGID},
    {MIREQ_CONTROL_KEY "\\Control", nullptr, ""},
    {MIREQ_CONTROL_KEY "\\ToolboxBitmap32", nullptr, "[module], 1"},
    {MIREQ_CONTROL_KEY "\\MiscStatus", nullptr, "0"},
    // recompose on resize, can't link inside, inside-out, activate when visible, set client
    // site first
    {MIREQ_CONTROL_KEY "\\MiscStatus\\1", nullptr, "131473"},
    {MIREQ_CONTROL_KEY "\\TypeLib", nullptr, MIREQ_LIBID},
    {MIREQ_CONTROL_KEY "\\Version", nullptr, "1.0"},
    {MIREQ_CONTROL_KEY "\\Implemented Categories\\" MIREQ_SCRIPTING_CATEGORY, nullptr, nullptr},
    {MIREQ_CONTROL_KEY "\\Implemented Categories\\" MIREQ_INITIALISING_CATEGORY, nullptr, nullptr},
    {MIREQ_PROGID, nullptr, "Mireq_GetCardInfo Control"},
    {MIREQ_PROGID "\\CLSID", nullptr, "{2107BAAF-3F79-4F87-8746-11F493236D00}"},
    // Its property page.
    {MIREQ_PAGE_KEY, nullptr, "Mireq_GetCardInfo Property Page"},
    {MIREQ_PAGE_KEY "\\InprocServer32", nullptr, "[module]"},
    {MIREQ_PAGE_KEY "\\InprocServer32", "ThreadingModel", "Apartment"},
    // The type library, resource 1 of the module, and its two dispatch interfaces.
    {"TypeLib\\" MIREQ_LIBID "\\1.0", nullptr, "Mireq_GetCardInfo ActiveX Control module"},
    {"TypeLib\\" MIREQ_LIBID "\\1.0\\0\\[win]", nullptr, "[module]"},
    {"TypeLib\\" MIREQ_LIBID "\\1.0\\FLAGS", nullptr, "2"},
    {"TypeLib\\" MIREQ_LIBID "\\1.0\\HELPDIR", nullptr, "[folder]"},
    {"Interface\\{9DBCB113-E573-43F3-8803-ABA3999F4051}", nullptr, "_DMireq_GetCardInfo"},
    {"Interface\\{9DBCB113-E573-43F3-8803-ABA3999F4051}\\ProxyStubClsid32", nullptr,
     MIREQ_DISPATCH_PROXY},
    {"Interface\\{9DBCB113-E573-43F3-8803-ABA3999F4051}\\TypeLib", nullptr, MIREQ_LIBID},
    {"Interface\\{9DBCB113-E573-43F3-8803-ABA3999F4051}\\TypeLib", "Version", "1.0"},
    {"Interface\\{F2E0DFA7-D9D1-4340-91D5-F95359C194FB}", nullptr, "_DMireq_GetCardInfoEvents"},
    {"Interface\\{F2E0DFA7-D9D1-4340-91D5-F95359C194FB}\\ProxyStubClsid32", nullptr,
     MIREQ_DISPATCH_PROXY},
    {"Interface\\{F2E0DFA7-D9D1-4340-91D5-F95359C194FB}\\TypeLib", nullptr, MIREQ_LIBID},
    {"Interface\\{F2E0DFA7-D9D1-4340-91D5-F95359C194FB}\\TypeLib", "Version", "1.0"},
    // The two categories the control implements, described in English.
    {"Component Categories\\" MIREQ_SCRIPTING_CATEGORY, "409",
     "Controls that are safely scriptable"},
    {"Component Categories\\" MIREQ_INITIALISING_CATEGORY, "409",
     "Controls safely initializable from persistent data"},
};

// The keys unregistration removes with everything under them. The category descriptions stay:
// other controls may name them.
inline constexpr const char* kRegistrationTrees[] = {
    MIREQ_CONTROL_KEY,
    MIREQ_PROGID,
    MIREQ_PAGE_KEY,
    "TypeLib\\" MIREQ_LIBID,
    "Interface\\{9DBCB113-E573-43F3-8803-ABA3999F4051}",
    "Interface\\{F2E0DFA7-D9D1-4340-91D5-F95359C194FB}",
};

}  // namespace mireq::com
