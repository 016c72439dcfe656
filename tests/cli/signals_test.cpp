// However the tool ends -- Ctrl-C, a closed terminal, a kill, SIGKILL, or a reader of its output
// that went away (`mireq demo | head -3`) -- no simulator it started is left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_tool.h"

extern char** environ;

namespace mireq::cli::testing {
namespace {

// Parent pid and state of a process from /proc, or nothing once it is gone.
struct ProcessState {
  pid_t parent = 0;
  char state = 0;
};

std::optional<ProcessState> ReadState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // "pid (comm) S ppid ...": the name may hold spaces, so read after the last ')'.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  ProcessState state;
  rest >> state.state >> state.parent;
  return state;
}

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (const auto state = ReadState(pid); state && state->parent == parent)
      children.push_back(pid);
  }
  return children;
}

bool Gone(pid_t pid) {
  const auto state = ReadState(pid);
  return !state || state->state == 'Z';
}

// Polls `done` for up to `limit`; a wait for an event, not a measure of time.
template <typename Done>
bool WaitFor(Done done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

struct Stop {
  const char* name;
  int signal;  // 0: close the pipe the tool writes its output to
};

class ToolStopTest : public ::testing::TestWithParam<Stop> {};

TEST_P(ToolStopTest, LeavesNoSimulatorRunning) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string tool = ToolPath(), demo = "demo";
  char* argv[] = {tool.data(), demo.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);

  std::vector<pid_t> simulators;
  ASSERT_TRUE(WaitFor([&] { return !(simulators = ChildrenOf(pid)).empty(); }))
      << "the demo started no simulator";
  if (GetParam().signal == 0) {
    close(out[0]);
  } else {
    kill(pid, GetParam().signal);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (GetParam().signal != 0) close(out[0]);
  for (const pid_t simulator : simulators) {
    EXPECT_TRUE(WaitFor([&] { return Gone(simulator); }))
        << "simulator " << simulator << " outlived the tool stopped by " << GetParam().name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cli, ToolStopTest,
                         ::testing::Values(Stop{"SIGINT", SIGINT}, Stop{"SIGTERM", SIGTERM},
                                           Stop{"SIGHUP", SIGHUP}, Stop{"SIGKILL", SIGKILL},
                                           Stop{"closed output", 0}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace mireq::cli::testing
