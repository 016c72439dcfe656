#include "idcard/id_module.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "link/call_cancel.h"
#include "link/frame_codec.h"

namespace mireq::idcard {
namespace {

// Starts at the last byte, so 34 12 gives 0x1234; more than four bytes would push the highest ones
// out of the value.
std::uint32_t LittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// The length field 00 02 counts the body alone, and the check byte is the XOR of just those two
// bytes: 30 and 01 give 31.
ShortRawFrame RawFrameOf(std::array<std::uint8_t, 2> body) {
  return {frame::kStx, 0x00, 0x02, body[0], body[1], static_cast<std::uint8_t>(body[0] ^ body[1]),
          frame::kEtx};
}

ShortRawFrame ReadCardFrame(bool fingerprint) {
  return RawFrameOf(fingerprint ? kReadCardFingerprintBody : kReadCardBody);
}

std::array<std::uint8_t, kShortNibbleFrameSize> NibbleFrameOf(std::array<std::uint8_t, 2> body) {
  std::array<std::uint8_t, kShortNibbleFrameSize + 1> out{};
  std::size_t length = 0;
  // A two-byte body always fits: the builder cannot fail here.
  frame::BuildNibbleFrame(body, out, length);
  std::array<std::uint8_t, kShortNibbleFrameSize> frame{};
  std::copy_n(out.begin(), kShortNibbleFrameSize, frame.begin());
  return frame;
}

Result SplitCardData(std::span<const std::uint8_t> data, bool fingerprint, CardReply& out) {
  const std::size_t lead_in = fingerprint ? kFingerprintLeadIn : kCardLeadIn;
  const std::size_t needed =
      lead_in + kRawCardTextSize + kEncodedPhotoSize + (fingerprint ? kFingerprintSize : 0);
  // subspan does not check its range, so this must come first. Longer data is accepted and its
  // tail ignored.
  if (data.size() < needed) return MIREQ_E_CHECK_BYTE_WRONG;
  // These are views, not copies: the storage behind data must outlive out.
  out.text = data.subspan(lead_in, kRawCardTextSize);
  out.photo = data.subspan(lead_in + kRawCardTextSize, kEncodedPhotoSize);
  out.fingerprint =
      fingerprint ? data.subspan(lead_in + kRawCardTextSize + kEncodedPhotoSize, kFingerprintSize)
                  : std::span<const std::uint8_t>{};
  return MIREQ_OK;
}

AttemptPlan PlanAttempts(std::int32_t timeout_s, std::int32_t select_times) {
  AttemptPlan plan;
  plan.receive_timeout_s = std::max<std::int32_t>(timeout_s, 0);
  // A positive select_times wins over the timeout, which then only limits each receive: (5, 3)
  // means three attempts with 5 s each.
  if (select_times > 0) {
    plan.max_attempts = select_times;
  } else if (timeout_s != 0) {
    // Widened before multiplying so a large timeout cannot overflow; 5 s gives 5500 ms.
    plan.budget_ms = timeout_s > 0 ? std::int64_t{timeout_s} * 1000 + 500 : kDefaultBudgetMs;
  } else {
    plan.max_attempts = kDefaultAttempts;
    plan.receive_timeout_s = 0;
  }
  return plan;
}

bool RunAttempts(const AttemptPlan& plan, platform::Clock& clock,
                 const std::function<bool()>& attempt) {
  if (plan.max_attempts > 0) {
    for (int i = 0; i < plan.max_attempts; ++i) {
      if (attempt()) return true;
      // A cancelled call tries no more (see link/call_cancel.h).
      if (link::CallCancelled()) return false;
      clock.SleepMs(kAttemptPauseMs);
    }
    return false;
  }
  std::int64_t budget = plan.budget_ms;
  while (budget > 0) {
    const std::int64_t started = clock.NowMs();
    if (attempt()) return true;
    if (link::CallCancelled()) return false;
    clock.SleepMs(kAttemptPauseMs);
    budget -= clock.NowMs() - started;
  }
  return false;
}

Result FormatSamIdentity(std::span<const std::uint8_t> data, std::span<char, kSamTextSize> text) {
  if (data.size() < kSamDataSize) return MIREQ_E_CHECK_BYTE_WRONG;
  const unsigned first = LittleEndian(data.subspan(0, 2));
  const unsigned second = LittleEndian(data.subspan(2, 2));
  const std::uint32_t third = LittleEndian(data.subspan(4, 4));
  const std::uint32_t fourth = LittleEndian(data.subspan(8, 4));
  const std::uint32_t fifth = LittleEndian(data.subspan(12, 4));
  // Wide enough for any five numbers; only the 36-character form fits the caller's buffer.
  char formatted[64];
  const int n = std::snprintf(formatted, sizeof formatted,
                              "%02u.%02u-%08" PRIu32 "-%010" PRIu32 "-%010" PRIu32, first, second,
                              third, fourth, fifth);
  // The widths are minimums: a first number of 100 makes 37 characters and is refused here.
  if (n != static_cast<int>(kSamTextLength)) return MIREQ_E_BUFFER_TOO_SMALL;
  std::fill(text.begin(), text.end(), '\0');
  std::copy_n(formatted, kSamTextLength, text.begin());
  return MIREQ_OK;
}

Result TakeSerialNumber(std::array<std::uint8_t, 2> status, std::span<const std::uint8_t> data,
                        std::span<char, kSerialTextSize> text, std::uint8_t& length) {
  const std::size_t n = data.size();
  // The size test comes first because n - 2 would wrap around for shorter data.
  if (n < 2 || data[n - 2] != 0x90 || data[n - 1] != 0x00) return MIREQ_E_NOT_9000;
  if (status[0] != 0 || status[1] != 0) return MIREQ_E_STATUS_NOT_ZERO;
  const std::span<const std::uint8_t> number = data.first(n - 2);
  if (number.size() > kMaxSerialNumberBytes) return MIREQ_E_BUFFER_TOO_SMALL;
  // 2n - 3 bytes: the text and its zero.
  const std::span<char> out = std::span<char>(text).first(2 * number.size() + 1);
  std::fill(out.begin(), out.end(), '\0');
  frame::EncodeText(frame::TextMode::kHex, number, out);
  // Counts the Hex characters without the zero: 10 data bytes hold an 8-byte number, giving length
  // 16 and 17 bytes written.
  length = static_cast<std::uint8_t>(2 * number.size());
  return MIREQ_OK;
}

}  // namespace mireq::idcard
