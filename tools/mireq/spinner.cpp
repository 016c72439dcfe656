#include "spinner.h"

#include <unistd.h>

#include <cstdio>

namespace mireq::cli {
namespace {

constexpr const char* kFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kStep = std::chrono::milliseconds(100);
std::atomic<bool> g_line_shown{false};

}  // namespace

std::string SpinnerLine(const std::string& what, std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point now, std::chrono::seconds budget) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
  const auto ticks = static_cast<std::size_t>(elapsed / kStep);
  // Round the time left up, so the last second shows as "1 s left" rather than "0 s".
  auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(budget) - elapsed;
  if (left_ms.count() < 0) left_ms = std::chrono::milliseconds(0);
  const long long left = (left_ms.count() + 999) / 1000;
  return std::string(kFrames[ticks % std::size(kFrames)]) + " " + what + "  " +
         std::to_string(left) + " s left";
}

bool Spinner::TerminalAttached() {
  return isatty(STDERR_FILENO) == 1;
}

Spinner::Spinner(std::string what, std::chrono::seconds budget, bool enabled, Clock clock)
    : what_(std::move(what)), budget_(budget), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  start_ = clock_();
  if (enabled) thread_ = std::thread([this] { Run(); });
}

Spinner::~Spinner() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Spinner::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    const std::string line = SpinnerLine(what_, start_, clock_(), budget_);
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    g_line_shown = true;
    wake_.wait_for(lock, kStep, [this] { return stop_; });
  }
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  g_line_shown = false;
}

void WipeSpinnerLineFromSignal() {
  if (g_line_shown) {
    static const char kWipe[] = "\r\033[K";
    [[maybe_unused]] auto n = write(STDERR_FILENO, kWipe, sizeof kWipe - 1);
  }
}

}  // namespace mireq::cli
