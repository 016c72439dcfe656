// Finding readers: serial ports and HID devices as sysfs describes them, with the port number
// to pass to Dev_Connect.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "platform/os_error.h"

namespace mireq::cli {

// Whether a device opens for the user, and if not why: "ok", "absent", "permission", "busy",
// "not a serial port", or the OS's own text. Empty when not tried.
using Access = std::string;

struct SerialPortInfo {
  std::string device;      // "/dev/ttyUSB0"
  std::string driver;      // "ftdi_sio", "serial8250"...
  std::optional<int> com;  // the COM number that reaches it
  std::string how;         // how that number maps: "/dev/ttyS<n-1>" or "MIREQ_COM<n>"
  std::string vendor_id, product_id, manufacturer, product;  // USB adapters only
  Access access;
};

struct HidDeviceInfo {
  std::string device;  // "/dev/hidraw0"
  std::string vendor_id, product_id, name;
  bool reader = false;     // the reader's own vendor and product
  bool simulated = false;  // the simulator's socket that MIREQ_HID_SIM names
  Access access;
};

// The access word for why an open failed ("ok" for no failure).
Access AccessOf(const platform::OsError& error);

// Tries to open the device for reading and writing and closes it again at once (nothing is
// configured or sent). serial: a device that opens but is no serial port says so.
Access ProbeAccess(const std::string& device, bool serial);
// The simulated HID reader at the socket MIREQ_HID_SIM names, when that is set.
std::optional<HidDeviceInfo> SimulatedHidReader();

// Environment variables MIREQ_COM<n> that are set, by n.
std::map<int, std::string> ComMappings(char** environment);

// Serial ports under <sysfs>/class/tty with real hardware behind them, plus whatever a
// MIREQ_COM<n> variable names. Unmapped USB adapters get a free COM number to map.
std::vector<SerialPortInfo> FindSerialPorts(const std::filesystem::path& sysfs,
                                            const std::map<int, std::string>& mappings);
std::vector<HidDeviceInfo> FindHidDevices(const std::filesystem::path& sysfs);

struct SystemPorts {
  std::vector<SerialPortInfo> serial;
  std::vector<HidDeviceInfo> hid;
};
// The ports of this system, each tried for access (HID devices: the readers).
SystemPorts FindSystemPorts();

// The ports of this system (on Linux from $MIREQ_SYSFS or /sys, and the MIREQ_COM<n>
// variables; on Windows the COM devices and the HID devices present), described.
Json ListPorts(bool all_hid);

// The reader's own USB vendor and product ("0483", "5750": four lower-case hex digits each).
bool IsReaderUsbId(const std::string& vendor_id, const std::string& product_id);

// The `ports` command's listing.
Json DescribePorts(const std::vector<SerialPortInfo>& serial, const std::vector<HidDeviceInfo>& hid,
                   bool all_hid);

}  // namespace mireq::cli
