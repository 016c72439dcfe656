// mireq doctor: made-up desks through the check table, then the tool itself at desks made here
// (no device, a mapping to nothing, the simulator, pcscd absent, a bridge running or not) and
// the support bundle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "doctor_checks.h"
#include "run_tool.h"

// Checks the doctor at two levels. The table feeds made-up DeskProbe values through DeskChecks and
// compares the listing, the exit status and the JSON built from the same checks, with no device or
// process involved. The DoctorToolTest cases run the built tool instead, each in a temporary
// folder of its own whose paths reach the tool through the environment map env_. There the desk is
// made first, from plain files, the simulator or a started bridge, and then the tool's output,
// status and support bundle are read back.
extern char** environ;

namespace mireq::cli::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Baseline that each table case starts from: one HID reader that opens, an installed udev rule and
// an answer on port 2001. Fields not set here keep their defaults, and the Working case shows what
// those give: PC/SC skipped, trace off, bridge not running. A change here shifts the expected
// result of the whole table.
DeskProbe WorkingDesk() {
  DeskProbe desk;
  desk.module_version = "V1.0.1 Build 171227";
  HidDeviceInfo hid;
  hid.device = "/dev/hidraw3";
  hid.reader = true;
  hid.access = "ok";
  desk.hid.push_back(hid);
  desk.udev_rules = std::vector<std::string>{"/lib/udev/rules.d/70-mireq.rules"};
  desk.reader = ReaderProbe{2001, 0, {}, "FW 2.1.7", {}};
  desk.bridge.port = 47130;
  return desk;
}

// The how field is derived from the number, so com 3 gives "MIREQ_COM3". The access word (ok,
// permission, busy or absent in the table) is what decides between an OK and a PROBLEM line.
SerialPortInfo Serial(const std::string& device, int com, const std::string& access) {
  SerialPortInfo port;
  port.device = device;
  port.com = com;
  port.how = "MIREQ_COM" + std::to_string(com);
  port.access = access;
  return port;
}

