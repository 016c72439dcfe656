// doctor: probes this desk (module, ports, reader, PC/SC, trace, bridge, registration) and
// says per check what is wrong and what to do; --bundle writes what support asks for.
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iostream>

#include "Mireq_GetCardInfo.h"
#include "commands.h"
#include "doctor_checks.h"
#include "doctor_probe.h"
#include "platform/pcsc.h"
#include "ports.h"
#include "result_text.h"
#include "session/pcsc_setting.h"
#include "text.h"

namespace mireq::cli {
namespace {

constexpr int kDefaultBridgePort = 47130;
constexpr int kMostSerialTries = 4;
constexpr std::size_t kBundleTraceLines = 200;
// A trace file at the full level says so in its first line; such a file stays out of a bundle.
constexpr char kFullTraceMark[] = "full level, personal data";

struct DoctorOptions {
  int bridge_port = kDefaultBridgePort;
  std::string bridge_state_folder;
  std::string bundle;
};

ReaderProbe TryReader(Session& session) {
  ReaderProbe probe;
  probe.port = session.port();
  std::string call;
  probe.code = session.Connect(&call);
  if (probe.code != 0) {
    probe.error_text = LastErrorDetail();
    return probe;
  }
  unsigned char firmware[256] = {};
  int length = 0;
  if (Dev_GetFirmVer(firmware, &length) == 0) {
    probe.firmware =
        GbkToUtf8(std::string_view(reinterpret_cast<const char*>(firmware),
                                   static_cast<std::size_t>(std::clamp(length, 0, 256))));
  }
  if (session.serial()) {
    for (const char* name : {"CK", "IC", "FJ", "ZW", "MM", "CARD"}) {
      char text[256] = {};
      std::string module = name;
      const int read =
          GetFwVersion(session.port(), session.options().baud, nullptr, module.data(), text);
      probe.modules.emplace_back(
          name, read == 0 ? GbkToUtf8(text, sizeof text) : FormatResult(read, "GetFwVersion"));
    }
  }
  return probe;
}

// The configured port, or the first found that answers (HID reader first, then serial ports
// that open).
std::optional<ReaderProbe> ProbeReader(Session& session, const DeskProbe& desk) {
  const GlobalOptions& options = session.options();
  if (options.port || options.sim) return TryReader(session);
  std::vector<int> ports;
  if (std::any_of(desk.hid.begin(), desk.hid.end(),
                  [](const HidDeviceInfo& device) { return device.access == "ok"; })) {
    ports.push_back(kDefaultHidPort);
  }
  for (const SerialPortInfo& port : desk.serial) {
    if (port.access == "ok" && port.com && *port.com <= 1000 &&
        static_cast<int>(ports.size()) < kMostSerialTries + 1) {
      ports.push_back(*port.com);
    }
  }
  std::optional<ReaderProbe> first;
  for (const int port : ports) {
    GlobalOptions tried = options;
    tried.port = port;
    Session other(tried);
    ReaderProbe probe = TryReader(other);
    if (probe.code == 0) return probe;
    if (!first) first = std::move(probe);
  }
  return first;
}

PcscProbe ProbePcsc(const GlobalOptions& options) {
  PcscProbe probe;
  if (options.pcsc) {
    probe.setting = *options.pcsc;
    probe.source = "--pcsc";
  } else if (const char* value = std::getenv(std::string(session::kPcscSettingKey).c_str())) {
    probe.setting = value;
    probe.source = "MIREQ_PCSC";
  } else if (const std::string folder = ModuleFolder(); !folder.empty()) {
    const std::string path = folder + "/" + std::string(session::kConfFileName);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const auto value = session::ConfValue(text, session::kPcscSettingKey)) {
      probe.setting = *value;
      probe.source = path;
    }
  }
  if (probe.setting.empty()) return probe;
  platform::Pcsc& pcsc = platform::SystemPcsc();
  const platform::PcscCode code = pcsc.ListReaders(probe.readers);
  if (code != platform::kPcscOk) probe.error = platform::PcscCodeText(code);
  return probe;
}

DeskProbe ProbeDesk(Session& session, const DoctorOptions& doctor) {
  DeskProbe desk;
  char version[64] = {};
  if (GetDllVersion(version) == 0) desk.module_version = GbkToUtf8(version, sizeof version);
  SystemPorts ports = FindSystemPorts();
  desk.serial = std::move(ports.serial);
  for (HidDeviceInfo& device : ports.hid) {
    if (device.reader) desk.hid.push_back(std::move(device));
  }
  desk.udev_rules = InstalledUdevRules();
  desk.pcsc = ProbePcsc(session.options());
  desk.reader = ProbeReader(session, desk);
  if (const char* trace = std::getenv("MIREQ_DEBUG")) desk.trace = trace;
  desk.bridge.port = doctor.bridge_port;
  ProbeBridge(desk.bridge, doctor.bridge_state_folder);
  desk.windows = ProbeWindows();
  return desk;
}

// The last lines of the trace file, unless it holds a full-level trace.
std::string TraceTail(const std::optional<std::string>& setting) {
  const std::string file = TraceFile(setting);
  if (file.empty()) {
    return "(no trace file: set MIREQ_DEBUG=/absolute/path, run the failing command, then make "
           "the bundle again)\n";
  }
  if (setting->rfind("full:", 0) == 0) return "(left out: the trace is at the full level)\n";
  std::ifstream in(file, std::ios::binary);
  if (!in) return "(" + file + " cannot be read)\n";
  std::deque<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.find(kFullTraceMark) != std::string::npos) {
      return "(left out: " + file + " holds a full-level trace with personal data)\n";
    }
    lines.push_back(std::move(line));
    if (lines.size() > kBundleTraceLines) lines.pop_front();
  }
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text.empty() ? "(" + file + " is empty)\n" : text;
}

