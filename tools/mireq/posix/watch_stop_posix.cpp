#include <signal.h>
#include <time.h>

#include <cerrno>
#include <initializer_list>

#include "watch_stop.h"

namespace mireq::cli {
namespace {

volatile sig_atomic_t stop_asked = 0;

void OnStop(int) {
  stop_asked = 1;
}

}  // namespace

void CatchWatchStop() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the pause ends at once.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool WatchStopAsked() {
  return stop_asked != 0;
}

void WatchPause(int ms) {
  timespec left{ms / 1000, (ms % 1000) * 1000000L};
  while (!stop_asked && nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace mireq::cli