// One row of the table. make edits a fresh copy of the working desk, so a row states just what
// differs from it and rows can't affect each other.
struct Desk {
  const char* name;
  std::function<void(DeskProbe&)> make;
  std::vector<std::string> lines;  // parts of the listing, in this order
  int status;
  // Has a default so that rows with nothing to rule out can end at the status. These parts are
  // compared with the squeezed listing but aren't squeezed themselves, so they must be written
  // with single spaces.
  std::vector<std::string> absent = {};  // what must not be said
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as the raw bytes of the struct.
void PrintTo(const Desk& desk, std::ostream* out) {
  *out << desk.name;
}

// The listing with each run of spaces as one: the columns' widths follow the longest name.
std::string Squeezed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    // Drops a space only when the last character kept is a space too, so "OK       hid" becomes
    // "OK hid". Line breaks are kept, and so is the first space of a leading run, because out is
    // still empty there.
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

class DoctorDeskTest : public ::testing::TestWithParam<Desk> {};

TEST_P(DoctorDeskTest, LinesAndStatus) {
  DeskProbe desk = WorkingDesk();
  GetParam().make(desk);
  const std::vector<Check> checks = DeskChecks(desk);
  const std::string text = Squeezed(ChecksText(checks));
  // Search position, moved past each part once it is found. The next part must therefore start
  // after the end of the previous one: the same texts in another order fail, and a part listed
  // twice has to occur twice.
  std::size_t at = 0;
  for (const std::string& wanted : GetParam().lines) {
    // The wanted text goes through the same squeezing as the listing, so rows may be written with
    // the columns aligned as the tool prints them.
    const std::string line = Squeezed(wanted);
    const std::size_t found = text.find(line, at);
    // Has to stop the test: going on with npos would make the next search position meaningless.
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << text;
    at = found + line.size();
  }
  for (const std::string& absent : GetParam().absent) EXPECT_THAT(text, Not(HasSubstr(absent)));
  EXPECT_EQ(DoctorStatus(checks), GetParam().status) << text;
  const Json json = ChecksJson(checks);
  // Ties the JSON to the exit status: a problem count above zero must go with status 1, and a
  // count of zero with a row that expects 0. Skipped checks don't count as problems, as the
  // PcscOnlyDesk row shows.
  EXPECT_EQ(json["problems"].get<int>() > 0, GetParam().status == 1);
  EXPECT_EQ(json["checks"].size(), checks.size());
}

// The desk's name becomes the last part of the test's name, so it must be unique in the table and
// made of letters and digits, without spaces or dashes.
INSTANTIATE_TEST_SUITE_P(
    Cli, DoctorDeskTest,
    ::testing::Values(
        Desk{
            "Working",
            [](DeskProbe&) {},
            {"OK       module", "OK       hid /dev/hidraw3", "opens",
             "OK       udev rule  /lib/udev/rules.d/70-mireq.rules",
             "answers on port 2001, firmware FW 2.1.7", "SKIPPED  pc/sc", "OK       trace      off",
             "SKIPPED  bridge     not running on 127.0.0.1:47130", "No problem found."},
            0,
            {"PROBLEM", "what to do"}},
        Desk{"NoDevice",
             [](DeskProbe& desk) {
               desk.hid.clear();
               // An empty list differs from no list: here the udev line stays and reads SKIPPED,
               // while the row that resets udev_rules expects no mention of udev at all.
               desk.udev_rules->clear();
               desk.reader.reset();
             },
             {"SKIPPED  serial", "no serial port found", "SKIPPED  hid", "SKIPPED  udev rule",
              "PROBLEM  reader", "no reader found to try", "what to do: plug the reader in",
              "1 problem found."},
             1},
        Desk{"SerialWithoutPermission",
             [](DeskProbe& desk) {
               desk.serial.push_back(Serial("/dev/ttyUSB0", 3, "permission"));
               // The reader was tried through the very port that could not be opened, so one cause
               // gives two problems, one on the serial line and one on the reader line. The HID
               // device of the working desk still opens and adds none.
               desk.reader->code = -1;
               desk.reader->port = 3;
               desk.reader->error_text = "/dev/ttyUSB0: Permission denied (errno 13)";
             },
             {"PROBLEM  serial /dev/ttyUSB0 (COM 3)", "no permission", "the dialout group",
              "usermod -aG dialout", "PROBLEM  reader", "no answer on port 3: -1|",
              "Permission denied", "2 problems found."},
             1},
        Desk{"HidWithoutPermissionNoRule",
             [](DeskProbe& desk) {
               // With no rule installed the advice is to install one. The next row keeps the rule,
               // and the advice changes to unplugging the reader. That row also leaves the
               // reader's code at 0, so the hid line alone brings its status to 1.
               desk.hid[0].access = "permission";
               desk.udev_rules->clear();
               desk.reader->code = -1;
             },
             {"PROBLEM  hid /dev/hidraw3",
              "install the udev rule: sudo cp packaging/70-mireq.rules "
              "/etc/udev/rules.d/",
              "SKIPPED  udev rule", "PROBLEM  reader"},
             1},
        Desk{"HidWithoutPermissionRuleInstalled",
             [](DeskProbe& desk) { desk.hid[0].access = "permission"; },
             {"PROBLEM  hid /dev/hidraw3",
              "the udev rule is installed (/lib/udev/rules.d/70-mireq.rules): unplug the reader",
              "OK       udev rule"},
             1},
        Desk{"Busy",
             [](DeskProbe& desk) { desk.serial.push_back(Serial("/dev/ttyS0", 1, "busy")); },
             {"PROBLEM  serial /dev/ttyS0 (COM 1)", "another program holds it",
              "fuser -v /dev/ttyS0"},
             1},
        Desk{"MappingToNothing",
             [](DeskProbe& desk) { desk.serial.push_back(Serial("/tmp/gone", 7, "absent")); },
             {"PROBLEM  serial /tmp/gone (COM 7)", "no such device",
              "set MIREQ_COM7 to a device that exists"},
             1},
        Desk{"SerialReaderAnswers",
             [](DeskProbe& desk) {
               desk.hid.clear();
               desk.serial.push_back(Serial("/dev/pts/4", 1, "ok"));
               desk.reader = ReaderProbe{1, 0, {}, "FW 2.1.7", {{"CK", "CK-V1"}, {"IC", "IC-V2"}}};
             },
             {"OK       serial /dev/pts/4 (COM 1)",
              "answers on port 1, firmware FW 2.1.7; modules "
              "CK CK-V1, IC IC-V2"},
             0},
        Desk{"SilentReader",
             [](DeskProbe& desk) {
               desk.reader = ReaderProbe{1, -3, {}, {}, {}};
             },
             {"PROBLEM  reader", "no answer on port 1: -3|", "the line speed (--baud"},
             1},
        Desk{"PortOpensButNothingAnswers",
             [](DeskProbe& desk) {
               desk.serial.push_back(Serial("/dev/ttyUSB0", 7, "ok"));
               // The same code -1 as on the desk without permission, but here the port's access is
               // ok. The advice must then turn from permissions to the reader and the line speed.
               desk.reader = ReaderProbe{7, -1, {}, {}, {}};
             },
             {"OK       serial /dev/ttyUSB0 (COM 7)", "PROBLEM  reader", "no answer on port 7: -1|",
              "the port opens but no reader answers on it", "the line speed (--baud"},
             1},
        Desk{"PcscdAbsent",
             [](DeskProbe& desk) {
               desk.pcsc.setting = "*";
               desk.pcsc.source = "MIREQ_PCSC";
               desk.pcsc.error = "SCARD_E_NO_SERVICE (the PC/SC service is not running)";
             },
             {"PROBLEM  pc/sc", "MIREQ_PCSC *: the service does not answer",
              "sudo systemctl start pcscd.socket"},
             1},
        Desk{"PcscReaderNotThere",
             [](DeskProbe& desk) {
               // A setting can name a reader for each kind of card. The name that isn't among the
               // readers found is reported together with the list of those that are, so that the
               // user can correct it.
               desk.pcsc.setting = "contact=Desk Reader 00;contactless=*";
               desk.pcsc.source = "mireq.conf";
               desk.pcsc.readers = {"Other Reader 00"};
             },
             {"PROBLEM  pc/sc", "no reader Desk Reader 00 (readers: Other Reader 00)"},
             1},
        Desk{"PcscOnlyDesk",
             [](DeskProbe& desk) {
               desk.hid.clear();
               // No reader was tried, as on the NoDevice desk, yet the status is 0: a PC/SC
               // setting whose reader is present turns the reader line from PROBLEM into SKIPPED.
               desk.reader.reset();
               desk.pcsc.setting = "Desk Reader 00";
               desk.pcsc.source = "--pcsc";
               desk.pcsc.readers = {"Desk Reader 00"};
             },
             {"SKIPPED  reader", "go to the PC/SC readers", "OK       pc/sc",
              "--pcsc Desk Reader 00; readers: Desk Reader 00"},
             0},
        Desk{
            "FullTrace",
            [](DeskProbe& desk) { desk.trace = "full:/var/log/mireq.trace"; },
            {"PROBLEM  trace", "/var/log/mireq.trace, PERSONAL DATA INCLUDED", "set MIREQ_DEBUG=1"},
            1},
        Desk{"TraceToFile",
             [](DeskProbe& desk) { desk.trace = "/var/log/mireq.trace"; },
             {"OK       trace      on, appended to /var/log/mireq.trace, personal data left out"},
             0},
        Desk{"TraceNoSetting",
             [](DeskProbe& desk) { desk.trace = "yes"; },
             {"PROBLEM  trace", "MIREQ_DEBUG=yes is no setting, so the trace is off"},
             1},
        Desk{"BridgeRunningPairedPages",
             [](DeskProbe& desk) {
               desk.bridge.running = true;
               desk.bridge.listed = true;
               // One remote page and one loopback page. Both are listed as paired, but the browser
               // line about local network permission must name the remote one alone, which the
               // row's absent text checks.
               desk.bridge.paired = {"https://counter.example", "http://127.0.0.1:8080"};
             },
             {"OK       bridge",
              "running on 127.0.0.1:47130; paired: https://counter.example, "
              "http://127.0.0.1:8080",
              "OK       browser", "pages of https://counter.example reach the bridge only after",
              "local network permission"},
             0,
             {"pages of https://counter.example, http://127.0.0.1"}},
        Desk{"BridgeWaitingPairing",
             [](DeskProbe& desk) {
               desk.bridge.running = true;
               desk.bridge.listed = true;
               // An origin that waits for approval is a problem even though the bridge runs, since
               // the user still has to act on it.
               desk.bridge.waiting = {"https://counter.example"};
             },
             {"running on 127.0.0.1:47130; paired: none; waiting: https://counter.example",
              "PROBLEM  pairing", "mireq-bridge --approve ORIGIN"},
             1},
        Desk{"WindowsOtherBitnessOnly",
             [](DeskProbe& desk) {
               desk.udev_rules.reset();
               // The values are the 64-bit server's path, the 32-bit one's, whether each of those
               // files exists, and the bridge's start command. One registered view is enough: the
               // empty 64-bit side is SKIPPED here, while the next row, with neither registered,
               // gets a PROBLEM.
               desk.windows = WindowsProbe{{},
                                           "C:\\mireq\\x86\\Mireq_GetCardInfo.dll",
                                           false,
                                           true,
                                           "\"C:\\mireq\\mireq-bridge.exe\" --no-prompt"};
             },
             {"SKIPPED  control 64-bit", "64-bit programs cannot create the control",
              "OK       control 32-bit", "OK       bridge start"},
             0,
             {"udev"}},
        Desk{"WindowsNotRegistered",
             [](DeskProbe& desk) { desk.windows = WindowsProbe{}; },
             {"SKIPPED  control 64-bit", "PROBLEM  control", "registered in neither registry view",
              "SysWOW64\\regsvr32", "SKIPPED  bridge start"},
             1},
        Desk{"WindowsServerFileGone",
             [](DeskProbe& desk) {
               desk.windows = WindowsProbe{"C:\\gone\\Mireq_GetCardInfo.dll", {}, false, false, {}};
             },
             {"PROBLEM  control 64-bit",
              "registered, but C:\\gone\\Mireq_GetCardInfo.dll is missing"},
             1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DoctorTraceTest, LoopbackOrigins) {
  EXPECT_TRUE(LoopbackOrigin("http://127.0.0.1:8080"));
  EXPECT_TRUE(LoopbackOrigin("http://localhost"));
  EXPECT_TRUE(LoopbackOrigin("http://[::1]:9000"));
  // A host name that merely begins with "127." is not loopback, so comparing the first characters
  // of the host would not do. The private address below is another machine and doesn't count
  // either.
  EXPECT_FALSE(LoopbackOrigin("https://127.example"));
  EXPECT_FALSE(LoopbackOrigin("https://192.168.1.5"));
}

// The tool at desks made here: no sysfs devices, nothing on the HID socket.
class DoctorToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test programs running side by side out of each other's
    // folders. What an earlier run with the same id may have left is removed before the folder is
    // made again.
    folder_ = std::filesystem::temp_directory_path() /
              ("mireq-doctor-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "sys");
    env_ = {{"MIREQ_SYSFS", (folder_ / "sys").string()},
            {"MIREQ_HID_SIM", ""},
            {"MIREQ_PCSC", ""},
            {"MIREQ_DEBUG", ""},
            {"XDG_RUNTIME_DIR", folder_.string()}};
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path folder_;
  std::map<std::string, std::string> env_;
};

TEST_F(DoctorToolTest, NoDeviceIsAProblem) {
  // A fixed low port keeps a bridge that happens to run on the developer's machine out of the
  // result.
  const ToolRun run = RunTool({"doctor", "--bridge-port", "1"}, env_);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("PROBLEM  reader"));
  EXPECT_THAT(run.out, HasSubstr("SKIPPED  bridge     not running on 127.0.0.1:1"));

  const ToolRun json = RunTool({"--json", "doctor", "--bridge-port", "1"}, env_);
  EXPECT_EQ(json.status, 1);
  const auto parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["problems"], 1);
  // Records that the reader check was seen at all. Without it, a JSON listing with no reader entry
  // would pass the loop without a single comparison.
  bool reader = false;
  for (const auto& check : parsed["checks"]) {
    if (check["check"] == "reader") {
      reader = true;
      EXPECT_EQ(check["state"], "PROBLEM");
      EXPECT_TRUE(check.contains("hint"));
    }
  }
  EXPECT_TRUE(reader) << json.out;
}

TEST_F(DoctorToolTest, MappingsToNothingAndToAFile) {
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the tool runs. COM 5 thus points to something that exists but is no terminal, COM 4 to
  // nothing.
  std::ofstream(folder_ / "plain") << "not a tty";
  env_["MIREQ_COM4"] = (folder_ / "gone").string();
  env_["MIREQ_COM5"] = (folder_ / "plain").string();
  const ToolRun run = RunTool({"doctor", "--bridge-port", "1"}, env_);
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("PROBLEM  serial " + (folder_ / "gone").string() + " (COM 4)"));
  EXPECT_THAT(run.out, HasSubstr("set MIREQ_COM4 to a device that exists"));
  EXPECT_THAT(run.out, HasSubstr("(COM 5)  not a serial port"));
}

