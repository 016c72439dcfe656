#include "link/receivers.h"

#include <algorithm>
#include <array>
#include <string>

#include "link/call_cancel.h"
#include "link/frame_codec.h"
#include "link/trace.h"

namespace mireq::link {
namespace {

constexpr std::int64_t kDefaultBudgetMs = 10000;
constexpr std::int64_t kShortRawBudgetMs = 1500;
constexpr std::int64_t kTwoSecondBudgetMs = 2000;
// A hex reply with status "00" and length "00" carries either nothing (7 characters up to 'M')
// or 256 data bytes (519 characters).
constexpr std::size_t kHexEmptyFrame = 7;
constexpr std::size_t kHexFullFrame = 519;

std::int64_t SecondsBudget(std::int32_t timeout_s, std::int64_t extra_ms) {
  return timeout_s > 0 ? std::int64_t{timeout_s} * 1000 + extra_ms : kDefaultBudgetMs;
}

void ClearHead(std::span<std::uint8_t> out) {
  std::fill_n(out.begin(), std::min<std::size_t>(4, out.size()), 0);
}

Result CommonChecks(ByteSource& port, std::span<std::uint8_t> out) {
  ClearHead(out);
  if (!port.IsOpen()) return MIREQ_E_PORT_NOT_OPEN;
  if (out.data() == nullptr) return MIREQ_E_NULL_POINTER;
  return MIREQ_OK;
}

void TraceReply(std::span<const std::uint8_t> bytes, Result result, bool hung_up = false) {
  if (!trace::Enabled()) return;
  const std::string_view note = result == MIREQ_OK ? std::string_view{}
                                : hung_up          ? "(no complete reply: the port hung up)"
                                                   : "(no complete reply)";
  trace::Frame("serial", trace::Direction::kReceived, bytes, note);
}

// What WaitAndRead gives for a port that hung up with nothing left to read: no more bytes can
// come, so the receiver ends at once as if its budget had run out. The same for a call whose
// caller cancelled it (see call_cancel.h).
constexpr std::ptrdiff_t kHungUp = -2;
constexpr std::ptrdiff_t kCancelled = -3;
bool NothingMoreComes(std::ptrdiff_t n) {
  return n == kHungUp || n == kCancelled;
}

// One wait of a receiver: waits at most remaining_ms for bytes and reads up to into.size() of
// them. A port that wakes the wait without giving bytes (an error that may pass) is not asked
// again at once, so a broken port cannot make the receiver spin.
std::ptrdiff_t WaitAndRead(ByteSource& port, std::int64_t remaining_ms,
                           std::span<std::uint8_t> into) {
  platform::Clock& clock = port.clock();
  if (CallCancelled()) return kCancelled;
  remaining_ms = CancelSlice(remaining_ms);
  if (into.empty()) {
    // Nothing more may be read: the outcome is decided, only the budget is left to run out.
    clock.SleepMs(remaining_ms);
    return 0;
  }
  const WaitResult waited = port.WaitReadable(remaining_ms);
  const std::ptrdiff_t n = port.ReadQueued(into);
  if (n <= 0 && waited == WaitResult::kHangUp) return kHungUp;
  if (n <= 0 && waited != WaitResult::kTimeout) {
    // A port in error is looked at again every 10 ms until the budget ends.
    clock.SleepMs(std::min<std::int64_t>(remaining_ms, waited == WaitResult::kError ? 10 : 1));
  }
  return n;
}

// Finds one frame in the bytes of a reply, byte by byte.
class FrameFinder {
 public:
  enum class Length { kText, kRawStx };

  FrameFinder(std::span<std::uint8_t> out, std::size_t capacity, FramePair pair,
              TextOptions options, Length length_rule)
      : out_(out), capacity_(capacity), pair_(pair), options_(options), rule_(length_rule) {}

  // True when the reply is complete; result and length are then set.
  bool Take(std::uint8_t b, Result& result, std::size_t& length) {
    const bool hex = pair_.start == frame::kHexStartAmp || pair_.start == frame::kHexStartParen;
    if (hex && length_decoded_ && !length_final_) {
      // A 256-byte reply is told from an empty one by the character after the length: an
      // empty reply continues with its check "00". A 256-byte reply whose data begin with a
      // '0' digit is still taken whole: its 7th character is a digit, never the end character.
      if (expected_ == kHexFullFrame && b == '0') short_end_allowed_ = true;
      length_final_ = true;
    }
    if (!options_.wait_for_start || started_) {
      out_[stored_++] = b;
      DecodeLength();
    }
    if (options_.check_end && b == pair_.end &&
        (stored_ == expected_ || (short_end_allowed_ && stored_ == kHexEmptyFrame))) {
      if (options_.wait_for_start && !started_) {
        // An end character before any start: nothing of this reply can be trusted.
        length = 0;
        result = MIREQ_E_REPLY_TIMEOUT;
        return true;
      }
      out_[stored_ - 1] = 0;
      length = stored_ - 1;
      result = MIREQ_OK;
      return true;
    }
    if (options_.stop_at_capacity && stored_ == capacity_) {
      length = stored_;
      result = MIREQ_OK;
      return true;
    }
    if (options_.wait_for_start && b == pair_.start) started_ = true;
    return false;
  }