std::string BundleText(const DeskProbe& desk, const std::vector<Check>& checks) {
  std::string text = "mireq support bundle (plain text)\n\n== versions ==\n";
  text += "mireq " MIREQ_VERSION_STRING "\n";
  text += "module " + desk.module_version.value_or("(GetDllVersion failed)") + "\n";
  if (desk.reader && desk.reader->code == 0) {
    text += "reader firmware " + desk.reader->firmware + "\n";
    for (const auto& [name, version] : desk.reader->modules) {
      text += "reader module " + name + " " + version + "\n";
    }
  }
  text += "system " + SystemDescription() + "\n\n== mireq doctor ==\n" + ChecksText(checks);
  text += "\n== ports (mireq ports --json) ==\n" +
          DescribePorts(desk.serial, desk.hid, false).dump(2) + "\n";
  text += "\n== trace, last lines (default level) ==\n" + TraceTail(desk.trace);
  return text;
}

}  // namespace

void RegisterDoctorCommand(Registry& registry) {
  static DoctorOptions doctor;
  CLI::App* command = registry.Command(
      &registry.app(), "doctor",
      "Check what stands between this desk and a working reader: the module, the ports and\n"
      "their permissions, the reader, PC/SC, the trace, the bridge. One line per check (OK,\n"
      "PROBLEM, SKIPPED) with what to do; exit status 1 when a problem was found.",
      Needs::kNothing, [](Session& session, Output& output) {
        const DeskProbe desk = ProbeDesk(session, doctor);
        const std::vector<Check> checks = DeskChecks(desk);
        std::string bundle_error;
        if (!doctor.bundle.empty()) {
          bundle_error = WriteNewPrivateFile(doctor.bundle, BundleText(desk, checks));
        }
        if (output.json()) {
          Json json = ChecksJson(checks);
          if (!doctor.bundle.empty()) {
            json["bundle"] = bundle_error.empty() ? Json(doctor.bundle) : Json();
            if (!bundle_error.empty()) json["bundle_error"] = bundle_error;
          }
          std::cout << json.dump() << "\n";
        } else {
          std::cout << ChecksText(checks);
          if (!doctor.bundle.empty() && bundle_error.empty()) {
            std::cout << "Support bundle written to " << doctor.bundle << "\n";
          }
        }
        if (!bundle_error.empty()) {
          std::cerr << "mireq: the bundle was not written: " << bundle_error << "\n";
          return 1;
        }
        return DoctorStatus(checks);
      });
  command->add_option("--bridge-port", doctor.bridge_port, "port the bridge listens on")
      ->check(CLI::Range(1, 65535))
      ->capture_default_str();
  command->add_option("--bridge-state-folder", doctor.bridge_state_folder,
                      "the bridge's --state-folder, when it was started with one");
  command
      ->add_option("--bundle", doctor.bundle,
                   "also write a support bundle to FILE (plain text: this output, versions, the\n"
                   "trace file's last lines at the default level; no card data); FILE must not\n"
                   "exist")
      ->type_name("FILE");
}

}  // namespace mireq::cli
