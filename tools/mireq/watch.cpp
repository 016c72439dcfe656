// watch: a line whenever a card is placed or removed, a stripe swiped, the reader pulled or
// plugged, from the module's status calls polled a few times a second.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "Mireq_GetCardInfo.h"
#include "commands.h"
#include "watch_events.h"
#include "watch_stop.h"

namespace mireq::cli {
namespace {

// One poll costs a few short exchanges; 100 ms between poll starts keeps an event within
// about 250 ms at 9600 baud while the reader idles.
constexpr int kPollMs = 100;

std::string Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const int ms =
      static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                ms);
  return text;
}

void Print(const std::string& line) {
  std::cout << line << std::endl;
}

class Watcher {
 public:
  Watcher(Session& session, bool json) : session_(session), json_(json) {}

  int Run() {
    CatchWatchStop();
    ReaderStatus status;
    bool swiped = false;
    if (const int failure = Poll(status, swiped); failure != 0) {
      std::cerr << "mireq: the reader does not answer its status calls\n";
      return 1;
    }
    last_ = status;
    Ready();
    bool linked = true;
    while (!WatchStopAsked()) {
      const auto started = std::chrono::steady_clock::now();
      if (!linked) {
        if (Dev_Connect(session_.port(), session_.options().ext[0], session_.options().baud) == 0) {
          linked = true;
          poller_.Relinked();
          Emit({"plugged", ""});
        }
      }
      if (linked) {
        ReaderStatus now = last_;
        if (Poll(now, swiped) != 0) {
          linked = false;
          Dev_Disconnect();
          Emit({"pulled", ""});
        } else {
          for (const WatchEvent& event : StatusChanges(last_, now)) Emit(event);
          if (swiped) Emit({"swiped", "stripe"});
          last_ = now;
        }
      }
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
      if (spent < kPollMs) WatchPause(kPollMs - static_cast<int>(spent));
    }
    poller_.Disarm();
    Print(json_ ? R"({"event":"stopped"})" : "stopped");
    return 0;
  }

 private:
  int Poll(ReaderStatus& status, bool& swiped) { return poller_.Poll(status, swiped); }

  void Ready() {
    if (json_) {
      Json line = {{"event", "ready"},
                   {"port", session_.port()},
                   {"contact", last_.contact},
                   {"contactless", last_.contactless},
                   {"id", last_.id}};
      Print(line.dump());
      return;
    }
    auto word = [](bool card) { return card ? "card" : "none"; };
    Print("Watching the reader on port " + std::to_string(session_.port()) +
          " (contact: " + word(last_.contact) + ", contactless: " + word(last_.contactless) +
          ", id: " + word(last_.id) + "); Ctrl-C stops.");
  }

  void Emit(const WatchEvent& event) { Print(EventLine(event, Now(), json_)); }

  Session& session_;
  bool json_;
  ReaderStatus last_;
  control::CardPoller poller_;
};

}  // namespace

void RegisterWatchCommand(Registry& registry) {
  registry.Command(
      &registry.app(), "watch",
      "Print a line whenever a card is placed in or removed from the contact slot, the\n"
      "contactless field or the ID card module, a stripe is swiped, or the reader is pulled or\n"
      "plugged in again (JSON lines with --json). Ctrl-C stops.",
      Needs::kReader,
      [](Session& session, Output& output) { return Watcher(session, output.json()).Run(); },
      // The simulator's patient user would swipe its card at every poll.
      {"--no-stripe-card"});
}

}  // namespace mireq::cli