// A device the user may not open: a mode 000 file, opened as nobody when the test runs as root
// (root opens it anyway).
TEST_F(DoctorToolTest, DeviceWithoutPermission) {
  const std::filesystem::path device = folder_ / "ttyUSB9";
  std::ofstream(device) << "";
  ASSERT_EQ(chmod(device.c_str(), 0), 0);
  std::filesystem::permissions(folder_, std::filesystem::perms::all);  // nobody may look in
  std::vector<std::string> args = {ToolPath(), "doctor", "--bridge-port", "1"};
  // This is the child's whole environment, since execve passes on just what it is given. Nothing
  // set in the shell that started the test reaches the tool.
  std::vector<std::string> env = {"MIREQ_COM3=" + device.string()};
  for (const auto& [name, value] : env_) env.push_back(name + "=" + value);
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    // The group has to change first: once the user id is no longer root, setgid would be refused.
    // Status 99 tells the parent that the change failed, which it turns into a skip.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    std::vector<char*> argv, envp;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    // Reached only if execve failed. _exit leaves without running the test program's exit handlers
    // or flushing its copied buffers, and 98 then fails the parent's comparison with 1.
    _exit(98);
  }
  // The parent's copy of the write end must go, or the read loop would never see the end of the
  // output and would hang.
  close(out[1]);
  std::string text;
  char chunk[512];
  // Reads to the end before waiting for the child. The other way round, a child with more output
  // than the pipe holds would block in its write while the parent waited for it to exit.
  for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, got);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot become nobody here";
  EXPECT_EQ(WEXITSTATUS(status), 1) << text;
  EXPECT_THAT(text, HasSubstr("PROBLEM  serial " + device.string() + " (COM 3)"));
  EXPECT_THAT(text, HasSubstr("no permission to open it"));
  EXPECT_THAT(text, HasSubstr("usermod -aG dialout"));
}

