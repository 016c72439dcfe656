// The reader simulator as a child process and the stop signals, on POSIX systems.
#include "session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "spinner.h"
#include "work_folder.h"

extern char** environ;

namespace mireq::cli {
namespace {

// The simulator children (the demo runs several), for the Ctrl-C handler.
constexpr int kMaxChildren = 8;
std::atomic<pid_t> g_children[kMaxChildren];

void Remember(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

void Forget(pid_t pid) {
  for (auto& slot : g_children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

// Ctrl-C, a closed terminal, a kill, or a reader of our output that went away (`| head`): the
// simulators go with us, and so does the card's photo in the work folder; then we end as the
// signal says.
void OnStopSignal(int signal) {
  WipeSpinnerLineFromSignal();
  RemoveWorkFolderFromSignal();
  for (auto& slot : g_children) {
    const pid_t child = slot.load();
    if (child > 0) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
  }
  if (signal != SIGPIPE) {
    static const char kMessage[] = "mireq: interrupted\n";
    [[maybe_unused]] auto n = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  }
  _exit(128 + signal);
}

}  // namespace

std::string SimulatorChild::Program() {
  if (const char* env = std::getenv("MIREQ_SIM"); env != nullptr && *env != '\0') return env;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const auto beside = self.parent_path() / "mireq-sim";
    if (std::filesystem::exists(beside, error)) return beside.string();
  }
  return "mireq-sim";
}

std::optional<std::string> SimulatorChild::Start(int baud, bool log, const std::string& fixture,
                                                 const std::vector<std::string>& extra) {
  const std::string program = Program();
  int out[2];
  if (pipe(out) != 0) return "cannot make a pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Its own start-up line and frame log only with --trace; the module's trace comes anyway.
  if (!log) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // --parent-pid: the simulator also ends when we are killed outright.
  std::vector<std::string> args = {program, "--rate", baud == 115200 ? "115200" : "9600",
                                   "--parent-pid", std::to_string(getpid())};
  if (!log) args.push_back("--quiet");
  const std::string card = SimulatorCardFixture(fixture);
  if (card.empty() && !fixture.empty()) return "no ID card fixture " + fixture;
  if (!card.empty()) {
    args.push_back("--id-card");
    args.push_back(card);
  }
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The child must not inherit our Ctrl-C handler's view: it gets SIGTERM from us instead.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return "cannot start the reader simulator " + program + " (set MIREQ_SIM to mireq-sim)";
  }
  pid_ = pid;
  Remember(pid);
  FILE* lines = fdopen(out[0], "r");
  char line[512] = {};
  const bool got = lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr;
  if (lines != nullptr) std::fclose(lines);
  path_ = line;
  while (!path_.empty() && (path_.back() == '\n' || path_.back() == '\r')) path_.pop_back();
  if (!got || path_.empty()) {
    Stop();
    return "the reader simulator " + program + " did not start" +
           (log ? "" : " (--trace shows its log)");
  }
  return std::nullopt;
}

void SimulatorChild::Stop() {
  if (pid_ <= 0) return;
  Forget(pid_);
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void SetEnvironment(const std::string& name, const std::string& value, bool replace) {
  setenv(name.c_str(), value.c_str(), replace ? 1 : 0);
}

void CatchStopSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(signal, &action, nullptr);
}

}  // namespace mireq::cli
