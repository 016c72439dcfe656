// Ports as sysfs and the MIREQ_COM<n> variables show them, each tried for access.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/os_error.h"
#include "platform/posix/hid_hosts.h"
#include "ports.h"

extern char** environ;

namespace mireq::cli {

Access ProbeAccess(const std::string& device, bool serial) {
  // O_NONBLOCK keeps the open from waiting for a modem's carrier signal, and O_NOCTTY keeps the
  // port from becoming our controlling terminal.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return AccessOf(platform::LastOsError("open", device, true));
  // Asked before the close, while the descriptor is still valid.
  const bool tty = isatty(fd) != 0;
  ::close(fd);
  return serial && !tty ? "not a serial port" : "ok";
}

std::optional<HidDeviceInfo> SimulatedHidReader() {
  const char* path = std::getenv("MIREQ_HID_SIM");
  if (path == nullptr || *path == '\0') return std::nullopt;
  HidDeviceInfo device;
  device.device = path;
  device.vendor_id = "0483";
  device.product_id = "5750";
  device.name = "simulated reader (MIREQ_HID_SIM)";
  device.reader = true;
  device.simulated = true;
  const auto host = platform::MakeSocketHidHost(path);
  // A socket cannot be opened like a device file, so access is tried by looking for the reader
  // through the socket host.
  device.access = host->Find(0x0483, 0x5750) ? "ok" : AccessOf(host->last_error());
  return device;
}

SystemPorts FindSystemPorts() {
  const char* sysfs = std::getenv("MIREQ_SYSFS");
  const std::filesystem::path root = sysfs != nullptr && *sysfs ? sysfs : "/sys";
  auto serial = FindSerialPorts(root, ComMappings(environ));
  for (SerialPortInfo& port : serial) port.access = ProbeAccess(port.device, true);
  auto hid = FindHidDevices(root);
  for (HidDeviceInfo& device : hid) {
    if (device.reader) device.access = ProbeAccess(device.device, false);
  }
  if (auto simulated = SimulatedHidReader()) hid.insert(hid.begin(), std::move(*simulated));
  return {std::move(serial), std::move(hid)};
}

Json ListPorts(bool all_hid) {
  const SystemPorts ports = FindSystemPorts();
  return DescribePorts(ports.serial, ports.hid, all_hid);
}

}  // namespace mireq::cli