TEST_F(DoctorToolTest, ReaderAnsweringThroughTheSimulator) {
  const ToolRun run = RunTool({"--sim", "doctor", "--bridge-port", "1"}, env_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("OK       reader     answers on port 1, firmware "));
  EXPECT_THAT(run.out, HasSubstr("modules CK "));
  EXPECT_THAT(run.out, HasSubstr("No problem found."));
}

TEST_F(DoctorToolTest, PcscAskedForWithoutTheService) {
  // The PC/SC client reaches no service through a socket path that leads nowhere.
  env_["MIREQ_PCSC"] = "*";
  env_["PCSCLITE_CSOCK_NAME"] = (folder_ / "no-pcscd").string();
  // The simulated reader answers, and the same call without a PC/SC setting ends with 0 in the
  // test above. The status 1 therefore comes from the pc/sc line.
  const ToolRun run = RunTool({"--sim", "doctor", "--bridge-port", "1"}, env_);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("PROBLEM  pc/sc"));
  EXPECT_THAT(run.out, HasSubstr("MIREQ_PCSC *: the service does not answer"));
}

TEST_F(DoctorToolTest, BridgeRunningAndStopped) {
  const std::string program = BuiltProgram("bridge/mireq-bridge");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no bridge in this build";
  const std::filesystem::path state = folder_ / "state";
  // A port free a moment ago.
  std::string port;
  {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still 0, so the system picks a free one. getsockname then reads which
    // it was, and closing the probe lets the bridge bind it.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    port = std::to_string(ntohs(address.sin_port));
    close(probe);
  }
  pid_t pid = -1;
  ASSERT_EQ(StartQuietly({program, "--state-folder", state.string(), "--port", port, "--no-prompt",
                          "--allow-origin", "https://counter.example"},
                         {}, pid),
            0);
  const std::filesystem::path socket = state / ("approve-" + port + ".sock");
  // The approval socket serves as the sign that the bridge is up. The loop waits at most 1000
  // times 20 ms, about 20 seconds, and ends as soon as the file is there.
  for (int i = 0; i < 1000 && !std::filesystem::exists(socket); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Doesn't stop the test, so that the kill and waitpid below still run and no bridge process is
  // left behind.
  EXPECT_TRUE(std::filesystem::exists(socket)) << "the bridge did not start";
  const std::vector<std::string> args = {
      "--sim", "doctor", "--bridge-port", port, "--bridge-state-folder", state.string()};
  const ToolRun running = RunTool(args, env_);
  kill(pid, SIGTERM);
  int status = 0;
  // Waits until the bridge has really ended. The second run uses the same arguments and must find
  // nothing on the port.
  waitpid(pid, &status, 0);
  EXPECT_EQ(running.status, 0) << running.out;
  EXPECT_THAT(running.out,
              HasSubstr("OK       bridge     running on 127.0.0.1:" + port + "; paired: none"));

  const ToolRun stopped = RunTool(args, env_);
  EXPECT_EQ(stopped.status, 0) << stopped.out;
  EXPECT_THAT(stopped.out, HasSubstr("SKIPPED  bridge     not running on 127.0.0.1:" + port));
}

// What the simulated cards carry, as the tool's own reads show it.
std::vector<std::string> PersonalValues(const std::map<std::string, std::string>& env) {
  // This read does two things: it returns the values to look for, and, as env names a trace file,
  // it also puts the card's frames into the trace that the bundle is made from.
  const ToolRun read = RunTool({"--sim", "--json", "id", "read", "--no-images"}, env);
  EXPECT_EQ(read.status, 0) << read.out << read.err;
  const auto card = nlohmann::json::parse(read.out);
  std::vector<std::string> values;
  for (const char* key : {"name", "address", "id_number", "birth_date", "issuing_authority"}) {
    values.push_back(card[key].get<std::string>());
  }
  return values;
}

TEST_F(DoctorToolTest, BundleHoldsTheMaskedTraceAndNoCardData) {
  const std::filesystem::path trace = folder_ / "trace.txt";
  env_["MIREQ_DEBUG"] = trace.string();
  const std::vector<std::string> values = PersonalValues(env_);
  EXPECT_EQ(RunTool({"--sim", "mag", "read"}, env_).status, 0);
  EXPECT_EQ(RunTool({"--sim", "pboc", "info"}, env_).status, 0);
  // Guards the comparisons below: with an empty trace, the absence of card data in the bundle
  // would prove nothing.
  ASSERT_TRUE(std::filesystem::file_size(trace) > 0);

  const std::filesystem::path bundle = folder_ / "bundle.txt";
  const ToolRun run =
      RunTool({"--sim", "doctor", "--bridge-port", "1", "--bundle", bundle.string()}, env_);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_THAT(run.out, HasSubstr("Support bundle written to " + bundle.string()));
  struct stat info {};
  // lstat looks at the path itself and not at what a link leads to. The mask keeps the nine
  // permission bits, which must allow reading and writing to the owner and nothing to others.
  ASSERT_EQ(lstat(bundle.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::ifstream in(bundle);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, HasSubstr("== mireq doctor =="));
  EXPECT_THAT(text, HasSubstr("reader firmware "));
  EXPECT_THAT(text, HasSubstr("== trace, last lines (default level) =="));
  EXPECT_THAT(text, HasSubstr("..."));  // frames of card data, shown by their headers
  for (const std::string& value : values) EXPECT_THAT(text, Not(HasSubstr(value))) << value;
  // The bank card's number (PBOC record and stripe) and the stripe's track 2 data, unmasked.
  for (const char* value : {"6212345678901234", "6222020012345678", "25121010000012345"}) {
    EXPECT_THAT(text, Not(HasSubstr(value))) << value;
  }

  // Never written over, never through a link.
  const ToolRun again =
      RunTool({"--sim", "doctor", "--bridge-port", "1", "--bundle", bundle.string()}, env_);
  EXPECT_EQ(again.status, 1);
  EXPECT_THAT(again.err, HasSubstr("exists already"));
  const std::filesystem::path target = folder_ / "target";
  // The link leads to a file that doesn't exist yet. Had the tool written through it, the target
  // would have been created, which the last check would notice.
  std::filesystem::create_symlink(target, folder_ / "link");
  const ToolRun link = RunTool(
      {"--sim", "doctor", "--bridge-port", "1", "--bundle", (folder_ / "link").string()}, env_);
  EXPECT_EQ(link.status, 1);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DoctorToolTest, BundleLeavesOutAFullLevelTrace) {
  const std::filesystem::path trace = folder_ / "trace.txt";
  // The setting names just a path, which means the default level, while the file already holds a
  // full-level trace. The bundle must go by what the file contains, and say that it was left out.
  std::ofstream(trace) << "mireq trace: full level, personal data is being logged\n"
                          "<- 110101199001051239\n";
  env_["MIREQ_DEBUG"] = trace.string();
  const std::filesystem::path bundle = folder_ / "bundle.txt";
  // The status isn't compared, because without the simulator this desk has no reader and that is a
  // problem of its own. What counts is the bundle, which is written all the same.
  RunTool({"doctor", "--bridge-port", "1", "--bundle", bundle.string()}, env_);
  std::ifstream in(bundle);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, HasSubstr("holds a full-level trace"));
  EXPECT_THAT(text, Not(HasSubstr("110101199001051239")));
}

}  // namespace
}  // namespace mireq::cli::testing
