// A spinner with the time left, on standard error, while a call waits for a card or a swipe.
// Shown only on a terminal; the line is wiped when the wait ends or on Ctrl-C.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace mireq::cli {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// One line of the spinner: "⠋ Place an ID card on the reader  9 s left". Pure, for tests.
std::string SpinnerLine(const std::string& what, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now, std::chrono::seconds budget);

class Spinner {
 public:
  // Starts drawing when `enabled` (normally: standard error is a terminal).
  Spinner(std::string what, std::chrono::seconds budget, bool enabled, Clock clock = {});
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  // True when standard error is a terminal.
  static bool TerminalAttached();

 private:
  void Run();

  std::string what_;
  std::chrono::seconds budget_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Wipes a spinner line from inside a signal handler (async-signal-safe).
void WipeSpinnerLineFromSignal();

}  // namespace mireq::cli
