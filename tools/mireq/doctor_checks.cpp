#include "doctor_checks.h"

#include <algorithm>

#include "result_text.h"

namespace mireq::cli {
namespace {

constexpr char kUdevRule[] = "packaging/70-mireq.rules";

std::string Joined(const std::vector<std::string>& items, const char* separator = ", ") {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

Check Ok(std::string name, std::string detail) {
  return {std::move(name), CheckState::kOk, std::move(detail), {}};
}
Check Problem(std::string name, std::string detail, std::string hint) {
  return {std::move(name), CheckState::kProblem, std::move(detail), std::move(hint)};
}
Check Skipped(std::string name, std::string detail) {
  return {std::move(name), CheckState::kSkipped, std::move(detail), {}};
}

std::string UdevHint(const DeskProbe& desk) {
  if (desk.udev_rules && !desk.udev_rules->empty()) {
    return "the udev rule is installed (" + Joined(*desk.udev_rules) +
           "): unplug the reader and plug it in again, or run 'sudo udevadm trigger'";
  }
  return std::string("install the udev rule: sudo cp ") + kUdevRule +
         " /etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm trigger";
}

// A device that does not open: what it means and what to do.
Check AccessCheck(const std::string& name, const std::string& access, bool serial,
                  const DeskProbe& desk, const std::string& mapping) {
  if (access == "ok" || access.empty()) return Ok(name, "opens");
  if (access == "permission") {
    if (serial) {
      return Problem(name, "no permission to open it",
                     "add the user to the dialout group: sudo usermod -aG dialout $USER, then log "
                     "out and in again");
    }
    return Problem(name, "no permission to open it", UdevHint(desk));
  }
  if (access == "busy") {
    return Problem(
        name, "another program holds it",
        "close the other program (sudo fuser -v " + name.substr(name.find('/')) + " names it)");
  }
  if (access == "absent") {
    return Problem(name, "no such device",
                   mapping.rfind("MIREQ_COM", 0) == 0
                       ? "plug the adapter in, or set " + mapping + " to a device that exists"
                       : "plug the reader in again");
  }
  if (access == "not a serial port") {
    return Problem(name, "not a serial port",
                   "point " + (mapping.empty() ? std::string("MIREQ_COM<n>") : mapping) +
                       " at the serial device (mireq ports lists them)");
  }
  return Problem(name, "does not open: " + access, "mireq ports --all shows what is there");
}

// Whether the port the reader was tried on opened in the port check.
bool PortOpened(const DeskProbe& desk, int port) {
  for (const SerialPortInfo& serial : desk.serial) {
    if (serial.com == port && serial.access == "ok") return true;
  }
  return false;
}

constexpr char kSilentLineHint[] =
    "check the cable, the reader's power and the line speed (--baud; the reader starts at 9600)";

std::string ReaderHint(const ReaderProbe& reader, const DeskProbe& desk) {
  const bool serial = reader.port >= 1 && reader.port <= 1000;
  switch (reader.code) {
    case -1:
    case -20:
      // The device opens, so the connect failed for want of an answer.
      if (serial && PortOpened(desk, reader.port)) {
        return std::string("the port opens but no reader answers on it: ") + kSilentLineHint;
      }
      return serial ? "check the port above; 'mireq ports' lists the serial ports and their numbers"
                    : "check the HID reader above: plugged in, and the udev rule installed";
    case -19:
      return "give a port from 'mireq ports' with --port N";
    case -3:
    case -4:
    case -5:
    case -22:
      return serial ? kSilentLineHint : "unplug the reader and plug it in again";
    default:
      break;
  }
  return "run the command again with --trace and send the bundle (mireq doctor --bundle FILE)";
}

Check ReaderCheck(const DeskProbe& desk) {
  if (!desk.reader) {
    if (!desk.pcsc.setting.empty()) {
      return Skipped("reader",
                     "no multi-function reader found; the IC card commands go to the "
                     "PC/SC readers below");
    }
    return Problem("reader", "no reader found to try",
                   "plug the reader in (USB), or give --port N for one on a serial port");
  }
  const ReaderProbe& reader = *desk.reader;
  const std::string where = "port " + std::to_string(reader.port);
  if (reader.code != 0) {
    std::string detail = "no answer on " + where + ": " + FormatResult(reader.code, "Dev_Connect");
    if (!reader.error_text.empty()) detail += "; " + reader.error_text;
    return Problem("reader", detail, ReaderHint(reader, desk));
  }
  std::string detail = "answers on " + where;
  if (!reader.firmware.empty()) detail += ", firmware " + reader.firmware;
  if (!reader.modules.empty()) {
    std::vector<std::string> modules;
    for (const auto& [name, version] : reader.modules) modules.push_back(name + " " + version);
    detail += "; modules " + Joined(modules);
  }
  return Ok("reader", detail);
}

// The reader names a setting asks for by name ("*" asks for none in particular).
std::vector<std::string> NamedReaders(const std::string& setting) {
  std::vector<std::string> names;
  auto add = [&](std::string name) {
    if (!name.empty() && name != "*") names.push_back(std::move(name));
  };
  if (setting.find('=') == std::string::npos) {
    add(setting);
    return names;
  }
  std::size_t start = 0;
  while (start <= setting.size()) {
    std::size_t end = setting.find(';', start);
    if (end == std::string::npos) end = setting.size();
    const std::string item = setting.substr(start, end - start);
    if (const std::size_t equals = item.find('='); equals != std::string::npos) {
      add(item.substr(equals + 1));
    }
    start = end + 1;
  }
  return names;
}

Check PcscCheck(const PcscProbe& pcsc) {
  if (pcsc.setting.empty()) {
    return Skipped("pc/sc", "not asked for (MIREQ_PCSC, mireq.conf or --pcsc)");
  }
  const std::string asked = pcsc.source + " " + pcsc.setting;
  if (!pcsc.error.empty()) {
    if (pcsc.error.find("no reader") != std::string::npos ||
        pcsc.error.find("No reader") != std::string::npos) {
      return Problem("pc/sc", asked + ": the service has no reader (" + pcsc.error + ")",
                     "plug the PC/SC reader in; 'mireq readers' lists what the service sees");
    }
    return Problem("pc/sc", asked + ": the service does not answer (" + pcsc.error + ")",
                   "start the PC/SC service: sudo apt install pcscd && sudo systemctl start "
                   "pcscd.socket");
  }
  for (const std::string& name : NamedReaders(pcsc.setting)) {
    if (std::find(pcsc.readers.begin(), pcsc.readers.end(), name) == pcsc.readers.end()) {
      return Problem("pc/sc",
                     asked + ": no reader " + name + " (readers: " +
                         (pcsc.readers.empty() ? "none" : Joined(pcsc.readers)) + ")",
                     "set MIREQ_PCSC to a name 'mireq readers' shows, or plug that reader in");
    }
  }
  return Ok("pc/sc", asked + "; readers: " + Joined(pcsc.readers));
}

}  // namespace

std::pair<std::string, bool> TraceWhere(const std::optional<std::string>& value) {
  if (!value || value->empty() || *value == "0") return {"off", true};
  if (*value == "1") return {"on, to standard error, personal data left out", true};
  if (*value == "full") return {"on, to standard error, PERSONAL DATA INCLUDED", true};
  if (value->front() == '/')
    return {"on, appended to " + *value + ", personal data left out", true};
  if (value->rfind("full:/", 0) == 0) {
    return {"on, appended to " + value->substr(5) + ", PERSONAL DATA INCLUDED", true};
  }
  return {"MIREQ_DEBUG=" + *value + " is no setting, so the trace is off", false};
}

std::string TraceFile(const std::optional<std::string>& value) {
  if (!value || value->empty()) return {};
  if (value->front() == '/') return *value;
  if (value->rfind("full:/", 0) == 0) return value->substr(5);
  return {};
}

bool LoopbackOrigin(const std::string& origin) {
  const std::size_t scheme = origin.find("://");
  std::string host = scheme == std::string::npos ? origin : origin.substr(scheme + 3);
  if (host.rfind("[::1]", 0) == 0) return true;
  host = host.substr(0, host.find(':'));
  if (host == "localhost") return true;
  // 127.0.0.0/8 written as an address, not a name that starts so.
  return host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos;
}

std::vector<Check> DeskChecks(const DeskProbe& desk) {
  std::vector<Check> checks;
  if (desk.module_version) {
    checks.push_back(Ok("module", *desk.module_version));
  } else {
    checks.push_back(Problem("module", "GetDllVersion failed",
                             "install the module again (the mireq package, or the .msi)"));
  }

  if (desk.serial.empty()) checks.push_back(Skipped("serial", "no serial port found"));
  for (const SerialPortInfo& port : desk.serial) {
    std::string name = "serial " + port.device;
    // Windows names the device so already.
    if (port.com && port.device != "COM" + std::to_string(*port.com)) {
      name += " (COM " + std::to_string(*port.com) + ")";
    }
    checks.push_back(AccessCheck(name, port.access, true, desk, port.how));
  }
  if (desk.hid.empty()) checks.push_back(Skipped("hid", "no HID reader found (USB 0483:5750)"));
  for (const HidDeviceInfo& device : desk.hid) {
    checks.push_back(AccessCheck("hid " + device.device + (device.simulated ? " (simulated)" : ""),
                                 device.access, false, desk, {}));
  }
  if (desk.udev_rules) {
    if (desk.udev_rules->empty()) {
      checks.push_back(Skipped("udev rule",
                               "70-mireq.rules is not installed in "
                               "/etc/udev/rules.d or /lib/udev/rules.d (the USB-HID "
                               "reader then opens for root only)"));
    } else {
      checks.push_back(Ok("udev rule", Joined(*desk.udev_rules)));
    }
  }

  checks.push_back(ReaderCheck(desk));
  checks.push_back(PcscCheck(desk.pcsc));

  const auto [trace, trace_valid] = TraceWhere(desk.trace);
  if (!trace_valid) {
    checks.push_back(
        Problem("trace", trace, "set MIREQ_DEBUG to 1, full, an absolute file path, or unset it"));
  } else if (trace.find("PERSONAL DATA") != std::string::npos) {
    checks.push_back(Problem("trace", trace,
                             "personal data is being logged: set MIREQ_DEBUG=1 (or a file path) "
                             "unless a developer is at a test card"));
  } else {
    checks.push_back(Ok("trace", trace));
  }

  const BridgeProbe& bridge = desk.bridge;
  const std::string on = "127.0.0.1:" + std::to_string(bridge.port);
  if (!bridge.running) {
    checks.push_back(Skipped("bridge", "not running on " + on + " (web pages need it)"));
  } else {
    std::string detail = "running on " + on;
    if (bridge.listed) {
      detail += "; paired: " + (bridge.paired.empty() ? "none" : Joined(bridge.paired));
      if (!bridge.waiting.empty()) detail += "; waiting: " + Joined(bridge.waiting);
    }
    checks.push_back(Ok("bridge", detail));
    std::vector<std::string> remote;
    for (const std::string& origin : bridge.paired) {
      if (!LoopbackOrigin(origin)) remote.push_back(origin);
    }
    if (!remote.empty()) {
      checks.push_back(Ok("browser", "pages of " + Joined(remote) +
                                         " reach the bridge only after the browser's local "
                                         "network permission is granted (Chromium asks once per "
                                         "site; refused, the bridge looks like a closed port)"));
    }
    if (!bridge.waiting.empty()) {
      checks.push_back(Problem("pairing", "waiting for approval: " + Joined(bridge.waiting),
                               "approve at the bridge: mireq-bridge --approve ORIGIN"));
    }
  }

  if (desk.windows) {
    const WindowsProbe& windows = *desk.windows;
    auto control = [&](const char* bits, const std::string& file, bool exists) {
      const std::string name = std::string("control ") + bits + "-bit";
      if (file.empty()) {
        return Skipped(name, std::string("not registered (") + bits +
                                 "-bit programs cannot create the control)");
      }
      if (!exists) {
        return Problem(name, "registered, but " + file + " is missing",
                       "install again, or register the control's DLL with regsvr32 of that "
                       "bitness");
      }
      return Ok(name, file);
    };
    checks.push_back(control("64", windows.control64, windows.control64_exists));
    checks.push_back(control("32", windows.control32, windows.control32_exists));
    if (windows.control64.empty() && windows.control32.empty()) {
      checks.back() =
          Problem("control", "registered in neither registry view",
                  "register it: regsvr32 Mireq_GetCardInfo.dll (64-bit programs), "
                  "C:\\Windows\\SysWOW64\\regsvr32 for 32-bit ones; or install the .msi again");
    }
    checks.push_back(
        windows.run_key.empty()
            ? Skipped("bridge start", "no Run entry: the bridge does not start at logon")
            : Ok("bridge start", windows.run_key));
  }
  return checks;
}

int DoctorStatus(const std::vector<Check>& checks) {
  return std::any_of(checks.begin(), checks.end(),
                     [](const Check& check) { return check.state == CheckState::kProblem; })
             ? 1
             : 0;
}

const char* StateWord(CheckState state) {
  switch (state) {
    case CheckState::kOk:
      return "OK";
    case CheckState::kProblem:
      return "PROBLEM";
    case CheckState::kSkipped:
      break;
  }
  return "SKIPPED";
}

std::string ChecksText(const std::vector<Check>& checks) {
  std::size_t width = 0;
  for (const Check& check : checks) width = std::max(width, check.name.size());
  std::string text;
  for (const Check& check : checks) {
    std::string line = StateWord(check.state);
    line.resize(9, ' ');
    line += check.name;
    line.resize(9 + width + 2, ' ');
    text += line + check.detail + "\n";
    if (!check.hint.empty()) text += std::string(9, ' ') + "what to do: " + check.hint + "\n";
  }
  const int problems =
      static_cast<int>(std::count_if(checks.begin(), checks.end(), [](const Check& c) {
        return c.state == CheckState::kProblem;
      }));
  text += problems == 0
              ? "No problem found.\n"
              : std::to_string(problems) + (problems == 1 ? " problem" : " problems") + " found.\n";
  return text;
}

Json ChecksJson(const std::vector<Check>& checks) {
  Json list = Json::array();
  int problems = 0;
  for (const Check& check : checks) {
    Json item = {
        {"check", check.name}, {"state", StateWord(check.state)}, {"detail", check.detail}};
    if (!check.hint.empty()) item["hint"] = check.hint;
    if (check.state == CheckState::kProblem) ++problems;
    list.push_back(std::move(item));
  }
  return Json{{"checks", std::move(list)}, {"problems", problems}};
}

}  // namespace mireq::cli
