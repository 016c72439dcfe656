#include "cardops/magstripe.h"

#include <algorithm>
#include <array>

#include "cardops/magstripe_codec.h"
#include "link/receivers.h"

namespace mireq::cardops {
namespace {

using link::PortReply;

bool IsHid(const link::CommandPort& port) {
  return port.kind() == mireq::Route::kHid;
}

// Both halves of the wait: the serial text frame receiver (1024 characters) and the HID seconds
// exchange, each with timeout_s.
link::ReplyWait Wait(std::int32_t timeout_s) {
  link::ReplyWait wait;
  wait.serial = {link::SerialWait::Receiver::kTextSeconds, 1024, timeout_s};
  wait.hid = {link::HidWaitKind::Exchange::kSeconds, timeout_s};
  return wait;
}

// A reply that came back but did not parse: its check, length or frame start was wrong.
bool Unparsed(const PortReply& reply) {
  return reply.stage == PortReply::Stage::kParse;
}

// The reader still holds a timed-out command; the cancel frees it for the next one.
struct CancelOutcome {
  Result result = MIREQ_OK;
  PortReply reply;
};
CancelOutcome Cancel(link::CommandPort& port, std::int32_t timeout_s) {
  CancelOutcome outcome;
  outcome.result = port.Transact(cardops::kCancelBody, Wait(timeout_s), outcome.reply);
  return outcome;
}

// One framed command: a time-out on HID is followed by the cancel and reported as -3. A reply
// that does not parse comes back with its parser's code and stage kParse; the caller decides.
Result Command(link::CommandPort& port, Bytes body, std::int32_t timeout_s, PortReply& reply) {
  const Result r = port.Transact(body, Wait(timeout_s), reply);
  if (r == MIREQ_E_REPLY_TIMEOUT && IsHid(port)) Cancel(port, timeout_s);
  return r;
}

// Start and stop: the status bytes are the answer.
Result StatusOnly(link::CommandPort& port, std::uint8_t step) {
  PortReply reply;
  if (const Result r = Command(port, cardops::CycleBody(step), kCycleTimeout, reply);
      r != MIREQ_OK) {
    return r;
  }
  return reply.StatusOk() ? MIREQ_OK : MIREQ_E_STATUS_NOT_ZERO;
}

// The track-data block of a read. HID replies must account for every byte, and a HID reply that
// does not parse is an empty block, which cannot. Serial replies may carry more than the
// tracks, never less.
Result ReadBlock(link::CommandPort& port, Bytes body, std::int32_t timeout_s,
                 cardops::TrackBlock& block) {
  PortReply reply;
  const Result r = Command(port, body, timeout_s, reply);
  if (r != MIREQ_OK) return IsHid(port) && Unparsed(reply) ? MIREQ_E_TRANSMISSION_ERROR : r;
  if (!reply.StatusOk()) return MIREQ_E_STATUS_NOT_ZERO;
  return cardops::ParseTrackBlock(reply.data, IsHid(port), block);
}

void CopyTrack(Bytes track, char* to) {
  if (!track.empty()) std::copy(track.begin(), track.end(), to);
}

Result Ready(EscapeLine line) {
  if (line.line.IsOpen()) return MIREQ_OK;
  return line.line.Open(line.port, line.baud);
}

Result Write(link::SerialLine& line, Bytes bytes) {
  return line.Write(bytes);
}

}  // namespace

Result EscapeReadTracks(EscapeLine line, std::int32_t track_select, char* track2, char* track3,
                        std::int32_t timeout_s) {
  const Bytes select = cardops::ReadSelectSequence(track_select);
  if (!select.empty()) {
    const bool fills2 = track_select != cardops::kTrack3;
    const bool fills3 = track_select != cardops::kTrack2;
    if ((fills2 && track2 == nullptr) || (fills3 && track3 == nullptr)) return MIREQ_E_NULL_POINTER;
  }
  if (const Result r = Ready(line); r != MIREQ_OK) return r;
  link::SerialLine& port = line.line;
  if (const Result r = Write(port, cardops::kEscReset); r != MIREQ_OK) return r;
  if (select.empty()) return Write(port, cardops::kEscReset);
  if (const Result r = Write(port, select); r != MIREQ_OK) return r;
  if (const Result r = Write(port, cardops::kEscStart); r != MIREQ_OK) return r;

  std::array<std::uint8_t, link::kStripeReplySize> reply;
  std::size_t length = 0;
  const Result received = link::ReceiveStripeReply(port, reply, length, timeout_s);
  if (received != MIREQ_OK) {
    Write(port, cardops::kEscReset);
    return received;
  }
  return cardops::AppendEscapeTracks(track_select, std::span(reply).first(length), track2, track3);
}

Result EscapeWriteTracks(EscapeLine line, std::int32_t track_select, const char* track2,
                         const char* track3, std::int32_t timeout_s) {
  std::array<std::uint8_t, cardops::kEscapeWriteBufferSize> command;
  std::size_t length = 0;
  std::size_t status_length = 0;
  const Result built =
      cardops::BuildEscapeWrite(track_select, track2, track3, command, length, status_length);
  // Too long to send: refused before the reader hears anything.
  if (built == MIREQ_E_WRITE_DATA_TOO_LONG) return built;

  if (const Result r = Ready(line); r != MIREQ_OK) return r;
  link::SerialLine& port = line.line;
  if (const Result r = Write(port, cardops::kEscReset); r != MIREQ_OK) return r;
  if (built != MIREQ_OK || length == 0) return built;
  if (const Result r = Write(port, std::span(command).first(length)); r != MIREQ_OK) return r;
  if (const Result r = Write(port, cardops::kEscStart); r != MIREQ_OK) return r;

  std::array<std::uint8_t, 4> status{};
  std::size_t received_length = 0;
  const Result received =
      link::ReceiveCounted(port, status_length, status, received_length, timeout_s);
  if (received != MIREQ_OK) {
    Write(port, cardops::kEscReset);
    return received;
  }
  return status[status_length - 1] == cardops::kEscWriteDone ? MIREQ_OK
                                                             : MIREQ_E_STRIPE_NOT_CONFIRMED;
}

Result FramedReadTracks(link::CommandPort& port, char* track1, char* track2, char* track3,
                        std::int32_t timeout_s) {
  if (track2 == nullptr || track3 == nullptr) return MIREQ_E_NULL_POINTER;
  // HID callers have no track-1 buffer; the track goes to a scratch area that is dropped.
  std::array<char, cardops::kTrack1BufferSize> scratch;
  if (track1 == nullptr) track1 = scratch.data();

  cardops::TrackBlock block;
  if (const Result r = ReadBlock(port, cardops::kReadBody, timeout_s, block); r != MIREQ_OK) {
    return r;
  }
  CopyTrack(block.track1, track1);
  CopyTrack(block.track2, track2);
  CopyTrack(block.track3, track3);
  return MIREQ_OK;
}

Result FramedWriteTracks(link::CommandPort& port, const char* track2, const char* track3,
                         std::int32_t timeout_s) {
  std::array<std::uint8_t, cardops::kMaxHidBody> body;
  std::size_t length = 0;
  if (const Result r = cardops::BuildWriteBody(track2, track3, body, length); r != MIREQ_OK) {
    return r;
  }
  PortReply reply;
  const Result r = port.Transact(std::span(body).first(length), Wait(timeout_s), reply);
  if (r == MIREQ_E_REPLY_TIMEOUT) {
    const CancelOutcome cancel = Cancel(port, timeout_s);
    if (cancel.result != MIREQ_OK) return cancel.result;
    if (!cancel.reply.StatusOk()) return MIREQ_E_STATUS_NOT_ZERO;
    return MIREQ_E_REPLY_TIMEOUT;
  }
  if (r != MIREQ_OK) return r;
  return reply.StatusOk() ? MIREQ_OK : MIREQ_E_STATUS_NOT_ZERO;
}

Result CycleStart(link::CommandPort& port) {
  return StatusOnly(port, cardops::kCycleStart);
}

Result CycleStop(link::CommandPort& port) {
  return StatusOnly(port, cardops::kCycleStop);
}

Result CycleStatus(link::CommandPort& port, std::int32_t* status) {
  if (status == nullptr) return MIREQ_E_NULL_POINTER;
  PortReply reply;
  if (const Result r =
          Command(port, cardops::CycleBody(cardops::kCycleStatus), kCycleTimeout, reply);
      r != MIREQ_OK) {
    return r;
  }
  cardops::ApplyCycleStatus(reply.status, *status);
  return MIREQ_OK;
}

Result CycleFetch(link::CommandPort& port, char* track1, char* track2, char* track3,
                  std::int32_t* length1, std::int32_t* length2, std::int32_t* length3) {
  if (track1 == nullptr || track2 == nullptr || track3 == nullptr || length1 == nullptr ||
      length2 == nullptr || length3 == nullptr) {
    return MIREQ_E_NULL_POINTER;
  }
  const std::int32_t timeout_s = IsHid(port) ? kHidFetchTimeout : kCycleTimeout;
  cardops::TrackBlock block;
  if (const Result r = ReadBlock(port, cardops::CycleBody(cardops::kCycleFetch), timeout_s, block);
      r != MIREQ_OK) {
    return r;
  }
  CopyTrack(block.track1, track1);
  CopyTrack(block.track2, track2);
  CopyTrack(block.track3, track3);
  *length1 = static_cast<std::int32_t>(block.track1.size());
  *length2 = static_cast<std::int32_t>(block.track2.size());
  *length3 = static_cast<std::int32_t>(block.track3.size());
  return MIREQ_OK;
}

}  // namespace mireq::cardops
