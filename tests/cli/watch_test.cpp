// mireq watch against mireq-sim over the pty and the HID socket: cards placed and removed
// through the simulator's control socket give each event once, in order; the reader pulled
// (the simulator gone) and plugged in again (a new one on the same link); Ctrl-C stops it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "run_tool.h"
#include "support/child_program.h"
#include "watch_events.h"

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

using mireq::testing::ChildProgram;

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
  std::unique_ptr<ChildProgram> StartSimulator() {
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
    auto sim =
        std::make_unique<ChildProgram>(args, mireq::testing::ChildOptions().EndSignal(SIGKILL));
    EXPECT_FALSE(sim->Line().empty()) << "the simulator did not start";
    return sim;
  }
  std::unique_ptr<ChildProgram> StartWatch() {
    std::vector<std::string> args = {ToolPath(), "--json", "--port", GetParam().hid ? "2001" : "5",
                                     "watch"};
    return std::make_unique<ChildProgram>(args, mireq::testing::ChildOptions()
                                                    .Env("MIREQ_COM5", link())
                                                    .Env("MIREQ_HID_SIM", hid())
                                                    .EndSignal(SIGKILL));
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
