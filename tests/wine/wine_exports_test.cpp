// The Windows DLL under Wine: its export table, its resources, and the exports driving the
// reader simulator over COM ports that are links to the simulator's ptys.
//   mireq_wine_test.exe [filter]
// Environment: MIREQ_WINE_COM (reader with the IC, M1 and stripe cards, default 5),
// MIREQ_WINE_ID_COM (reader with the resident ID card, default 6). Work files and images go
// to the current folder.
#include <windows.h>
// clang-format off
#include <ocidl.h>
#include <olectl.h>
#include <urlmon.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "com_client.h"
#include "container_host.h"
#include "container_site.h"
#include "wine_check.h"

namespace {

// Every export of the DLL, named as integrators call it.
constexpr const char* kExports[] = {
    "GetDllVersion",          "Dev_Connect",           "Dev_Disconnect",
    "_Dev_SetBaud@4",         "_Dev_GetFirmVer@8",     "ICCard_Beep",
    "GetFwVersion",           "ModifiedCommandselect", "ICCardPowerOn",
    "ICCardPowerOff",         "ICCardGetCardStatus",   "ICCardSendCommand",
    "ICCardReadInfo",         "ICCardGenARQC",         "ICCardExecScript",
    "ICCardGetTransDetail",   "ICCardGetLoadLog",      "IDCardReadInfo",
    "IDCardReadInfo_TK",      "IDCardReadSam",         "IDCardReadSerialNum",
    "MagStripeReadInfo",      "MagStripeReadInfo_T",   "MagStripeWriteInfo",
    "_Mag_StartReadCard@0",   "_Mag_GetStatus@4",      "_Mag_GetMagData@24",
    "_Mag_StopReadMag@0",     "ETC_ReadCardNum",       "M1Card_Request",
    "M1Card_Request_QL",      "M1Card_Authentication", "M1Card_ReadBlock",
    "M1Card_WriteBlock",      "M1Card_initVal",        "M1Card_ReadVal",
    "M1Card_IncreaseVal",     "M1Card_DecreaseVal",    "M1Card_Restore",
    "M1Card_Transfer",        "GetEF05data",           "GetEF06data",
    "Get_Ht_EF05data",        "DllCanUnloadNow",       "DllGetClassObject",
    "DllRegisterServer",      "DllUnregisterServer",   "Mireq_UsePcscReader",
    "Mireq_GetLastErrorText",
};

HMODULE Module() {
  static HMODULE module = LoadLibraryA("Mireq_GetCardInfo.dll");
  return module;
}

// The export of that name, typed as the declaration of the public header.
template <typename Function>
Function* Export(const char* name) {
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(Module(), name)));
}
#define EXPORT(name) Export<decltype(name)>(#name)

int ComPort(const char* variable, int fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Bmp {
  int width = 0;
  int height = 0;
  int bits = 0;
  // Pixels darker than a threshold: text and photo on a light card.
  int dark = 0;
};

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Sizes and dark pixels of a 24-bit BMP given as a whole file or as a DIB (bitmap resource).
Bmp Inspect(const std::vector<std::uint8_t>& bytes, bool has_file_header) {
  Bmp bmp;
  const std::size_t info = has_file_header ? 14 : 0;
  if (bytes.size() < info + 40 || (has_file_header && (bytes[0] != 'B' || bytes[1] != 'M'))) {
    return bmp;
  }
  bmp.width = static_cast<int>(Le32(&bytes[info + 4]));
  const int height = static_cast<int>(Le32(&bytes[info + 8]));
  bmp.height = height < 0 ? -height : height;
  bmp.bits = bytes[info + 14] | bytes[info + 15] << 8;
  const std::size_t pixels = has_file_header ? Le32(&bytes[10]) : info + Le32(&bytes[info]);
  const std::size_t stride = (static_cast<std::size_t>(bmp.width) * 3 + 3) & ~std::size_t{3};
  if (bmp.bits != 24 || pixels + stride * bmp.height > bytes.size()) return bmp;
  for (int y = 0; y < bmp.height; ++y) {
    const std::uint8_t* row = &bytes[pixels + stride * y];
    for (int x = 0; x < bmp.width; ++x) {
      if (row[3 * x] + row[3 * x + 1] + row[3 * x + 2] < 3 * 96) ++bmp.dark;
    }
  }
  return bmp;
}

std::vector<std::uint8_t> Resource(int id, LPCSTR type) {
  HRSRC found = FindResourceA(Module(), MAKEINTRESOURCEA(id), type);
  if (found == nullptr) return {};
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(Module(), found)));
  return {data, data + SizeofResource(Module(), found)};
}

std::wstring StringResource(int id) {
  const wchar_t* text = nullptr;
  const int n = LoadStringW(Module(), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text), 0);
  return n > 0 ? std::wstring(text, static_cast<std::size_t>(n)) : std::wstring();
}

