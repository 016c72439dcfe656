/*
 * Finds serial and HID devices by reading sysfs, gives the serial ones COM numbers and turns both
 * lists into JSON. ComMappings collects the user's numbers first, because FindSerialPorts needs
 * them to number its ports and to add mapped devices that sysfs does not show. FindHidDevices
 * works on its own and marks the reader by its USB ids. Neither search opens a device: the access
 * fields stay empty for the caller to fill, with AccessOf supplying the words, before
 * DescribePorts builds the result.
 */
#include "ports.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

namespace mireq::cli {
namespace fs = std::filesystem;
namespace {

constexpr int kReaderHidPort = 2001;
const char* const kReaderVendor = "0483";
const char* const kReaderProduct = "5750";

// A missing or unreadable file gives an empty string, which callers take as "not known".
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The USB device (the folder with idVendor) above a tty or hid device, if any.
std::optional<fs::path> UsbDeviceAbove(fs::path device) {
  std::error_code error;
  // Entries under /sys/class are links; only the resolved path has the USB device among its
  // parents.
  device = fs::canonical(device, error);
  if (error) return std::nullopt;
  // Climbs from the nearest folder, so an adapter is found before the hub it hangs on. For
  // .../1-2/1-2:1.0/ttyUSB0 the third folder tried, 1-2, holds idVendor. After eight folders the
  // device counts as not USB.
  for (int depth = 0; depth < 8 && device.has_relative_path(); ++depth) {
    if (fs::exists(device / "idVendor", error)) return device;
    device = device.parent_path();
  }
  return std::nullopt;
}

// "ttyS4" -> 4 for ports numbered by the kernel's serial driver.
std::optional<int> TtySIndex(const std::string& name) {
  static const std::regex kPattern("ttyS([0-9]+)");
  std::smatch match;
  if (!std::regex_match(name, match, kPattern)) return std::nullopt;
  return std::stoi(match[1]);
}

}  // namespace

std::map<int, std::string> ComMappings(char** environment) {
  std::map<int, std::string> mappings;
  // Takes numbers without a leading zero and values that are not empty: MIREQ_COM0 and MIREQ_COM07
  // are ignored. Four digits at most keep stoi in range; the check below then drops 1001 to 9999.
  static const std::regex kPattern("MIREQ_COM([1-9][0-9]{0,3})=(.+)");
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::cmatch match;
    if (!std::regex_match(*entry, match, kPattern)) continue;
    const int n = std::stoi(match[1]);
    if (n <= 1000) mappings[n] = match[2];
  }
  return mappings;
}