  std::span<const std::uint8_t> stored() const { return out_.first(stored_); }

 private:
  void DecodeLength() {
    if (pair_.start == frame::kStx) {
      if (rule_ == Length::kRawStx && stored_ == 2) {
        expected_ = (std::size_t{out_[0]} << 8 | out_[1]) + 4;
      } else if (rule_ == Length::kText && stored_ == 4) {
        const std::size_t hi = frame::DecodeHexPair(out_[0], out_[1]);
        const std::size_t lo = frame::DecodeHexPair(out_[2], out_[3]);
        expected_ = 2 * (hi << 8 | lo) + 7;
      }
    } else if (pair_.start == frame::kHexStartAmp || pair_.start == frame::kHexStartParen) {
      if (stored_ == 4) {
        const std::size_t data = frame::DecodeHexPair(out_[2], out_[3]);
        expected_ = 2 * data + 7;
        if (data == 0 && out_[0] == '0' && out_[1] == '0') expected_ = kHexFullFrame;
        length_decoded_ = true;
      }
    }
  }

  std::span<std::uint8_t> out_;
  std::size_t capacity_;
  FramePair pair_;
  TextOptions options_;
  Length rule_;
  std::size_t stored_ = 0;
  std::size_t expected_ = 0;  // 0 while unknown
  bool started_ = false;
  bool length_decoded_ = false;
  bool length_final_ = false;
  bool short_end_allowed_ = false;
};

Result ReceiveFrame(ByteSource& port, std::size_t capacity, std::span<std::uint8_t> out,
                    std::size_t& length, std::int64_t budget_ms, FramePair pair,
                    TextOptions options, FrameFinder::Length rule) {
  if (const Result r = CommonChecks(port, out); r != MIREQ_OK) return r;
  if (capacity == 0 || capacity > kReceiveCapacity || out.size() < capacity) {
    return MIREQ_E_BUFFER_TOO_SMALL;
  }
  std::array<std::uint8_t, kReceiveCapacity> scratch;
  FrameFinder finder(out, capacity, pair, options, rule);
  platform::Clock& clock = port.clock();
  const std::int64_t deadline = clock.NowMs() + budget_ms;
  std::size_t read = 0;
  for (std::int64_t remaining = budget_ms; remaining > 0; remaining = deadline - clock.NowMs()) {
    const std::ptrdiff_t n =
        WaitAndRead(port, remaining, std::span(scratch).first(capacity - read));
    if (NothingMoreComes(n)) {
      TraceReply(finder.stored(), MIREQ_E_REPLY_TIMEOUT, n == kHungUp);
      return MIREQ_E_REPLY_TIMEOUT;
    }
    if (n <= 0) continue;  // a failed read counts as a poll with nothing queued
    read += static_cast<std::size_t>(n);
    for (std::uint8_t b : std::span(scratch).first(static_cast<std::size_t>(n))) {
      Result result;
      if (finder.Take(b, result, length)) {
        // Bytes after the end of the frame are dropped; the next write purges the rest.
        TraceReply(out.first(length), result);
        return result;
      }
    }
  }
  TraceReply(finder.stored(), MIREQ_E_REPLY_TIMEOUT);
  return MIREQ_E_REPLY_TIMEOUT;
}

Result ReceiveCountedWithin(ByteSource& port, std::size_t count, std::span<std::uint8_t> out,
                            std::size_t& length, std::int64_t budget_ms) {
  if (const Result r = CommonChecks(port, out); r != MIREQ_OK) return r;
  if (out.size() < count) return MIREQ_E_BUFFER_TOO_SMALL;
  platform::Clock& clock = port.clock();
  const std::int64_t deadline = clock.NowMs() + budget_ms;
  std::size_t read = 0;
  for (std::int64_t remaining = budget_ms; read < count && remaining > 0;
       remaining = deadline - clock.NowMs()) {
    const std::ptrdiff_t n = WaitAndRead(port, remaining, out.subspan(read, count - read));
    if (NothingMoreComes(n)) {
      TraceReply(out.first(read), MIREQ_E_REPLY_TIMEOUT, n == kHungUp);
      return MIREQ_E_REPLY_TIMEOUT;
    }
    if (n > 0) read += static_cast<std::size_t>(n);
  }
  if (read < count) {
    TraceReply(out.first(read), MIREQ_E_REPLY_TIMEOUT);
    return MIREQ_E_REPLY_TIMEOUT;
  }
  length = count;
  TraceReply(out.first(count), MIREQ_OK);
  return MIREQ_OK;
}

}  // namespace

Result ReceiveTextFrame(ByteSource& port, std::size_t capacity, std::span<std::uint8_t> out,
                        std::size_t& length, std::int32_t timeout_s, FramePair pair,
                        TextOptions options) {
  return ReceiveFrame(port, capacity, out, length, SecondsBudget(timeout_s, 300), pair, options,
                      FrameFinder::Length::kText);
}

Result ReceiveFrameMs(ByteSource& port, std::size_t capacity, std::span<std::uint8_t> out,
                      std::size_t& length, std::int32_t timeout_ms, FramePair pair) {
  const std::int64_t budget = timeout_ms > 0 ? std::int64_t{timeout_ms} + 500 : kDefaultBudgetMs;
  return ReceiveFrame(port, capacity, out, length, budget, pair, kFrameOptions,
                      FrameFinder::Length::kText);
}

Result ReceiveRawFrame(ByteSource& port, std::span<std::uint8_t> out, std::size_t& length,
                       std::int32_t timeout_s, FramePair pair) {
  return ReceiveFrame(port, kReceiveCapacity, out, length, SecondsBudget(timeout_s, 500), pair,
                      kFrameOptions, FrameFinder::Length::kRawStx);
}

Result ReceiveShortRawFrame(ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
  return ReceiveFrame(port, kShortRawCapacity, out, length, kShortRawBudgetMs, kStxEtx,
                      kFrameOptions, FrameFinder::Length::kRawStx);
}

Result ReceiveCounted(ByteSource& port, std::size_t count, std::span<std::uint8_t> out,
                      std::size_t& length, std::int32_t timeout_s) {
  return ReceiveCountedWithin(port, count, out, length, SecondsBudget(timeout_s, 0));
}

Result ReceiveCountedTwoSeconds(ByteSource& port, std::size_t count, std::span<std::uint8_t> out,
                                std::size_t& length) {
  return ReceiveCountedWithin(port, count, out, length, kTwoSecondBudgetMs);
}

// The stripe reply: [anything] ESC 's' data ('?' | FS) ... ESC status... with 'p' or 'q' among
// the four bytes after the second ESC. Only waits that bring nothing, bring a byte before the
// first ESC, or bring a byte ignored after the first ESC use up the budget, so a reader that
// keeps sending its reply is never cut off.
Result ReceiveStripeReply(ByteSource& port, std::span<std::uint8_t> out, std::size_t& length,
                          std::int32_t timeout_s) {
  std::fill(out.begin(), out.end(), 0);
  if (!port.IsOpen()) return MIREQ_E_PORT_NOT_OPEN;
  if (out.data() == nullptr || out.empty()) return MIREQ_E_NULL_POINTER;
  platform::Clock& clock = port.clock();
  std::int64_t budget = SecondsBudget(timeout_s, 0);
  int escapes = 0;
  bool collecting = false;
  std::size_t count = 0;
  auto finish = [&](Result result, bool hung_up = false) {
    length = count;
    TraceReply(out.first(count), result, hung_up);
    return result;
  };
  while (budget > 0) {
    const std::int64_t started = clock.NowMs();
    std::uint8_t b = 0;
    const std::ptrdiff_t n = WaitAndRead(port, budget, std::span(&b, 1));
    if (NothingMoreComes(n)) return finish(MIREQ_E_REPLY_TIMEOUT, n == kHungUp);
    bool charge = true;
    if (n == 1) {
      if (b == frame::kEsc) {
        ++escapes;
        charge = false;
      } else if (escapes == 1) {
        if (b == '?' || b == frame::kFs) {
          collecting = false;
          charge = false;
        } else if (collecting) {
          // Keep room for the terminating zero; more data than that is refused, not overrun.
          if (count + 1 >= out.size()) return finish(MIREQ_E_MESSAGE_TOO_LONG);
          out[count++] = b;
          charge = false;
        } else if (b == 's') {
          collecting = true;
          charge = false;
        }
      } else if (escapes >= 2) {
        charge = false;
        if (++escapes > 6) return finish(MIREQ_E_MESSAGE_TOO_LONG);
        if (b == 'p') return finish(MIREQ_OK);
        if (b == 'q') return finish(MIREQ_E_OPEN_PORT_FAILED);
      }
    }
    if (charge) budget -= clock.NowMs() - started;
  }
  return finish(MIREQ_E_REPLY_TIMEOUT);
}

}  // namespace mireq::link