std::string Utf8(const std::wstring& wide) {
  std::string out(wide.size() * 4 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()),
                                    out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The caption of a DIALOGEX template: after the fixed header come menu and class (each
// none, an ordinal or a text), then the caption.
std::wstring DialogCaption(const std::vector<std::uint8_t>& dialog) {
  if (dialog.size() < 26) return {};
  std::vector<wchar_t> words((dialog.size() - 26) / 2);
  std::memcpy(words.data(), dialog.data() + 26, words.size() * 2);
  std::size_t at = 0;
  for (int field = 0; field < 2 && at < words.size(); ++field) {
    if (words[at] == 0) {
      at += 1;
    } else if (words[at] == 0xFFFF) {
      at += 2;
    } else {
      while (at < words.size() && words[at] != 0) ++at;
      ++at;
    }
  }
  std::wstring caption;
  while (at < words.size() && words[at] != 0) caption.push_back(words[at++]);
  return caption;
}

std::string VersionValue(const char* name) {
  char path[MAX_PATH];
  GetModuleFileNameA(Module(), path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  if (size == 0) return {};
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(path, 0, size, data.data())) return {};
  char* value = nullptr;
  UINT length = 0;
  const std::string key = std::string("\\StringFileInfo\\080404b0\\") + name;
  if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) {
    return {};
  }
  return std::string(value);
}

// --- cases ------------------------------------------------------------------------------------

void ExportTableHasEveryName() {
  CHECK(Module() != nullptr);
  for (const char* name : kExports) {
    if (GetProcAddress(Module(), name) == nullptr) {
      CHECK(std::string("missing export ") + name == "");
    }
  }
  // The decorated six exist only in their decorated form.
  for (const char* plain : {"Dev_SetBaud", "Dev_GetFirmVer", "Mag_StartReadCard", "Mag_GetStatus",
                            "Mag_GetMagData", "Mag_StopReadMag"}) {
    if (GetProcAddress(Module(), plain) != nullptr) {
      CHECK(std::string("undecorated export ") + plain == "");
    }
  }
}

void ResourcesCarryVersionStringsDialogsTemplatesAndFonts() {
  CHECK_EQ(VersionValue("FileVersion"), std::string("1.0.0.1"));
  CHECK_EQ(VersionValue("ProductVersion"), std::string("1.0.0.1"));
  CHECK_EQ(VersionValue("OriginalFilename"), std::string("Mireq_GetCardInfo.ocx"));
  CHECK_EQ(VersionValue("InternalName"), std::string("Mireq_GetCardInfo.ocx"));
  CHECK_EQ(Utf8(StringResource(1)), std::string("Mireq_GetCardInfo Control"));
  CHECK_EQ(Utf8(StringResource(2)), std::string("Mireq_GetCardInfo Property Page"));
  CHECK_EQ(Utf8(StringResource(200)), std::string("\xE5\xB8\xB8\xE8\xA7\x84"));  // 常规
  CHECK_EQ(Utf8(DialogCaption(Resource(1, RT_DIALOG))),
           std::string("\xE5\x85\xB3\xE4\xBA\x8E Mireq_GetCardInfo Control"));  // 关于 ...
  CHECK(!Resource(200, RT_DIALOG).empty());
  const struct {
    int id;
    int width;
    int height;
  } templates[] = {{206, 340, 216}, {207, 340, 217}, {208, 340, 214}, {209, 340, 214}};
  for (const auto& t : templates) {
    const Bmp bmp = Inspect(Resource(t.id, RT_BITMAP), false);
    CHECK_EQ(bmp.width, t.width);
    CHECK_EQ(bmp.height, t.height);
    CHECK_EQ(bmp.bits, 24);
  }
  const Bmp toolbox = Inspect(Resource(1, RT_BITMAP), false);
  CHECK_EQ(toolbox.width, 16);
  CHECK_EQ(toolbox.height, 15);
  CHECK_EQ(toolbox.bits, 4);
  CHECK(Resource(204, RT_RCDATA).size() > 1000);
  CHECK(Resource(205, RT_RCDATA).size() > 1000000);
}

void VersionText() {
  char version[32] = {};
  CHECK_EQ(EXPORT(GetDllVersion)(version), 0);
  CHECK_EQ(std::string(version), std::string("V1.0.1 Build 171227"));
}

void ConnectsWithProbingAndReadsFirmware() {
  const int port = ComPort("MIREQ_WINE_COM", 5);
  CHECK_EQ(EXPORT(Dev_Connect)(port, '0', 9600), 0);
  unsigned char firmware[256] = {};
  int length = 0;
  auto* get_firm_ver = Export<decltype(Dev_GetFirmVer)>("_Dev_GetFirmVer@8");
  CHECK_EQ(get_firm_ver(firmware, &length), 0);
  CHECK(length > 0);
  auto* set_baud = Export<decltype(Dev_SetBaud)>("_Dev_SetBaud@4");
  const int baud_set = set_baud(115200);
  CHECK(baud_set == 0 || baud_set == -3);  // a reader without an ID module does not answer
  CHECK_EQ(EXPORT(ICCard_Beep)(1, 1, 1), 0);
  CHECK_EQ(EXPORT(Dev_Disconnect)(), 0);
}

// The module's own extension: why the last call failed.
std::string LastErrorText() {
  char text[MIREQ_LAST_ERROR_TEXT_SIZE] = {};
  CHECK_EQ(EXPORT(Mireq_GetLastErrorText)(text, sizeof text), 0);
  return text;
}

void MissingPortsFail() {
  // No COM9 link in the prefix, and no HID reader under Wine. The codes stay; the text says
  // which device and why.
  CHECK_EQ(EXPORT(Dev_Connect)(9, '0', 19200), -1);
  const std::string serial = LastErrorText();
  CHECK(serial.rfind("open \\\\.\\COM9: ", 0) == 0);
  CHECK(serial.find("no such device") != std::string::npos);
  CHECK_EQ(EXPORT(Dev_Connect)(2001, '0', 9600), -1);
  CHECK(LastErrorText().find("no HID reader") != std::string::npos);
  CHECK_EQ(EXPORT(Dev_Disconnect)(), 0);
  CHECK_EQ(LastErrorText(), std::string());
}

// Wine's WinSCard fails every call, as a Windows without its smart-card service does: the PC/SC
// route reports the reader unreachable and the reader protocol comes back when it is unset.
void PcscRouteWithoutService() {
  CHECK_EQ(EXPORT(Mireq_UsePcscReader)("contcat=Reader"), MIREQ_E_INVALID_INPUT);
  CHECK(LastErrorText().find("unknown slot \"contcat\"") != std::string::npos);
  CHECK_EQ(EXPORT(Mireq_UsePcscReader)("Any Reader 0"), 0);
  CHECK_EQ(LastErrorText(), std::string());
  unsigned char atr[128] = {};
  int atr_length = 0;
  const int powered = EXPORT(ICCardPowerOn)(0, 2, atr, &atr_length);
  CHECK(powered == MIREQ_E_OPEN_PORT_FAILED || powered == MIREQ_E_POWER_ON_FAILED);
  // The reader and WinSCard's reason, whichever code Wine gives.
  CHECK(LastErrorText().rfind("connect \"Any Reader 0\": ", 0) == 0);
  int status = 0;
  CHECK(EXPORT(ICCardGetCardStatus)(&status) < 0);
  CHECK_EQ(EXPORT(Mireq_UsePcscReader)(nullptr), 0);
}

void PbocTransaction() {
  CHECK_EQ(EXPORT(Dev_Connect)(ComPort("MIREQ_WINE_COM", 5), '0', 9600), 0);
  unsigned char atr[128] = {};
  int atr_length = 0;
  if (!CHECK_EQ(EXPORT(ICCardPowerOn)(0, 2, atr, &atr_length), 0)) return;
  CHECK(atr_length > 0);
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  CHECK_EQ(EXPORT(ICCardReadInfo)(0, 5, "ABEIJGU", info, &info_length), 0);
  CHECK_EQ(std::string(info).substr(0, 1), std::string("A"));
  const char* transaction =
      "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V009DEMO SHOP";
  char field55[MIREQ_ARQC_SIZE] = {};
  int field55_length = 0;
  CHECK_EQ(EXPORT(ICCardGenARQC)(0, 5, transaction, field55, &field55_length), 0);
  CHECK(std::string(field55).find("9F2608") != std::string::npos);
  static char log[MIREQ_CARD_INFO_SIZE];
  int log_length = 0;
  CHECK_EQ(EXPORT(ICCardGetTransDetail)(0, 5, 10, log, &log_length), 0);
  CHECK_EQ(EXPORT(ICCardPowerOff)(), 0);
}

void StripeAndM1() {
  CHECK_EQ(EXPORT(Dev_Connect)(ComPort("MIREQ_WINE_COM", 5), '0', 9600), 0);
  char track2[1024] = {};
  char track3[1024] = {};
  CHECK_EQ(EXPORT(MagStripeReadInfo)(23, 0, track2, track3, 5), 0);
  CHECK_EQ(std::string(track2), std::string("6222020012345678=25121010000012345"));

  unsigned char card_type = 0;
  unsigned char uid_length = 0;
  char uid[21] = {};
  CHECK_EQ(EXPORT(M1Card_Request)(300, &card_type, uid, &uid_length), 0);
  CHECK_EQ(std::string(uid), std::string("DEADBEEF"));
  const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  CHECK_EQ(EXPORT(M1Card_Authentication)(0x60, 2, key), 0);
  CHECK_EQ(EXPORT(M1Card_initVal)(8, 100), 0);
  CHECK_EQ(EXPORT(M1Card_DecreaseVal)(8, 30), 0);
  CHECK_EQ(EXPORT(M1Card_Transfer)(8), 0);
  int value = 0;
  CHECK_EQ(EXPORT(M1Card_ReadVal)(8, &value), 0);
  CHECK_EQ(value, 70);

  // The swipe cycle by the decorated names integrators call (stdcall on x86: a wrong calling
  // convention would unbalance this program's stack).
  auto* start = Export<decltype(Mag_StartReadCard)>("_Mag_StartReadCard@0");
  auto* get_status = Export<decltype(Mag_GetStatus)>("_Mag_GetStatus@4");
  auto* get_data = Export<decltype(Mag_GetMagData)>("_Mag_GetMagData@24");
  auto* stop = Export<decltype(Mag_StopReadMag)>("_Mag_StopReadMag@0");
  if (!CHECK(start != nullptr && get_status != nullptr && get_data != nullptr && stop != nullptr))
    return;
  CHECK_EQ(start(), 0);
  int status = 7;
  CHECK_EQ(get_status(&status), 0);
  CHECK(status == 0 || status == 1);
  char t1[256], t2[1024], t3[1024];
  int l1 = -1, l2 = -1, l3 = -1;
  const int fetched = get_data(t1, t2, t3, &l1, &l2, &l3);
  CHECK(fetched == 0 || fetched == -58);
  CHECK_EQ(stop(), 0);
  CHECK_EQ(EXPORT(Dev_Disconnect)(), 0);
}

// Reads the resident card with images of both kinds: the texts of the record, the head photo
// decoded by the stand-in WltRS.dll beside the module, and faces drawn with the module's fonts.
void IdCardReadWithImages() {
  CHECK_EQ(EXPORT(Dev_Connect)(ComPort("MIREQ_WINE_ID_COM", 6), '0', 9600), 0);
  auto record = std::make_unique<MireqIdCardRecord>();
  const Bmp blank_front = Inspect(Resource(206, RT_BITMAP), false);

  std::memset(record.get(), 0, sizeof *record);
  std::strcpy(record->photoPath, "out\\bmp");
  if (!CHECK_EQ(EXPORT(IDCardReadInfo_TK)(record.get(), 0, 1, 1, 2, 3), 0)) return;
  CHECK_EQ(std::string(record->IDname), std::string("\xD5\xC5\xC8\xFD"));  // 张三 in GBK
  CHECK_EQ(std::string(record->cardID), std::string("110101199001051239"));
  CHECK_EQ(std::string(record->ID_CardTag), std::string("N"));
  const Bmp head = Inspect(ReadFile("out\\bmp\\head.bmp"), true);
  CHECK_EQ(head.width, 102);
  CHECK_EQ(head.height, 126);
  const Bmp front = Inspect(ReadFile("out\\bmp\\front.bmp"), true);
  const Bmp back = Inspect(ReadFile("out\\bmp\\back.bmp"), true);
  CHECK_EQ(front.width, 340);
  CHECK_EQ(front.height, 216);
  CHECK_EQ(back.height, 217);
  // Texts and photo darken the card: far more dark pixels than on the blank template.
  CHECK(front.dark > blank_front.dark + 2000);

  std::memset(record.get(), 0, sizeof *record);
  std::strcpy(record->photoPath, "out\\jpg");
  if (!CHECK_EQ(EXPORT(IDCardReadInfo_TK)(record.get(), 0, 1, 0, 2, 3), 0)) return;
  for (const char* file : {"out\\jpg\\head.jpg", "out\\jpg\\front.jpg", "out\\jpg\\back.jpg"}) {
    const std::vector<std::uint8_t> jpeg = ReadFile(file);
    CHECK(jpeg.size() > 1000 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
  }
  CHECK_EQ(std::string(record->headPhotoBase64).substr(0, 4), std::string("/9j/"));

  unsigned char length = 0;
  char sam[37] = {};
  CHECK_EQ(EXPORT(IDCardReadSam)(&length, sam), 0);
  CHECK(length > 0);
  CHECK_EQ(EXPORT(Dev_Disconnect)(), 0);
}

// Photo paths and image folders as Windows programs write them: either separator, drives,
// shares, trailing separators and folder levels that do not exist yet. MIREQ_WINE_SHARE names
// a share that run.sh provides ("\\\\localhost\\share"); without it shares are left out.
void PhotoPathsAsWindowsWritesThem() {
  CHECK_EQ(EXPORT(Dev_Connect)(ComPort("MIREQ_WINE_ID_COM", 6), '0', 9600), 0);
  const char* share = std::getenv("MIREQ_WINE_SHARE");
  const std::string unc = share != nullptr ? share : "";
  auto record = std::make_unique<MireqIdCardRecord>();
  auto exists = [](const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  };

  struct Single {
    std::string photo_path;
    int result;
    std::string written;  // the file or, when the read cannot write one, the folder made
  };
  std::vector<Single> singles = {
      {"C:\\paths\\back\\a\\b\\head.jpg", 0, "C:\\paths\\back\\a\\b\\head.jpg"},
      {"C:/paths/forward/a/head.jpg", 0, "C:\\paths\\forward\\a\\head.jpg"},
      {"c:\\paths\\mixed/a\\head.jpg", 0, "C:\\paths\\mixed\\a\\head.jpg"},
      {"rel\\a\\head.jpg", 0, "rel\\a\\head.jpg"},
      {"C:head-here.jpg", 0, "C:head-here.jpg"},
      // A folder name is no file name: the folder is made, the photo cannot be written.
      {"C:\\paths\\trailing\\", -3, "C:\\paths\\trailing"},
      {"", -101, ""},
  };
  if (!unc.empty())
    singles.push_back({unc + "\\single\\a\\head.jpg", 0, unc + "\\single\\a\\head.jpg"});
  for (const Single& c : singles) {
    std::memset(record.get(), 0, sizeof *record);
    std::strcpy(record->photoPath, c.photo_path.c_str());
    if (CHECK_EQ(EXPORT(IDCardReadInfo)(record.get(), 0, 1, 1), c.result) && !c.written.empty()) {
      if (!CHECK(exists(c.written))) std::printf("    for %s\n", c.photo_path.c_str());
    }
  }

  struct ImageSet {
    std::string folder;
    std::string head;
  };
  std::vector<ImageSet> sets = {
      {"C:\\paths\\set\\a\\", "C:\\paths\\set\\a\\head.jpg"},
      {"C:/paths/set/b", "C:\\paths\\set\\b\\head.jpg"},
      {"C:/paths/set/c/", "C:\\paths\\set\\c\\head.jpg"},
      {"rel\\set", "rel\\set\\head.jpg"},
  };
  if (!unc.empty()) sets.push_back({unc + "\\set\\", unc + "\\set\\head.jpg"});
  for (const ImageSet& c : sets) {
    std::memset(record.get(), 0, sizeof *record);
    std::strcpy(record->photoPath, c.folder.c_str());
    if (CHECK_EQ(EXPORT(IDCardReadInfo_TK)(record.get(), 0, 1, 0, 2, 3), 0)) {
      if (!CHECK(exists(c.head))) std::printf("    for %s\n", c.folder.c_str());
    }
  }
  CHECK_EQ(EXPORT(Dev_Disconnect)(), 0);
}

// --- the control as a COM object, created through DllGetClassObject without registration ------

using wine_com::Call;
using wine_com::ComPtr;
using wine_com::Get;
using wine_com::I4;
using wine_com::kControlClsid;
using wine_com::kEventsIid;
using wine_com::kPropertyPageClsid;
using wine_com::NameToId;
using wine_com::PutText;
using wine_com::Text;

void ControlObjectWithoutRegistration() {
  CoInitialize(nullptr);
  using GetClassObject = HRESULT __stdcall(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT __stdcall();
  auto* get_class = Export<GetClassObject>("DllGetClassObject");
  auto* can_unload = Export<CanUnloadNow>("DllCanUnloadNow");
  if (!CHECK(get_class != nullptr && can_unload != nullptr)) return;
  {
    ComPtr<IClassFactory> factory;
    if (!CHECK_EQ(get_class(kControlClsid, IID_IClassFactory, factory.out_void()), S_OK)) return;
    ComPtr<IDispatch> control;
    if (!CHECK_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.out_void()), S_OK)) {
      return;
    }
    CHECK_EQ(can_unload(), S_FALSE);

    // Names as the control's own table has them; the type library's extra names are missing.
    DISPID id = 0;
    CHECK_EQ(NameToId(control.p, L"IDname", id), S_OK);
    CHECK_EQ(id, 36L);
    CHECK_EQ(NameToId(control.p, L"idname", id), S_OK);  // case does not matter
    for (const wchar_t* missing : {L"name", L"ffff", L"Get_Ht_EF05data", L"nothing"}) {
      CHECK_EQ(NameToId(control.p, missing, id), DISP_E_UNKNOWNNAME);
    }
    VARIANT result;
    CHECK_EQ(Get(control.p, 56, result), DISP_E_MEMBERNOTFOUND);            // ffff
    CHECK_EQ(Call(control.p, 66, {I4(3)}, result), DISP_E_MEMBERNOTFOUND);  // Get_Ht_EF05data

    // A Chinese text crosses as GBK and comes back unchanged; writing marks the control dirty.
    ComPtr<IPersistStreamInit> persist;
    CHECK_EQ(control->QueryInterface(IID_IPersistStreamInit, persist.out_void()), S_OK);
    CHECK_EQ(persist->IsDirty(), S_FALSE);
    CHECK_EQ(PutText(control.p, 36, L"\x5F20\x4E09"), S_OK);
    CHECK_EQ(Get(control.p, 36, result), S_OK);
    CHECK(result.vt == VT_BSTR && std::wstring(result.bstrVal) == L"\x5F20\x4E09");
    VariantClear(&result);
    CHECK_EQ(persist->IsDirty(), S_OK);

    // Bad input from a script host gives Result codes or dispatch errors, never a crash.
    std::wstring long_apdu(5000, L'0');
    CHECK_EQ(Call(control.p, 6, {I4(0), Text(L"00A40G"), I4(6), Text(L""), I4(0)}, result), S_OK);
    CHECK_EQ(result.lVal, -11L);
    CHECK_EQ(
        Call(control.p, 6, {I4(0), Text(long_apdu.c_str()), I4(5000), Text(L""), I4(0)}, result),
        S_OK);
    CHECK(result.vt == VT_I4 && result.lVal < 0);
    CHECK_EQ(Call(control.p, 6, {I4(0)}, result), DISP_E_BADPARAMCOUNT);
    CHECK_EQ(Call(control.p, 1, {Text(L"five"), I4(48), I4(9600)}, result), DISP_E_TYPEMISMATCH);

    // The type library's view: DISPID 36 is "name" there.
    ComPtr<ITypeInfo> info;
    CHECK_EQ(control->GetTypeInfo(0, 0, info.out()), S_OK);
    if (info.p != nullptr) {
      LPOLESTR names[1] = {const_cast<LPOLESTR>(L"name")};
      MEMBERID member = 0;
      CHECK_EQ(info->GetIDsOfNames(names, 1, &member), S_OK);
      CHECK_EQ(member, 36L);
    }
    ComPtr<IProvideClassInfo> class_info;
    CHECK_EQ(control->QueryInterface(IID_IProvideClassInfo, class_info.out_void()), S_OK);
    ComPtr<ITypeInfo> coclass;
    if (class_info.p != nullptr && CHECK_EQ(class_info->GetClassInfo(coclass.out()), S_OK)) {
      TYPEATTR* attributes = nullptr;
      if (CHECK_EQ(coclass->GetTypeAttr(&attributes), S_OK)) {
        CHECK(attributes->guid == kControlClsid);
        coclass->ReleaseTypeAttr(attributes);
      }
    }

    // Saving keeps the version 1.0 only, and clears the dirty mark.
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    CHECK_EQ(persist->Save(stream, TRUE), S_OK);
    ULARGE_INTEGER size{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &size);
    CHECK_EQ(static_cast<long long>(size.QuadPart), 4LL);
    DWORD version = 0;
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    stream->Read(&version, sizeof version, nullptr);
    CHECK_EQ(static_cast<long long>(version), 0x10000LL);
    stream->Release();
    CHECK_EQ(persist->IsDirty(), S_FALSE);

    ComPtr<ISpecifyPropertyPages> pages;
    CAUUID page_list{};
    CHECK_EQ(control->QueryInterface(IID_ISpecifyPropertyPages, pages.out_void()), S_OK);
    if (pages.p != nullptr && CHECK_EQ(pages->GetPages(&page_list), S_OK)) {
      CHECK(page_list.cElems == 1 && page_list.pElems[0] == kPropertyPageClsid);
      CoTaskMemFree(page_list.pElems);
    }

    // Drawing, as a container asks for it: white fill, then the inscribed ellipse with the
    // surface's own pen (black) and brush (blue here).
    ComPtr<IViewObject2> view;
    CHECK_EQ(control->QueryInterface(IID_IViewObject2, view.out_void()), S_OK);
    if (view.p != nullptr) {
      BITMAPINFO bmi{};
      bmi.bmiHeader = {sizeof(BITMAPINFOHEADER), 60, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
      void* bits = nullptr;
      HDC dc = CreateCompatibleDC(nullptr);
      HBITMAP surface = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
      auto* pixels = static_cast<std::uint32_t*>(bits);
      std::fill(pixels, pixels + 60 * 40, 0x00FF0000u);  // red: what the fill must cover
      SelectObject(dc, surface);
      HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
      SelectObject(dc, blue);
      SelectObject(dc, GetStockObject(BLACK_PEN));
      const RECTL bounds = {0, 0, 60, 40};
      CHECK_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr,
                          nullptr, 0),
               S_OK);
      GdiFlush();
      auto at = [&](int x, int y) { return pixels[y * 60 + x] & 0xFFFFFF; };
      CHECK_EQ(static_cast<long long>(at(0, 0)), 0xFFFFFFLL);    // corner: white fill
      CHECK_EQ(static_cast<long long>(at(59, 39)), 0xFFFFFFLL);  // opposite corner
      CHECK_EQ(static_cast<long long>(at(30, 20)), 0x0000FFLL);  // centre: the blue brush
      CHECK_EQ(static_cast<long long>(at(30, 0)), 0x000000LL);   // top of the ellipse: pen
      DeleteObject(surface);
      DeleteObject(blue);
      DeleteDC(dc);
    }
  }
  CHECK_EQ(can_unload(), S_OK);
  CoUninitialize();
}

