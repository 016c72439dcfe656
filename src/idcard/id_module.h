// The reader's ID card module as the host sees it: its four commands, the attempt policy of a
// card read, and the judging of its replies. Pure pieces without I/O; the links that carry
// them are in id_module_port.h and the operations in id_card_read.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/result_codes.h"
#include "idcard/head_photo.h"
#include "idcard/id_text.h"
#include "link/frame_codec.h"
#include "platform/clock.h"

namespace mireq::idcard {

// --- commands --------------------------------------------------------------------------------

// Two-byte command bodies of the ID module.
inline constexpr std::array<std::uint8_t, 2> kReadCardBody = {frame::kCardCommandPrefix, 0x50};
inline constexpr std::array<std::uint8_t, 2> kReadCardFingerprintBody = {0xD0, 0x07};
inline constexpr std::array<std::uint8_t, 2> kSamIdentityBody = {frame::kCardCommandPrefix, 0x51};
inline constexpr std::array<std::uint8_t, 2> kSerialNumberBody = {frame::kCardCommandPrefix, 0x52};

// Raw frame of a two-byte body: STX, 00 02, body, XOR check, ETX.
inline constexpr std::size_t kShortRawFrameSize = 7;
using ShortRawFrame = std::array<std::uint8_t, kShortRawFrameSize>;
ShortRawFrame RawFrameOf(std::array<std::uint8_t, 2> body);
// The card read frame for the fingerprint flag (0 = plain read).
ShortRawFrame ReadCardFrame(bool fingerprint);

// Nibble frame of a two-byte body (the serial SAM and serial-number queries): 12 bytes.
inline constexpr std::size_t kShortNibbleFrameSize = 12;
std::array<std::uint8_t, kShortNibbleFrameSize> NibbleFrameOf(std::array<std::uint8_t, 2> body);

// --- card reply ------------------------------------------------------------------------------

// A delivered frame (length bytes, body, check) counts as a card from this size on: the size
// of a plain card reply. The fingerprint reply is kFingerprintReplySize.
inline constexpr std::size_t kCardReplyMinimum = 1294;
inline constexpr std::size_t kFingerprintReplySize = 2320;

inline constexpr std::size_t kFingerprintSize = 1024;
// Bytes in front of the raw card text in the reply data, not examined.
inline constexpr std::size_t kCardLeadIn = 9;
inline constexpr std::size_t kFingerprintLeadIn = 11;

// The parts of a card reply's data; spans point into the data given to SplitCardData.
struct CardReply {
  std::span<const std::uint8_t> text;         // kRawCardTextSize bytes
  std::span<const std::uint8_t> photo;        // kEncodedPhotoSize bytes
  std::span<const std::uint8_t> fingerprint;  // kFingerprintSize bytes, or empty
};

// Takes text, photo and (fingerprint) fingerprint data from the data of a reply (after the
// status bytes). MIREQ_E_CHECK_BYTE_WRONG when the data are too short for the layout: a reply
// that is a card by its size but not by its content is a data error, never read past.
Result SplitCardData(std::span<const std::uint8_t> data, bool fingerprint, CardReply& out);

// --- attempts --------------------------------------------------------------------------------

inline constexpr std::int64_t kAttemptPauseMs = 300;
inline constexpr int kDefaultAttempts = 12;
inline constexpr std::int64_t kDefaultBudgetMs = 10000;

// How many times a card read asks for the card, and each attempt's receive time-out.
struct AttemptPlan {
  int max_attempts = 0;        // > 0: at most this many; 0: until the budget is used up
  std::int64_t budget_ms = 0;  // with max_attempts 0
  std::int32_t receive_timeout_s = 0;
};

// selectTimes > 0: that many attempts, each with timeout. selectTimes 0 (or negative, which
// is no count of attempts) and timeout != 0: a budget of timeout x 1000 + 500 ms (10000 ms for
// a negative timeout). Both 0: 12 attempts. Each attempt waits `timeout` seconds, a negative
// timeout counting as 0 (the link's default wait).
AttemptPlan PlanAttempts(std::int32_t timeout_s, std::int32_t select_times);

// Runs attempt() as the plan allows, pausing kAttemptPauseMs after every failed attempt. A
// budget is charged with each failed attempt's time, pause included, and the attempts stop
// once it is no longer positive. True as soon as an attempt succeeds.
bool RunAttempts(const AttemptPlan& plan, platform::Clock& clock,
                 const std::function<bool()>& attempt);

// --- SAM identity and serial number ----------------------------------------------------------

// The SAM identity text "%02d.%02d-%08u-%010u-%010u" of five little-endian numbers (u16, u16,
// u32, u32, u32) is 36 characters; the caller's buffer holds it and a zero.
inline constexpr std::size_t kSamTextLength = 36;
inline constexpr std::size_t kSamTextSize = kSamTextLength + 1;
inline constexpr std::size_t kSamDataSize = 16;

// Writes the text and clears the rest of text. -22 for fewer than 16 data bytes; -52 when the
// numbers are too large for the 36-character form (text is then left untouched).
Result FormatSamIdentity(std::span<const std::uint8_t> data, std::span<char, kSamTextSize> text);

// The caller's serial number buffer: at most this many serial-number bytes are taken, so at
// most 2 x 32 + 1 bytes are written.
inline constexpr std::size_t kMaxSerialNumberBytes = 32;
inline constexpr std::size_t kSerialTextSize = 2 * kMaxSerialNumberBytes + 1;

// Serial number reply data: the number followed by 90 00. -57 without 90 00 at the end (also
// for fewer than two bytes); -58 for status bytes other than 00 00; -52 for a number longer
// than kMaxSerialNumberBytes. On success the Hex text (2n - 4 characters for n data bytes) and
// its zero are written to text and length gets its length; nothing is written otherwise.
Result TakeSerialNumber(std::array<std::uint8_t, 2> status, std::span<const std::uint8_t> data,
                        std::span<char, kSerialTextSize> text, std::uint8_t& length);

}  // namespace mireq::idcard
