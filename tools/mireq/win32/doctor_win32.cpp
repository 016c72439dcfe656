// The doctor's questions to Windows: the control's registration in both registry views, the
// bridge's Run entry and its approval pipe.
#include <windows.h>

#include <filesystem>
#include <sstream>

#include "Mireq_GetCardInfo.h"
#include "doctor_probe.h"

namespace mireq::cli {
namespace {

constexpr wchar_t kControlServerKey[] =
    L"CLSID\\{2107BAAF-3F79-4F87-8746-11F493236D00}\\InprocServer32";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// A string value of a key in one registry view, or "".
std::wstring ReadValue(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return {};
  wchar_t value[1024] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  const LONG read =
      RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(opened);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  std::wstring text(value);
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[1024] = {};
    if (ExpandEnvironmentStringsW(text.c_str(), expanded, 1024) > 0) text = expanded;
  }
  return text;
}

std::wstring UserName() {
  wchar_t name[257];
  DWORD length = 257;
  if (!GetUserNameW(name, &length) || length == 0) return L"unknown";
  return std::wstring(name, length - 1);
}

}  // namespace

std::optional<std::vector<std::string>> InstalledUdevRules() {
  return std::nullopt;
}

void ProbeBridge(BridgeProbe& probe, const std::string& /*state_folder*/) {
  // The bridge makes its pipe before it serves, so the pipe tells that it runs on that port.
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\mireq-bridge-" + UserName() + L"-" + std::to_wstring(probe.port);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 3; ++attempt) {
    pipe = CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    if (GetLastError() != ERROR_PIPE_BUSY) return;
    probe.running = true;
    WaitNamedPipeW(pipe_name.c_str(), 1000);
  }
  if (pipe == INVALID_HANDLE_VALUE) return;
  probe.running = true;
  DWORD written = 0;
  std::string answer;
  if (WriteFile(pipe, "list\n", 5, &written, nullptr)) {
    char chunk[512];
    DWORD got = 0;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0 && answer.size() < 65536) {
      answer.append(chunk, got);
    }
  }
  CloseHandle(pipe);
  std::istringstream lines(answer);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("paired ", 0) == 0) probe.paired.push_back(line.substr(7));
    if (line.rfind("waiting ", 0) == 0) probe.waiting.push_back(line.substr(8));
    if (line == "ok") probe.listed = true;
  }
}

std::optional<WindowsProbe> ProbeWindows() {
  WindowsProbe probe;
  const std::wstring server64 =
      ReadValue(HKEY_CLASSES_ROOT, kControlServerKey, nullptr, KEY_WOW64_64KEY);
  const std::wstring server32 =
      ReadValue(HKEY_CLASSES_ROOT, kControlServerKey, nullptr, KEY_WOW64_32KEY);
  std::error_code error;
  probe.control64 = Narrow(server64);
  probe.control64_exists = !server64.empty() && std::filesystem::exists(server64, error);
  probe.control32 = Narrow(server32);
  probe.control32_exists = !server32.empty() && std::filesystem::exists(server32, error);
  std::wstring run = ReadValue(HKEY_LOCAL_MACHINE, kRunKey, L"mireq-bridge", KEY_WOW64_64KEY);
  if (run.empty()) run = ReadValue(HKEY_CURRENT_USER, kRunKey, L"mireq-bridge", KEY_WOW64_64KEY);
  probe.run_key = Narrow(run);
  return probe;
}

std::string ModuleFolder() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&GetDllVersion), &module)) {
    return {};
  }
  wchar_t path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) return {};
  return Narrow(std::filesystem::path(path).parent_path().wstring());
}

std::string WriteNewPrivateFile(const std::string& path, const std::string& text) {
  // CREATE_NEW never opens what is there, a link included. The file inherits the folder's
  // access list, as the user's own files do.
  const std::filesystem::path file = std::filesystem::u8path(path);
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_FILE_EXISTS
               ? path + " exists already (a bundle is never written over)"
               : path + ": cannot create it (error " + std::to_string(GetLastError()) + ")";
  }
  DWORD written = 0;
  const bool wrote =
      WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
      written == text.size();
  CloseHandle(handle);
  if (!wrote) {
    DeleteFileW(file.c_str());
    return path + ": the write failed";
  }
  return {};
}

std::string SystemDescription() {
  return "Windows";
}

}  // namespace mireq::cli
