// ports, version: finding the reader and asking what it runs.
#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "Mireq_GetCardInfo.h"
#include "commands.h"
#include "ports.h"
#include "result_text.h"
#include "text.h"

namespace mireq::cli {
namespace {

// "opens", or why not: the words of ProbeAccess for people.
std::string AccessText(const Json& item) {
  // An item that carries no probe result adds nothing to its line, so the caller can append this
  // text unconditionally.
  if (!item.contains("access")) return {};
  const std::string access = item["access"].get<std::string>();
  if (access == "ok") return "  opens";
  if (access == "absent") return "  cannot open: no such device";
  if (access == "permission") {
    // Only the serial items are read with a mapping key in the table below, so its presence tells
    // a serial port from a HID device and picks the advice that fits.
    return item.contains("mapping") ? "  cannot open: no permission (the dialout group)"
                                    : "  cannot open: no permission (install the udev rule)";
  }
  if (access == "busy") return "  cannot open: another program uses it";
  // A word not handled above is shown as it stands, so a new probe result still reaches the user.
  return "  cannot open: " + access;
}

void PrintPortTable(const Json& ports) {
  const auto& serial = ports["serial"];
  const auto& hid = ports["hid"];
  // The HID list can hold devices that are not the reader (with --all), so the reader flag decides
  // whether the "not found" line is printed, not an empty list.
  const bool reader = std::any_of(hid.begin(), hid.end(),
                                  [](const Json& device) { return device["reader"].get<bool>(); });
  if (serial.empty()) std::cout << "No serial port found.\n";
  if (!reader) std::cout << "No HID reader found (USB 0483:5750).\n";
  if (!serial.empty()) {
    std::cout << "Serial ports (pass the port number to Dev_Connect, or --port N):\n";
    for (const Json& port : serial) {
      std::string line = "  " + PlainText(port["port"]);
      // Pads to column 8 but keeps at least one space after a long entry: "  2001" has 6
      // characters and grows to 8, while an entry of 8 characters grows to 9.
      line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
      line += port["device"].get<std::string>();
      // The same padding for the next column, with at least two spaces: /dev/ttyS0 ends at 18 and
      // is filled to 26, while a 20-character name ends at 28 and is filled to 30.
      line.resize(std::max<std::size_t>(line.size() + 2, 26), ' ');
      line += port["mapping"].get<std::string>();
      // An item with usb must carry product as well, even if empty, because it is read here
      // without a check of its own.
      if (port.contains("usb")) {
        line += "  USB " + port["usb"].get<std::string>();
        if (!port["product"].get<std::string>().empty()) line += " " + PlainText(port["product"]);
      }
      line += AccessText(port);
      std::cout << line << "\n";
    }
  }
  if (!hid.empty()) {
    std::cout << "HID devices:\n";
    for (const Json& device : hid) {
      std::string line = "  " + PlainText(device["port"]);
      line.resize(std::max<std::size_t>(line.size() + 1, 8), ' ');
      line += device["device"].get<std::string>();
      line.resize(std::max<std::size_t>(line.size() + 2, 26), ' ');
      line += "USB " + device["usb"].get<std::string>() + " " + PlainText(device["product"]);
      if (device["reader"].get<bool>()) line += "  (reader)";
      line += AccessText(device);
      std::cout << line << "\n";
    }
  }
  std::cout << "COM n is $MIREQ_COM<n> when set, else /dev/ttyS<n-1>; 2001 is the first HID "
               "reader.\n";
}

}  // namespace

void RegisterDeviceCommands(Registry& registry) {
  CLI::App& app = registry.app();

  // Static because the option parser writes to it and the command reads it after this function has
  // returned; the lambda uses it without a capture.
  static bool all_hid = false;
  CLI::App* ports = registry.Command(
      &app, "ports",
      "List serial ports and HID readers with the port number to connect to.\n"
      "COM n is the device in $MIREQ_COM<n> when set, else /dev/ttyS<n-1>; 2001 is the\n"
      "reader's USB-HID interface.",
      Needs::kNothing, [](Session&, Output& output) {
        const Json listing = ListPorts(all_hid);
        if (output.json()) {
          output.Field("serial", listing["serial"]);
          output.Field("hid", listing["hid"]);
          return output.Finish(0);
        }
        // The table prints straight to std::cout, so this path returns its exit code itself
        // instead of going through Finish.
        PrintPortTable(listing);
        return 0;
      });
  ports->add_flag("--all", all_hid, "also list HID devices that are not the reader");

  registry.Command(
      &app, "version",
      "Show the module's version; with --port or --sim also the reader's firmware and, over a\n"
      "COM port, the version of each of its modules.",
      Needs::kNothing, [](Session& session, Output& output) {
        char version[64] = {};
        const int result = GetDllVersion(version);
        if (result != 0) return output.Finish(result, "GetDllVersion");
        output.Field("module", GbkToUtf8(version, sizeof version));
        // Without a port or the simulator the command ends here, so the module's own version can
        // be shown with no reader attached.
        if (!session.options().port && !session.options().sim) return output.Finish(0);
        std::string call;
        // The command is registered as needing nothing, so it has to connect by itself. Connect
        // gets call to name the step that failed, and that name goes into the result.
        if (const int connected = session.Connect(&call); connected != 0) {
          return output.Finish(connected, call);
        }
        unsigned char firmware[256] = {};
        int length = 0;
        const int got = Dev_GetFirmVer(firmware, &length);
        if (got != 0) return output.Finish(got, "Dev_GetFirmVer");
        // The reported length is held within the buffer before it is used as a size: 300 becomes
        // 256 and -1 becomes 0.
        output.Field("firmware", GbkToUtf8(std::string_view(
                                     reinterpret_cast<const char*>(firmware),
                                     static_cast<std::size_t>(std::clamp(length, 0, 256)))));
        if (!session.serial()) return output.Finish(0);
        Json modules = Json::object();
        for (const char* name : {"CK", "IC", "FJ", "ZW", "MM", "CARD"}) {
          char text[256] = {};
          // The call is handed a writable char pointer, which the string literal in name cannot
          // supply, hence a copy for each module.
          std::string module = name;
          const int read =
              GetFwVersion(session.port(), session.options().baud, nullptr, module.data(), text);
          // A module that does not answer does not end the loop: its entry holds the error text
          // instead of a version, and the command still finishes with 0.
          modules[name] =
              read == 0 ? GbkToUtf8(text, sizeof text) : FormatResult(read, "GetFwVersion");
        }
        output.Field("reader modules", std::move(modules));
        return output.Finish(0);
      });

  // Held as int and limited to 0-255 by the range checks below, so the casts to unsigned char in
  // the command lose nothing.
  static int beep[3] = {1, 1, 1};
  CLI::App* beeper = registry.Command(
      &app, "beep", "Sound the reader's beeper.", Needs::kReader, [](Session&, Output& output) {
        const int got =
            ICCard_Beep(static_cast<unsigned char>(beep[0]), static_cast<unsigned char>(beep[1]),
                        static_cast<unsigned char>(beep[2]));
        return output.Finish(got, "ICCard_Beep");
      });
  beeper->add_option("--duration", beep[0], "length of each beep, in the reader's units (0-255)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  beeper->add_option("--interval", beep[1], "pause between beeps, in the reader's units (0-255)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
  beeper->add_option("--times", beep[2], "number of beeps (0-255)")
      ->check(CLI::Range(0, 255))
      ->capture_default_str();
}

}  // namespace mireq::cli