// The control in a container: status, events, in-place activation, and its property page.
void ControlInAContainer() {
  CoInitialize(nullptr);
  using GetClassObject = HRESULT __stdcall(REFCLSID, REFIID, void**);
  auto* get_class = Export<GetClassObject>("DllGetClassObject");
  HWND parent = CreateWindowExW(0, L"STATIC", L"container", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
  if (!CHECK(parent != nullptr)) {
    std::printf("  no window: error %lu\n", GetLastError());
    return;
  }
  {
    ComPtr<IClassFactory> factory;
    if (!CHECK_EQ(get_class(kControlClsid, IID_IClassFactory, factory.out_void()), S_OK)) return;
    ComPtr<IOleObject> object;
    if (!CHECK_EQ(factory->CreateInstance(nullptr, IID_IOleObject, object.out_void()), S_OK)) {
      return;
    }
    DWORD status = 0;
    CHECK_EQ(object->GetMiscStatus(DVASPECT_CONTENT, &status), S_OK);
    CHECK_EQ(static_cast<long long>(status), 0x20191LL);

    // Events: sinks connect and disconnect; only the control's event interface is offered.
    ComPtr<IConnectionPointContainer> container;
    CHECK_EQ(object->QueryInterface(IID_IConnectionPointContainer, container.out_void()), S_OK);
    ComPtr<IConnectionPoint> point;
    ComPtr<IConnectionPoint> none;
    CHECK_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, none.out()),
             CONNECT_E_NOCONNECTION);
    if (CHECK_EQ(container->FindConnectionPoint(kEventsIid, point.out()), S_OK)) {
      ComPtr<IDispatch> sink;  // any IDispatch can listen: another control will do
      factory->CreateInstance(nullptr, IID_IDispatch, sink.out_void());
      DWORD cookie = 0;
      CHECK_EQ(point->Advise(sink.p, &cookie), S_OK);
      CHECK_EQ(point->Unadvise(cookie), S_OK);
      CHECK_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    }

    // In-place activation makes a child window of the container's; deactivation removes it.
    wine_com::Site site(parent);
    CHECK_EQ(object->SetClientSite(&site), S_OK);
    const RECT area = {10, 10, 110, 60};
    CHECK_EQ(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, parent, &area), S_OK);
    ComPtr<IOleInPlaceObject> in_place;
    CHECK_EQ(object->QueryInterface(IID_IOleInPlaceObject, in_place.out_void()), S_OK);
    HWND window = nullptr;
    if (in_place.p != nullptr && CHECK_EQ(in_place->GetWindow(&window), S_OK)) {
      CHECK(GetParent(window) == parent);
      CHECK_EQ(site.activated, 1);
      CHECK_EQ(in_place->InPlaceDeactivate(), S_OK);
      CHECK(!IsWindow(window));
      CHECK_EQ(site.deactivated, 1);
    }
    CHECK_EQ(object->Close(OLECLOSE_NOSAVE), S_OK);
    CHECK_EQ(object->SetClientSite(nullptr), S_OK);
  }
  {
    // The property page: caption "常规", shown inside the frame the host gives it.
    ComPtr<IClassFactory> factory;
    if (!CHECK_EQ(get_class(kPropertyPageClsid, IID_IClassFactory, factory.out_void()), S_OK)) {
      return;
    }
    ComPtr<IPropertyPage> page;
    if (!CHECK_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, page.out_void()), S_OK)) {
      return;
    }
    PROPPAGEINFO info{};
    if (CHECK_EQ(page->GetPageInfo(&info), S_OK)) {
      CHECK(info.pszTitle != nullptr && std::wstring(info.pszTitle) == L"\x5E38\x89C4");
      CHECK(info.size.cx > 0 && info.size.cy > 0);
      CoTaskMemFree(info.pszTitle);
    }
    const RECT area = {0, 0, 250, 100};
    CHECK_EQ(page->Activate(parent, &area, FALSE), S_OK);
    CHECK_EQ(page->IsPageDirty(), S_FALSE);
    CHECK_EQ(page->Deactivate(), S_OK);
  }
  DestroyWindow(parent);
  CoUninitialize();
}
// --- the site lock ------------------------------------------------------------------------------

