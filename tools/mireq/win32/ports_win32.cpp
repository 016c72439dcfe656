// Ports as Windows shows them: the COM devices the system names, and the HID devices present
// with the vendor and product in their device paths.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on
// mingw-w64 declares these C functions without extern "C".
extern "C" {
#include <hidsdi.h>
}

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "ports.h"

namespace mireq::cli {
namespace {

constexpr int kLastComPort = 256;

std::vector<SerialPortInfo> FindComPorts() {
  std::vector<SerialPortInfo> ports;
  // Tries each name from COM1 to COM256 in turn, so the list comes out in numeric order.
  for (int n = 1; n <= kLastComPort; ++n) {
    const std::string name = "COM" + std::to_string(n);
    char target[1024] = {};
    // Zero means the system has no device of that name; otherwise target receives the device path
    // behind it, which is shown as the driver.
    if (QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) continue;
    SerialPortInfo port;
    port.device = name;
    port.driver = target;
    port.com = n;
    port.how = name;
    ports.push_back(std::move(port));
  }
  return ports;
}

// The four hex digits after "vid_" or "pid_" in a device path, in lower case.
std::string UsbIdIn(std::string path, const char* key) {
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t at = path.find(key);
  // Both keys are four characters long, so at + 4 is the first digit: "vid_1a2b" gives "1a2b". A
  // path without the key gives an empty id.
  return at == std::string::npos ? std::string() : path.substr(at + 4, 4);
}

std::vector<HidDeviceInfo> FindHidDevicesPresent() {
  std::vector<HidDeviceInfo> devices;
  GUID hid_class;
  HidD_GetHidGuid(&hid_class);
  HDEVINFO set =
      SetupDiGetClassDevsA(&hid_class, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  // Failure is INVALID_HANDLE_VALUE here, not null; the caller then gets an empty list.
  if (set == INVALID_HANDLE_VALUE) return devices;
  SP_DEVICE_INTERFACE_DATA interface_data = {};
  // SetupAPI checks this size and refuses the structure unless it is set before the first call.
  interface_data.cbSize = sizeof interface_data;
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid_class, i, &interface_data);
       ++i) {
    DWORD size = 0;
    // The detail ends in a path of varying length, so it is asked for twice: this call has no
    // buffer and only reports the size needed, the second one fills it.
    SetupDiGetDeviceInterfaceDetailA(set, &interface_data, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
    std::vector<char> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // The size of the fixed structure, not of the whole buffer, which is passed separately as
    // size.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!SetupDiGetDeviceInterfaceDetailA(set, &interface_data, detail, size, nullptr, nullptr)) {
      continue;
    }
    HidDeviceInfo device;
    device.device = detail->DevicePath;
    device.vendor_id = UsbIdIn(device.device, "vid_");
    device.product_id = UsbIdIn(device.device, "pid_");
    device.reader = IsReaderUsbId(device.vendor_id, device.product_id);
    devices.push_back(std::move(device));
  }
  // Frees the set once the loop is done; the paths were already copied into strings.
  SetupDiDestroyDeviceInfoList(set);
  return devices;
}

}  // namespace

// Finds out whether a device can be used by opening it for reading and writing and closing it at
// once; nothing is sent to it.
Access ProbeAccess(const std::string& device, bool serial) {
  const std::string path = serial && device.rfind("COM", 0) == 0 ? "\\\\.\\" + device : device;
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              serial ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return "ok";
  }
  return AccessOf(platform::LastOsError("open", path, true));
}

// The simulator serves its HID socket on POSIX systems only.
std::optional<HidDeviceInfo> SimulatedHidReader() {
  return std::nullopt;
}

SystemPorts FindSystemPorts() {
  auto serial = FindComPorts();
  for (SerialPortInfo& port : serial) port.access = ProbeAccess(port.device, true);
  auto hid = FindHidDevicesPresent();
  for (HidDeviceInfo& device : hid) {
    if (device.reader) device.access = ProbeAccess(device.device, false);
  }
  return {std::move(serial), std::move(hid)};
}

Json ListPorts(bool all_hid) {
  const SystemPorts ports = FindSystemPorts();
  return DescribePorts(ports.serial, ports.hid, all_hid);
}

}  // namespace mireq::cli
