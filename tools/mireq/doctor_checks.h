// doctor: what was found at this desk (probed by doctor.cpp and the platform's probe) turned
// into one line per check, OK / PROBLEM / SKIPPED, with what to do about a problem. Pure: the
// tests hand it made-up desks.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output.h"
#include "ports.h"

namespace mireq::cli {

enum class CheckState { kOk, kProblem, kSkipped };

struct Check {
  std::string name;  // "module", "serial /dev/ttyUSB0", "reader", ...
  CheckState state = CheckState::kOk;
  std::string detail;  // what was found
  std::string hint;    // for a problem: what to do
};

struct ReaderProbe {
  int port = 0;
  int code = 0;                                              // Dev_Connect's Result code
  std::string error_text;                                    // the last error text when it failed
  std::string firmware;                                      // Dev_GetFirmVer, when it answered
  std::vector<std::pair<std::string, std::string>> modules;  // serial: module -> version
};

struct PcscProbe {
  std::string setting;  // what asks for PC/SC readers (empty: nothing does)
  std::string source;   // "MIREQ_PCSC", "mireq.conf", "--pcsc"
  std::string error;    // the service's answer when listing failed ("" when it listed)
  std::vector<std::string> readers;
};

struct BridgeProbe {
  int port = 0;
  bool running = false;
  bool listed = false;  // the approval channel answered
  std::vector<std::string> paired, waiting;
};

// The control and the bridge's start entry in the Windows registry.
struct WindowsProbe {
  std::string control64, control32;  // the server file each registry view names ("" none)
  bool control64_exists = false, control32_exists = false;
  std::string run_key;  // the bridge's Run entry ("" none)
};

struct DeskProbe {
  std::optional<std::string> module_version;  // nullopt: GetDllVersion failed
  std::vector<SerialPortInfo> serial;
  std::vector<HidDeviceInfo> hid;  // readers only
  // Where the udev rule is installed (empty: nowhere); checked on Linux only.
  std::optional<std::vector<std::string>> udev_rules;
  std::optional<ReaderProbe> reader;  // nullopt: no port to try
  PcscProbe pcsc;
  std::optional<std::string> trace;  // MIREQ_DEBUG, when set
  BridgeProbe bridge;
  std::optional<WindowsProbe> windows;
};

// The checks, in order.
std::vector<Check> DeskChecks(const DeskProbe& desk);

// 1 when a check found a problem, else 0.
int DoctorStatus(const std::vector<Check>& checks);

// "OK", "PROBLEM", "SKIPPED".
const char* StateWord(CheckState state);

// The listing: "OK       module  mireq 1.2.0" lines, a problem's hint indented below it.
std::string ChecksText(const std::vector<Check>& checks);
// The same as one object: {"checks":[{"check","state","detail","hint"}...],"problems":N}.
Json ChecksJson(const std::vector<Check>& checks);

// Where MIREQ_DEBUG sends the trace and at which level, or why it is no setting; second is
// false for a value the module refuses (the trace is then off).
std::pair<std::string, bool> TraceWhere(const std::optional<std::string>& value);
// The file a trace setting appends to, or "" (standard error, off, refused).
std::string TraceFile(const std::optional<std::string>& value);

// Whether an origin's host is a loopback address (a page there needs no browser permission).
bool LoopbackOrigin(const std::string& origin);

}  // namespace mireq::cli