// A web page's site as far as the lock looks: its container moniker names the document's
// address (what an HTML document's site answers), without any browser or MSHTML.
class PageSite final : public IOleClientSite {
 public:
  explicit PageSite(const wchar_t* url) {
    if (url != nullptr) CreateURLMonikerEx(nullptr, url, &moniker_, URL_MK_UNIFORM);
  }
  ~PageSite() {
    if (moniker_ != nullptr) moniker_->Release();
  }
  PageSite(const PageSite&) = delete;
  PageSite& operator=(const PageSite&) = delete;
  bool ok() const { return moniker_ != nullptr; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) {
      *object = static_cast<IOleClientSite*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD which, IMoniker** moniker) override {
    *moniker = nullptr;
    if (which != OLEWHICHMK_CONTAINER || moniker_ == nullptr) return E_FAIL;
    moniker_->AddRef();
    *moniker = moniker_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

 private:
  IMoniker* moniker_ = nullptr;
};

// Sets (or, with nullptr, removes) AllowedSites in one view of the registry.
void SetAllowedSites(REGSAM view, const wchar_t* sites) {
  HKEY key = nullptr;
  if (!CHECK_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Mireq", 0, nullptr, 0,
                                KEY_SET_VALUE | view, nullptr, &key, nullptr),
                static_cast<LONG>(ERROR_SUCCESS))) {
    return;
  }
  if (sites == nullptr) {
    RegDeleteValueW(key, L"AllowedSites");
  } else {
    RegSetValueExW(key, L"AllowedSites", 0, REG_SZ, reinterpret_cast<const BYTE*>(sites),
                   static_cast<DWORD>((wcslen(sites) + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// The lock's decisions through the control itself, sited as a page of each address: listed,
// unlisted, "*", an empty list, the list in the other registry view, no page at all; sited
// through IOleObject and through IObjectWithSite. A refused page's first call fails with an
// access error and reads nothing.
void SiteLockOfAPage() {
  CoInitialize(nullptr);
  using GetClassObject = HRESULT __stdcall(REFCLSID, REFIID, void**);
  auto* get_class = Export<GetClassObject>("DllGetClassObject");
  if (!CHECK(get_class != nullptr)) return;
  const REGSAM own_view = sizeof(void*) == 8 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
  const REGSAM other_view = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  struct Case {
    const char* what;
    const wchar_t* page;  // nullptr: sited by a container that is no page
    const wchar_t* own;   // the list in the control's own registry view, nullptr: none
    const wchar_t* other;
    bool with_site;  // IObjectWithSite rather than IOleObject
    bool allowed;
  };
  const wchar_t* list = L"https://counter.example.bank\r\nhttp://intranet.example:8080";
  const Case cases[] = {
      {"listed", L"https://counter.example.bank/read.html", list, nullptr, false, true},
      {"listed, through IObjectWithSite", L"https://counter.example.bank/", list, nullptr, true,
       true},
      {"listed with its port", L"http://intranet.example:8080/", list, nullptr, false, true},
      {"unlisted", L"https://evil.example/read.html", list, nullptr, false, false},
      {"unlisted, through IObjectWithSite", L"https://evil.example/", list, nullptr, true, false},
      {"listed host, other port", L"https://counter.example.bank:8443/", list, nullptr, false,
       false},
      {"a star", L"https://evil.example/", L"*", nullptr, false, true},
      {"an empty list", L"https://counter.example.bank/", L"", nullptr, false, false},
      {"no list", L"https://counter.example.bank/", nullptr, nullptr, false, false},
      {"listed in the other view", L"https://counter.example.bank/", nullptr, list, false, true},
      {"no page, no list", nullptr, nullptr, nullptr, false, true},
  };
  for (const Case& c : cases) {
    std::printf("  %s\n", c.what);
    SetAllowedSites(own_view, c.own);
    SetAllowedSites(other_view, c.other);
    PageSite site(c.page);
    if (c.page != nullptr && !CHECK(site.ok())) continue;
    ComPtr<IClassFactory> factory;
    if (!CHECK_EQ(get_class(kControlClsid, IID_IClassFactory, factory.out_void()), S_OK)) break;
    ComPtr<IDispatch> control;
    if (!CHECK_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.out_void()), S_OK)) {
      break;
    }
    if (c.with_site) {
      ComPtr<IObjectWithSite> with_site;
      CHECK_EQ(control->QueryInterface(IID_IObjectWithSite, with_site.out_void()), S_OK);
      if (with_site.p != nullptr) CHECK_EQ(with_site->SetSite(&site), S_OK);
    } else {
      ComPtr<IOleObject> object;
      CHECK_EQ(control->QueryInterface(IID_IOleObject, object.out_void()), S_OK);
      if (object.p != nullptr) CHECK_EQ(object->SetClientSite(&site), S_OK);
    }
    // c_GetDllVersion, then c_IDCardReadInfo with a photo in a folder the read would make.
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    const HRESULT version =
        control->Invoke(54, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &exception, nullptr);
    VariantClear(&result);
    if (c.allowed) {
      CHECK_EQ(version, S_OK);
    } else {
      CHECK_EQ(version, DISP_E_EXCEPTION);
      CHECK_EQ(exception.scode, E_ACCESSDENIED);
      CHECK(exception.bstrDescription != nullptr &&
            std::wstring(exception.bstrDescription).find(L"AllowedSites") != std::wstring::npos);
      VARIANT read;
      CHECK_EQ(Call(control.p, 12, {Text(L"site-lock\\zp.jpg"), I4(1), I4(1)}, read),
               E_ACCESSDENIED);
      CHECK(GetFileAttributesA("site-lock") == INVALID_FILE_ATTRIBUTES);
    }
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
  SetAllowedSites(own_view, nullptr);
  SetAllowedSites(other_view, nullptr);
  CoUninitialize();
}

// Run by tests/wine/run.sh from a folder holding a planted WltRS.dll, with the module copied to
// a folder without one (MIREQ_WINE_PLANTED=1): the module must not load the decoder from the
// current folder, so the read with images fails for want of a decoder.
void PlantedDecoderIsNotLoaded() {
  const char* planted = std::getenv("MIREQ_WINE_PLANTED");
  if (planted == nullptr || *planted == '\0') return;
  CHECK_EQ(EXPORT(Dev_Connect)(ComPort("MIREQ_WINE_ID_COM", 6), '0', 9600), 0);
  auto record = std::make_unique<MireqIdCardRecord>();
  std::memset(record.get(), 0, sizeof *record);
  std::strcpy(record->photoPath, "planted");
  CHECK_EQ(EXPORT(IDCardReadInfo_TK)(record.get(), 0, 1, 1, 2, 3), -8);
  CHECK(GetModuleHandleA("WltRS.dll") == nullptr);
  EXPORT(Dev_Disconnect)();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<wine_check::Case> cases = {
      {"ExportTableHasEveryName", ExportTableHasEveryName},
      {"ResourcesCarryVersionStringsDialogsTemplatesAndFonts",
       ResourcesCarryVersionStringsDialogsTemplatesAndFonts},
      {"VersionText", VersionText},
      {"ConnectsWithProbingAndReadsFirmware", ConnectsWithProbingAndReadsFirmware},
      {"MissingPortsFail", MissingPortsFail},
      {"PcscRouteWithoutService", PcscRouteWithoutService},
      {"PbocTransaction", PbocTransaction},
      {"StripeAndM1", StripeAndM1},
      {"IdCardReadWithImages", IdCardReadWithImages},
      {"PhotoPathsAsWindowsWritesThem", PhotoPathsAsWindowsWritesThem},
      {"ControlObjectWithoutRegistration", ControlObjectWithoutRegistration},
      {"ControlInAContainer", ControlInAContainer},
      {"ControlEmbeddedAsContainersDo",
       [] {
         CoInitialize(nullptr);
         wine_container::ControlEmbeddedAsContainersDo(Module());
         CoUninitialize();
       }},
      {"SiteLockOfAPage", SiteLockOfAPage},
      {"PlantedDecoderIsNotLoaded", PlantedDecoderIsNotLoaded},
  };
  if (Module() == nullptr) {
    std::printf("Mireq_GetCardInfo.dll does not load (error %lu)\n", GetLastError());
    return 1;
  }
  return wine_check::RunAll(cases, argc > 1 ? argv[1] : nullptr);
}
