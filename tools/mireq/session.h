// The reader the tool talks to: global options, the simulator child for --sim, and the
// connection made through Dev_Connect before a command's first call.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace mireq::cli {

struct GlobalOptions {
  std::optional<int> port;  // none: the module's default route (USB-HID), or COM1 with --sim
  int baud = 9600;
  std::string ext = "0";
  std::optional<int> selector;
  int timeout = 10;  // seconds to wait for a card or a swipe
  bool sim = false;
  std::string sim_fixture;
  std::vector<std::string> sim_args;  // what the chosen command needs of the simulator
  bool json = false;
  bool quiet = false;  // no spinner and no hints: results only
  bool trace = false;
  // --pcsc: the IC card commands go to these PC/SC readers (Mireq_UsePcscReader).
  std::optional<std::string> pcsc;
};

inline constexpr int kDefaultHidPort = 2001;
inline constexpr int kDefaultSimPort = 1;

// The port the options reach: --port, else COM1 with --sim, else the first USB-HID reader.
int PortOf(const GlobalOptions& options);

// The reader simulator as a child process on a pseudo-terminal.
class SimulatorChild {
 public:
  SimulatorChild() = default;
  ~SimulatorChild() { Stop(); }
  SimulatorChild(const SimulatorChild&) = delete;
  SimulatorChild& operator=(const SimulatorChild&) = delete;

  // Starts mireq-sim at `baud`; on success path() is its pty. Its frame log goes to standard
  // error only when `log` is set. Returns an explanation on failure.
  std::optional<std::string> Start(int baud, bool log, const std::string& fixture,
                                   const std::vector<std::string>& extra = {});
  void Stop();
  const std::string& path() const { return path_; }

  // The mireq-sim program: $MIREQ_SIM, else beside this program (an installed copy; the build
  // tree links it there), else mireq-sim through PATH.
  static std::string Program();

 private:
  pid_t pid_ = -1;
  std::string path_;
};

class Session {
 public:
  explicit Session(const GlobalOptions& options) : options_(options) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts the simulator when asked and connects; returns the Result code (0 when connected)
  // and, on failure, the name of the call that failed in *call.
  int Connect(std::string* call);
  bool connected() const { return connected_; }
  int port() const;
  bool serial() const { return port() >= 1 && port() <= 1000; }
  const GlobalOptions& options() const { return options_; }
  SimulatorChild& simulator() { return simulator_; }

 private:
  const GlobalOptions& options_;
  SimulatorChild simulator_;
  bool connected_ = false;
};

// Called once at start: --trace and Ctrl-C handling.
void PrepareProcess(const GlobalOptions& options);

// Whether --sim=NAME names an ID card the simulator can put on its reader.
bool SimulatorCardExists(const std::string& given);

// The ID card put on the simulated reader: a file, a fixture's name ("foreign_id"), or the
// resident card by default. Empty when the name is no fixture.
std::string SimulatorCardFixture(const std::string& given);

// Sets an environment variable of this process (kept when it is set and replace is false).
void SetEnvironment(const std::string& name, const std::string& value, bool replace);

// Ctrl-C and the like end the simulator children with the tool (where the system has them).
void CatchStopSignals();

}  // namespace mireq::cli
