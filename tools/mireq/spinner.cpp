/*
 * Draws a waiting line from a background thread that lives as long as its Spinner object. The
 * constructor starts the thread, Run redraws every 100 ms, and the destructor wakes and joins it,
 * so the line is gone before the caller prints again. An atomic flag outside the object tells a
 * signal handler whether there is a line to wipe.
 */
#include "spinner.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace mireq::cli {
namespace {

constexpr const char* kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr const char* kAsciiFrames[] = {"|", "/", "-", "\\"};
constexpr auto kStep = std::chrono::milliseconds(100);
std::atomic<bool> g_line_shown{false};

}  // namespace

SpinnerStyle ChooseSpinnerStyle(bool quiet, bool terminal, const char* term, bool utf8_locale) {
  if (quiet || !terminal) return SpinnerStyle::kOff;
  const bool dumb = term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
  return dumb || !utf8_locale ? SpinnerStyle::kAscii : SpinnerStyle::kUnicode;
}

std::string SpinnerLine(const std::string& what, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now, std::chrono::seconds budget,
                        SpinnerStyle style) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
  // The frame follows from the time, not from a draw count: 250 ms gives tick 2, the third frame.
  const auto ticks = static_cast<std::size_t>(elapsed / kStep);
  // Round the time left up, so the last second shows as "1 s left" rather than "0 s".
  auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(budget) - elapsed;
  if (left_ms.count() < 0) left_ms = std::chrono::milliseconds(0);
  // 8001 ms left shows as 9 s, 8000 ms as 8 s; past the budget it stays at 0.
  const long long left = (left_ms.count() + 999) / 1000;
  const std::string frame = style == SpinnerStyle::kAscii
                                ? kAsciiFrames[ticks % std::size(kAsciiFrames)]
                                : kFrames[ticks % std::size(kFrames)];
  return frame + " " + what + "  " + std::to_string(left) + " s left";
}

Spinner::Spinner(std::string what, std::chrono::seconds budget, SpinnerStyle style, Clock clock)
    : what_(std::move(what)), budget_(budget), style_(style), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  // Must be set before the thread starts, since Run reads it at once.
  start_ = clock_();
  if (style_ != SpinnerStyle::kOff) thread_ = std::thread([this] { Run(); });
}

Spinner::~Spinner() {
  // With kOff no thread was started, so there is nothing to stop.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so the wake-up cannot fall between Run's check of the flag and its
    // sleep.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Spinner::Run() {
  std::unique_lock lock(mutex_);
  // A dumb terminal knows no erase sequence: a shorter line is padded over the longer one.
  const bool plain = style_ == SpinnerStyle::kAscii;
  std::size_t shown = 0;
  while (!stop_) {
    std::string line = SpinnerLine(what_, start_, clock_(), budget_, style_);
    // Going from "10 s left" to "9 s left" is one byte shorter, so one space covers the old last
    // letter.
    if (plain && line.size() < shown) line.append(shown - line.size(), ' ');
    shown = line.size();
    std::fprintf(stderr, plain ? "\r%s" : "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    g_line_shown = !plain;
    // Releases the mutex while waiting and returns early once stop_ is set, so ending a wait does
    // not cost a full step.
    wake_.wait_for(lock, kStep, [this] { return stop_; });
  }
  if (plain) {
    std::fprintf(stderr, "\r%s\r", std::string(shown, ' ').c_str());
  } else {
    std::fputs("\r\033[K", stderr);
  }
  std::fflush(stderr);
  g_line_shown = false;
}

void WipeSpinnerLineFromSignal() {
  if (g_line_shown) {
    static const char kWipe[] = "\r\033[K";
    // Plain write, because stdio is not async-signal-safe; the size leaves out the closing zero.
    [[maybe_unused]] auto n = write(STDERR_FILENO, kWipe, sizeof kWipe - 1);
  }
}

}  // namespace mireq::cli
