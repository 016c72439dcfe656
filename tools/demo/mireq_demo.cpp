// The demo: uses the module through its public C API, the way an integrator's program does,
// against the reader simulator (mireq-sim) started as a child process on a pseudo-terminal.
//
//   mireq-demo            the simulator binary from the build tree (or $MIREQ_SIM, or PATH)
//   MIREQ_DEBUG=1 mireq-demo   also shows the module's own trace of every frame
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Mireq_GetCardInfo.h"

extern char** environ;

namespace {

#ifndef MIREQ_SIM_PROGRAM
#define MIREQ_SIM_PROGRAM "mireq-sim"
#endif

constexpr int kComPort = 3;

// The simulator as a child: its first output line is the pty path; its frame log goes to our
// standard error, so what the module sends shows up as it happens.
struct SimulatorProcess {
  pid_t pid = -1;
  std::string path;

  bool Start(const char* rate) {
    const char* program = std::getenv("MIREQ_SIM");
    if (program == nullptr || *program == '\0') program = MIREQ_SIM_PROGRAM;
    int out[2];
    if (pipe(out) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* argv[] = {const_cast<char*>(program), const_cast<char*>("--rate"),
                    const_cast<char*>(rate), nullptr};
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      pid = -1;
      std::fprintf(stderr, "cannot start %s (set MIREQ_SIM to the mireq-sim program)\n", program);
      return false;
    }
    FILE* lines = fdopen(out[0], "r");
    char line[256] = {};
    const bool got = lines != nullptr && std::fgets(line, sizeof line, lines) != nullptr;
    if (lines != nullptr) std::fclose(lines);
    path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return got && !path.empty();
  }

  ~SimulatorProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

void Show(const char* call, int result, const std::string& detail = {}) {
  std::printf("%-28s -> %d%s%s\n", call, result, detail.empty() ? "" : "  ", detail.c_str());
  std::fflush(stdout);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  SimulatorProcess simulator;
  // The reader starts at 115200, as if an earlier session had left it there.
  if (!simulator.Start("115200")) return 1;
  setenv(("MIREQ_COM" + std::to_string(kComPort)).c_str(), simulator.path.c_str(), 1);
  std::printf("Reader simulator at 115200 baud on %s, reached as COM%d (MIREQ_COM%d)\n\n",
              simulator.path.c_str(), kComPort, kComPort);

  std::printf(
      "Dev_Connect(%d, '0', 9600): the reader does not answer at 9600, so the module\n"
      "asks again at 115200 and moves it to 9600 (lines marked [sim] are the reader's\n"
      "view: <- heard, -> sent):\n",
      kComPort);
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  const int connected = Dev_Connect(kComPort, '0', 9600);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  Show("Dev_Connect(3, '0', 9600)", connected, "in " + std::to_string(ms) + " ms");
  if (connected != 0) return 1;

  char version[32] = {};
  const int got_version = GetDllVersion(version);
  Show("GetDllVersion", got_version, got_version == 0 ? "\"" + std::string(version) + "\"" : "");

  Show("Dev_Disconnect", Dev_Disconnect());
  return got_version == 0 ? 0 : 1;
}
