// However the tool ends -- Ctrl-C, a closed terminal, a kill, SIGKILL, or a reader of its output
// that went away (`mireq demo | head -3`) -- no simulator it started is left running.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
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

// An ID read stopped while it waits for a card leaves nothing of a card behind: the work folder
// and the files a read puts there go with the tool.
class IdReadStopTest : public ::testing::TestWithParam<Stop> {
 protected:
  void SetUp() override {
    // The tool's and the bridge's cases of one signal may run at once: each process its own
    // folder (short: the bridge's socket lives below it).
    folder_ = std::filesystem::path(::testing::TempDir()) /
              ("mireq-id-stop-" + std::string(GetParam().name) + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "tmp");
  }
  void TearDown() override {
    if (simulator_ > 0) {
      kill(simulator_, SIGTERM);
      waitpid(simulator_, nullptr, 0);
    }
    std::filesystem::remove_all(folder_);
  }
  // The simulated reader with no ID card on it: reads wait until their time is up.
  void StartEmptyReader() {
    std::string program = BuiltProgram("sim/mireq-sim");
    std::string link_option = "--link", link = (folder_ / "reader").string(), quiet = "--quiet";
    char* argv[] = {program.data(), link_option.data(), link.data(), quiet.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&simulator_, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(link); }));
  }
  std::vector<std::filesystem::path> WorkFolders() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ / "tmp")) {
      found.push_back(entry.path());
    }
    return found;
  }

  std::filesystem::path folder_;
  pid_t simulator_ = -1;
};

TEST_P(IdReadStopTest, LeavesNoWorkFileOrFolder) {
  StartEmptyReader();
  pid_t pid = -1;
  ASSERT_EQ(StartQuietly({ToolPath(), "--port", "3", "--timeout", "60", "id", "read", "--out",
                          (folder_ / "out").string()},
                         {{"MIREQ_COM3", (folder_ / "reader").string()},
                          {"TMPDIR", (folder_ / "tmp").string()}},
                         pid),
            0);

  std::vector<std::filesystem::path> work;
  ASSERT_TRUE(WaitFor([&] { return !(work = WorkFolders()).empty(); }))
      << "the read made no work folder";
  // What a read that got a card leaves there: the encoded photo and its bitmap.
  for (const char* name : {"tmp.wlt", "tmp.bmp"}) std::ofstream(work.front() / name) << "photo";
  kill(pid, GetParam().signal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status));
  EXPECT_TRUE(WorkFolders().empty()) << work.front();
}

// A port nobody listens on now, chosen by the kernel (a port made from the process id met
// other tests' ports when ctest ran many at once).
int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0) ::close(fd);
  return port;
}

// The bridge keeps pictures and ID work files in folders of its state folder; stopped, it
// takes them and what a read cut short left in them along.
TEST_P(IdReadStopTest, TheBridgeLeavesNoPicturesOrWorkFiles) {
  const std::string program = BuiltProgram("bridge/mireq-bridge");
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "no bridge in this build";
  const std::filesystem::path state = folder_ / "state";
  const std::string port = std::to_string(FreeLoopbackPort());
  std::vector<std::string> args = {program, "--state-folder", state.string(), "--port",
                                   port,    "--no-prompt"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Its approval socket beside the two folders: the bridge is listening and catches signals.
  ASSERT_TRUE(WaitFor([&] {
    std::error_code error;
    const auto entries = std::filesystem::directory_iterator(state, error);
    return !error &&
           std::distance(std::filesystem::begin(entries), std::filesystem::end(entries)) >= 3;
  }));
  std::ofstream(state / "work" / "tmp.wlt") << "photo";
  std::ofstream(state / "images" / "head.jpg") << "picture";
  kill(pid, GetParam().signal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_FALSE(std::filesystem::exists(state / "work"));
  EXPECT_FALSE(std::filesystem::exists(state / "images"));
}

INSTANTIATE_TEST_SUITE_P(Cli, IdReadStopTest,
                         ::testing::Values(Stop{"SIGINT", SIGINT}, Stop{"SIGTERM", SIGTERM},
                                           Stop{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mireq::cli::testing
