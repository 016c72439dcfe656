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

// How a wait is shown on standard error: not at all, in plain ASCII with carriage returns only,
// or with Unicode frames and the terminal's erase-line sequence.
enum class SpinnerStyle { kOff, kAscii, kUnicode };

// kOff with --quiet or off a terminal; kAscii on a dumb terminal or when the locale's code set
// is not UTF-8; else kUnicode. Pure, for tests.
SpinnerStyle ChooseSpinnerStyle(bool quiet, bool terminal, const char* term, bool utf8_locale);
// The same for this process's standard error, TERM and locale.
SpinnerStyle SpinnerStyleHere(bool quiet);

// One line of the spinner: "⠋ Place an ID card on the reader  9 s left". Pure, for tests.
std::string SpinnerLine(const std::string& what, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now, std::chrono::seconds budget,
                        SpinnerStyle style = SpinnerStyle::kUnicode);

class Spinner {
 public:
  // Starts drawing unless `style` is kOff.
  Spinner(std::string what, std::chrono::seconds budget, SpinnerStyle style, Clock clock = {});
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

 private:
  void Run();

  std::string what_;
  std::chrono::seconds budget_;
  SpinnerStyle style_;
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