std::vector<SerialPortInfo> FindSerialPorts(const fs::path& sysfs,
                                            const std::map<int, std::string>& mappings) {
  std::vector<SerialPortInfo> ports;
  std::error_code error;
  const fs::path tty_class = sysfs / "class" / "tty";
  std::vector<std::string> names;
  // With the error argument a missing folder gives an empty loop instead of an exception, so
  // mapped devices are still listed.
  for (const auto& entry : fs::directory_iterator(tty_class, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Shorter names first puts ttyS2 before ttyS10. The order also decides which unmapped port gets
  // the lowest free number below.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  for (const std::string& name : names) {
    const fs::path node = tty_class / name;
    // Virtual terminals and ptys have no device behind them.
    if (!fs::exists(node / "device", error)) continue;
    const auto index = TtySIndex(name);
    // The legacy serial driver registers ports without hardware; type 0 marks them.
    if (index && ReadLine(node / "type") == "0") continue;
    SerialPortInfo port;
    port.device = "/dev/" + name;
    // The driver entry is a link whose last part is the driver's name; if it cannot be read, the
    // name stays empty.
    port.driver = fs::read_symlink(node / "device" / "driver", error).filename().string();
    if (const auto usb = UsbDeviceAbove(node / "device")) {
      port.vendor_id = ReadLine(*usb / "idVendor");
      port.product_id = ReadLine(*usb / "idProduct");
      port.manufacturer = ReadLine(*usb / "manufacturer");
      port.product = ReadLine(*usb / "product");
    }
    ports.push_back(std::move(port));
  }
  // COM numbers: a MIREQ_COM<n> mapping wins; ttyS<k> is COM k+1 unless that number is mapped
  // elsewhere.
  for (SerialPortInfo& port : ports) {
    // Paths are compared as plain text. There is no early exit, so if MIREQ_COM3 and MIREQ_COM7
    // both name this device, the later one, 7, stays.
    for (const auto& [n, path] : mappings) {
      if (path == port.device) {
        port.com = n;
        port.how = "MIREQ_COM" + std::to_string(n);
      }
    }
    if (port.com) continue;
    // substr(5) drops "/dev/". ttyS0 becomes COM1, but if MIREQ_COM1 names another device it is
    // left without a number here and gets a suggested one below.
    if (const auto index = TtySIndex(port.device.substr(5)); index && !mappings.count(*index + 1)) {
      port.com = *index + 1;
      port.how = "/dev/ttyS<n-1>";
    }
  }
  // Mappings to devices not listed above (a simulator's pty, a device without sysfs entry).
  for (const auto& [n, path] : mappings) {
    const bool listed = std::any_of(ports.begin(), ports.end(), [&](const SerialPortInfo& port) {
      return port.device == path;
    });
    if (listed) continue;
    SerialPortInfo port;
    port.device = path;
    port.com = n;
    port.how = "MIREQ_COM" + std::to_string(n);
    ports.push_back(std::move(port));
  }
  // Suggest free numbers for the rest: past every ttyS slot the kernel made and every mapping.
  std::set<int> taken;
  for (const auto& [n, path] : mappings) taken.insert(n);
  // Goes through names rather than ports, so slots skipped above as having no hardware still block
  // their numbers.
  for (const std::string& name : names) {
    if (const auto index = TtySIndex(name)) taken.insert(*index + 1);
  }
  int next = 1;
  // Fills the lowest gaps: with ttyS0 to ttyS3 present and MIREQ_COM6 set, two unmapped adapters
  // get 5 and 7. Each number is marked as taken at once, so no two ports share a suggestion.
  for (SerialPortInfo& port : ports) {
    if (port.com) continue;
    while (taken.count(next)) ++next;
    port.com = next;
    port.how = "set MIREQ_COM" + std::to_string(next) + "=" + port.device;
    taken.insert(next);
  }
  return ports;
}

std::vector<HidDeviceInfo> FindHidDevices(const fs::path& sysfs) {
  std::vector<HidDeviceInfo> devices;
  std::error_code error;
  // The groups are vendor and product, eight hex digits each. substr(4) below keeps the last four:
  // 0003:00000483:00005750 gives 0483 and 5750.
  static const std::regex kHidId("HID_ID=[0-9A-Fa-f]+:([0-9A-Fa-f]{8}):([0-9A-Fa-f]{8})");
  for (const auto& entry : fs::directory_iterator(sysfs / "class" / "hidraw", error)) {
    HidDeviceInfo device;
    device.device = "/dev/" + entry.path().filename().string();
    std::ifstream uevent(entry.path() / "device" / "uevent");
    for (std::string line; std::getline(uevent, line);) {
      std::smatch match;
      if (std::regex_match(line, match, kHidId)) {
        device.vendor_id = match[1].str().substr(4);
        device.product_id = match[2].str().substr(4);
      } else if (line.rfind("HID_NAME=", 0) == 0) {
        device.name = line.substr(9);
      }
    }
    // Must come before IsReaderUsbId, which compares the text exactly and expects lower case.
    std::transform(device.vendor_id.begin(), device.vendor_id.end(), device.vendor_id.begin(),
                   ::tolower);
    std::transform(device.product_id.begin(), device.product_id.end(), device.product_id.begin(),
                   ::tolower);
    device.reader = IsReaderUsbId(device.vendor_id, device.product_id);
    devices.push_back(std::move(device));
  }
  // Plain text order, unlike the serial list: hidraw10 comes before hidraw2.
  std::sort(devices.begin(), devices.end(),
            [](const HidDeviceInfo& a, const HidDeviceInfo& b) { return a.device < b.device; });
  return devices;
}

Access AccessOf(const platform::OsError& error) {
  switch (error.cause) {
    case platform::OsCause::kNone:
      return "ok";
    case platform::OsCause::kAbsent:
      return "absent";
    case platform::OsCause::kPermission:
      return "permission";
    case platform::OsCause::kBusy:
      return "busy";
    case platform::OsCause::kNotADevice:
      return "not a serial port";
    case platform::OsCause::kHangUp:
    case platform::OsCause::kOther:
      break;
  }
  // Causes without a word of their own are reported in the system's text.
  return error.text;
}

// An exact comparison: the ids must have four digits and no prefix.
bool IsReaderUsbId(const std::string& vendor_id, const std::string& product_id) {
  return vendor_id == kReaderVendor && product_id == kReaderProduct;
}

Json DescribePorts(const std::vector<SerialPortInfo>& serial, const std::vector<HidDeviceInfo>& hid,
                   bool all_hid) {
  Json serial_list = Json::array();
  for (const SerialPortInfo& port : serial) {
    Json item = Json::object();
    item["device"] = port.device;
    // A port without a number gets an empty JSON value, so the key is present in every item;
    // driver, usb, product and access are left out when unknown.
    item["port"] = port.com ? Json(*port.com) : Json();
    item["mapping"] = port.how;
    if (!port.driver.empty()) item["driver"] = port.driver;
    if (!port.vendor_id.empty()) {
      item["usb"] = port.vendor_id + ":" + port.product_id;
      item["product"] =
          port.manufacturer.empty() ? port.product : port.manufacturer + " " + port.product;
    }
    if (!port.access.empty()) item["access"] = port.access;
    serial_list.push_back(std::move(item));
  }
  Json hid_list = Json::array();
  for (const HidDeviceInfo& device : hid) {
    // Other HID devices appear only on request, and then without a port number.
    if (!device.reader && !all_hid) continue;
    Json item = Json::object();
    item["device"] = device.device;
    item["port"] = device.reader ? Json(kReaderHidPort) : Json();
    item["usb"] = device.vendor_id + ":" + device.product_id;
    item["product"] = device.name;
    item["reader"] = device.reader;
    if (device.simulated) item["simulated"] = true;
    if (!device.access.empty()) item["access"] = device.access;
    hid_list.push_back(std::move(item));
  }
  return Json{{"serial", std::move(serial_list)}, {"hid", std::move(hid_list)}};
}

}  // namespace mireq::cli
