// mireq watch against mireq-sim over the pty and the HID socket: cards placed and removed
// through the simulator's control socket give each event once, in order; the reader pulled
// (the simulator gone) and plugged in again (a new one on the same link); Ctrl-C stops it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "run_tool.h"
#include "watch_events.h"

extern char** environ;

namespace mireq::cli::testing {
namespace {

using ::testing::ElementsAre;

TEST(WatchEventsTest, ChangesInSlotOrder) {
  const ReaderStatus before{true, false, true};
  const ReaderStatus after{false, true, true};
  const auto events = StatusChanges(before, after);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "removed");
  EXPECT_EQ(events[0].slot, "contact");
  EXPECT_EQ(events[1].event, "placed");
  EXPECT_EQ(events[1].slot, "contactless");
  EXPECT_TRUE(StatusChanges(after, after).empty());
  EXPECT_EQ(EventLine({"pulled", ""}, "10:00:00.000", true),
            R"({"event":"pulled","time":"10:00:00.000"})");
  EXPECT_EQ(EventLine({"placed", "id"}, "10:00:00.000", false), "10:00:00.000  placed   id");
}

// A program with its standard output on a pipe this test reads line by line.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args_text = args;
    std::vector<char*> argv;
    for (auto& arg : args_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text(env);
    for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The next line, or "" when none comes within a generous bound (a hung program).
  std::string Line() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[512];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) return {};
      pending_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  // Signals the child and returns its exit status (-1 when it did not exit normally).
  int Stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// One control line to the simulator; its answer.
std::string Control(const std::string& socket_path, const std::string& line) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  std::string answer;
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string request = line + "\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0) {
    char chunk[256];
    for (ssize_t got;
         answer.find('\n') == std::string::npos && (got = read(fd, chunk, sizeof chunk)) > 0;) {
      answer.append(chunk, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

struct Transport {
  const char* name;
  bool hid;
};

void PrintTo(const Transport& transport, std::ostream* out) {
  *out << transport.name;
}

class WatchTest : public ::testing::TestWithParam<Transport> {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("mireq-watch-" + std::to_string(getpid()) + GetParam().name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // mireq-sim on a fixed link path, with its control socket and (for HID) its HID socket.
  std::unique_ptr<Child> StartSimulator() {
    std::vector<std::string> args = {BuiltProgram("sim/mireq-sim"),
                                     "-q",
                                     "--no-stripe-card",
                                     "--link",
                                     link(),
                                     "--control",
                                     control()};
    if (GetParam().hid) {
      args.push_back("--hid-socket");
      args.push_back(hid());
    }
    auto sim = std::make_unique<Child>(args);
    EXPECT_FALSE(sim->Line().empty()) << "the simulator did not start";
    return sim;
  }
  std::unique_ptr<Child> StartWatch() {
    std::vector<std::string> args = {ToolPath(), "--json", "--port", GetParam().hid ? "2001" : "5",
                                     "watch"};
    return std::make_unique<Child>(
        args, std::vector<std::string>{"MIREQ_COM5=" + link(), "MIREQ_HID_SIM=" + hid()});
  }

  std::string link() const { return (folder_ / "com5").string(); }
  std::string control() const { return (folder_ / "control").string(); }
  std::string hid() const { return GetParam().hid ? (folder_ / "hid").string() : std::string(); }

  std::filesystem::path folder_;
};

// "placed contact", "swiped stripe", "pulled"...
std::string Word(const std::string& line) {
  const auto json = nlohmann::json::parse(line, nullptr, false);
  if (json.is_discarded() || !json.contains("event")) return "not an event: " + line;
  std::string word = json["event"].get<std::string>();
  if (json.contains("slot")) word += " " + json["slot"].get<std::string>();
  return word;
}

TEST_P(WatchTest, EachPlacedAndRemovedCardOnceInOrder) {
  const auto sim = StartSimulator();
  const auto watch = StartWatch();
  const auto ready = nlohmann::json::parse(watch->Line());
  EXPECT_EQ(ready["event"], "ready");
  // mireq-sim starts with a card in the contact slot and two in the field, none on the ID
  // module.
  EXPECT_EQ(ready["contact"], true);
  EXPECT_EQ(ready["contactless"], true);
  EXPECT_EQ(ready["id"], false);

  const std::vector<std::pair<std::string, std::string>> steps = {
      {"remove contact", "removed contact"},
      {"place id", "placed id"},
      {"swipe", "swiped stripe"},
      {"remove contactless", "removed contactless"},
      {"place contactless", "placed contactless"},
      {"remove id", "removed id"},
      {"place contact", "placed contact"}};
  for (const auto& [control_line, expected] : steps) {
    ASSERT_EQ(Control(control(), control_line), "ok");
    // The next line is this step's event: none was doubled or left out before it.
    EXPECT_EQ(Word(watch->Line()), expected) << control_line;
  }
  // Two changes between two polls come in slot order, each once.
  EXPECT_EQ(Control(control(), "remove id"), "ok");  // nothing there: no event
  EXPECT_EQ(Control(control(), "remove contactless"), "ok");
  EXPECT_EQ(Control(control(), "remove contact"), "ok");
  std::vector<std::string> both = {Word(watch->Line()), Word(watch->Line())};
  std::sort(both.begin(), both.end());
  EXPECT_THAT(both, ElementsAre("removed contact", "removed contactless"));

  EXPECT_EQ(Control(control(), "tap"),
            "error: not a control: tap (place|remove contact|"
            "contactless|id, swipe)");
  EXPECT_EQ(watch->Stop(SIGINT), 0);
  EXPECT_EQ(Word(watch->Line()), "stopped");
}

TEST_P(WatchTest, PulledAndPluggedAgain) {
  auto sim = StartSimulator();
  const auto watch = StartWatch();
  EXPECT_EQ(Word(watch->Line()), "ready");
  sim->Stop(SIGTERM);
  EXPECT_EQ(Word(watch->Line()), "pulled");
  sim = StartSimulator();
  EXPECT_EQ(Word(watch->Line()), "plugged");
  ASSERT_EQ(Control(control(), "place id"), "ok");
  EXPECT_EQ(Word(watch->Line()), "placed id");
  EXPECT_EQ(watch->Stop(SIGINT), 0);
}

INSTANTIATE_TEST_SUITE_P(Cli, WatchTest,
                         ::testing::Values(Transport{"Pty", false}, Transport{"Hid", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mireq::cli::testing
