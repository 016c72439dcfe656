#include "cardops/magstripe.h"

#include <algorithm>
#include <array>

#include "cardops/magstripe_codec.h"
#include "link/receivers.h"
#include "link/trace.h"

namespace mireq::cardops {
namespace {

using stripe::Bytes;

// The reader still holds a timed-out command; the cancel frees it for the next one. Its reply
// (if any) only matters to the write, which reports a refused cancel.
struct CancelOutcome {
  Result exchanged = rc::kOk;
  FramedReply reply;
};
CancelOutcome Cancel(FramedPort& port, std::int32_t timeout_s) {
  CancelOutcome outcome;
  outcome.exchanged = port.Exchange(stripe::kCancelBody, timeout_s, outcome.reply);
  return outcome;
}

// One framed command with the stripe's common reply handling: a time-out on HID is followed by
// the cancel and reported as -3; every other failure is returned as it is.
Result Command(FramedPort& port, Bytes body, std::int32_t timeout_s, FramedReply& reply) {
  if (const Result r = port.Ready(); r != rc::kOk) return r;
  const Result r = port.Exchange(body, timeout_s, reply);
  if (r == rc::kReplyTimeout && port.is_hid()) Cancel(port, timeout_s);
  return r;
}

// Start and stop: the status bytes are the answer.
Result StatusOnly(FramedPort& port, std::uint8_t step) {
  FramedReply reply;
  if (const Result r = Command(port, stripe::CycleBody(step), kCycleTimeout, reply); r != rc::kOk) {
    return r;
  }
  if (reply.parsed != rc::kOk) return reply.parsed;
  return reply.StatusOk() ? rc::kOk : rc::kStatusNotZero;
}

// The track-data block of a read. HID replies must account for every byte; a HID reply that
// does not parse is an empty block, which cannot. Serial replies may carry more than the tracks,
// never less.
Result TrackBlockOf(const FramedPort& port, const FramedReply& reply, stripe::TrackBlock& block) {
  if (reply.parsed != rc::kOk) return port.is_hid() ? rc::kTransmissionError : reply.parsed;
  if (!reply.StatusOk()) return rc::kStatusNotZero;
  return stripe::ParseTrackBlock(reply.data, port.is_hid(), block);
}

void CopyTrack(Bytes track, char* to) {
  if (!track.empty()) std::copy(track.begin(), track.end(), to);
}

}  // namespace

Result EscapeReadTracks(SerialFramedPort& port, std::int32_t track_select, char* track2,
                        char* track3, std::int32_t timeout_s) {
  const Bytes select = stripe::ReadSelectSequence(track_select);
  if (!select.empty()) {
    const bool fills2 = track_select != stripe::kTrack3;
    const bool fills3 = track_select != stripe::kTrack2;
    if ((fills2 && track2 == nullptr) || (fills3 && track3 == nullptr)) return rc::kNullPointer;
  }
  if (const Result r = port.Ready(); r != rc::kOk) return r;
  link::SerialLink& line = port.link();
  if (const Result r = line.Write(stripe::kEscReset); r != rc::kOk) return r;
  if (select.empty()) return line.Write(stripe::kEscReset);
  if (const Result r = line.Write(select.data(), select.size()); r != rc::kOk) return r;
  if (const Result r = line.Write(stripe::kEscStart); r != rc::kOk) return r;

  std::array<std::uint8_t, link::kStripeReplySize> reply;
  std::size_t length = 0;
  Result received;
  {
    trace::PersonalData card_data;
    received = link::ReceiveStripeReply(line, reply, length, timeout_s);
  }
  if (received != rc::kOk) {
    line.Write(stripe::kEscReset);
    return received;
  }
  return stripe::AppendEscapeTracks(track_select, std::span(reply).first(length), track2, track3);
}

Result EscapeWriteTracks(SerialFramedPort& port, std::int32_t track_select, const char* track2,
                         const char* track3, std::int32_t timeout_s) {
  std::array<std::uint8_t, stripe::kEscapeWriteBufferSize> command;
  std::size_t length = 0;
  std::size_t status_length = 0;
  const Result built =
      stripe::BuildEscapeWrite(track_select, track2, track3, command, length, status_length);
  // Too long to send: refused before the reader hears anything.
  if (built == rc::kWriteDataTooLong) return built;

  if (const Result r = port.Ready(); r != rc::kOk) return r;
  link::SerialLink& line = port.link();
  if (const Result r = line.Write(stripe::kEscReset); r != rc::kOk) return r;
  if (built != rc::kOk || length == 0) return built;
  if (const Result r = line.Write(command.data(), length); r != rc::kOk) return r;
  if (const Result r = line.Write(stripe::kEscStart); r != rc::kOk) return r;

  std::array<std::uint8_t, 4> status{};
  std::size_t received_length = 0;
  const Result received =
      link::ReceiveCounted(line, status_length, status, received_length, timeout_s);
  if (received != rc::kOk) {
    line.Write(stripe::kEscReset);
    return received;
  }
  return status[status_length - 1] == stripe::kEscWriteDone ? rc::kOk : rc::kStripeNotConfirmed;
}

Result FramedReadTracks(FramedPort& port, char* track1, char* track2, char* track3,
                        std::int32_t timeout_s) {
  if (track2 == nullptr || track3 == nullptr) return rc::kNullPointer;
  // HID callers have no track-1 buffer; the track goes to a scratch area that is dropped.
  std::array<char, stripe::kTrack1BufferSize> scratch;
  if (track1 == nullptr) track1 = scratch.data();

  trace::PersonalData card_data;
  FramedReply reply;
  if (const Result r = Command(port, stripe::kReadBody, timeout_s, reply); r != rc::kOk) return r;
  stripe::TrackBlock block;
  if (const Result r = TrackBlockOf(port, reply, block); r != rc::kOk) return r;
  CopyTrack(block.track1, track1);
  CopyTrack(block.track2, track2);
  CopyTrack(block.track3, track3);
  return rc::kOk;
}

Result FramedWriteTracks(FramedPort& port, const char* track2, const char* track3,
                         std::int32_t timeout_s) {
  std::array<std::uint8_t, stripe::kMaxHidBody> body;
  std::size_t length = 0;
  if (const Result r = stripe::BuildWriteBody(track2, track3, body, length); r != rc::kOk) {
    return r;
  }
  if (const Result r = port.Ready(); r != rc::kOk) return r;
  FramedReply reply;
  const Result r = port.Exchange(std::span(body).first(length), timeout_s, reply);
  if (r == rc::kReplyTimeout) {
    const CancelOutcome cancel = Cancel(port, timeout_s);
    if (cancel.exchanged != rc::kOk) return cancel.exchanged;
    if (cancel.reply.parsed == rc::kOk && !cancel.reply.StatusOk()) return rc::kStatusNotZero;
    return rc::kReplyTimeout;
  }
  if (r != rc::kOk) return r;
  if (reply.parsed != rc::kOk) return reply.parsed;
  return reply.StatusOk() ? rc::kOk : rc::kStatusNotZero;
}

Result CycleStart(FramedPort& port) {
  return StatusOnly(port, stripe::kCycleStart);
}

Result CycleStop(FramedPort& port) {
  return StatusOnly(port, stripe::kCycleStop);
}

Result CycleStatus(FramedPort& port, std::int32_t* status) {
  if (status == nullptr) return rc::kNullPointer;
  FramedReply reply;
  if (const Result r = Command(port, stripe::CycleBody(stripe::kCycleStatus), kCycleTimeout, reply);
      r != rc::kOk) {
    return r;
  }
  if (reply.parsed != rc::kOk) return reply.parsed;
  stripe::ApplyCycleStatus(reply.status, *status);
  return rc::kOk;
}

Result CycleFetch(FramedPort& port, char* track1, char* track2, char* track3, std::int32_t* length1,
                  std::int32_t* length2, std::int32_t* length3) {
  if (track1 == nullptr || track2 == nullptr || track3 == nullptr || length1 == nullptr ||
      length2 == nullptr || length3 == nullptr) {
    return rc::kNullPointer;
  }
  const std::int32_t timeout_s = port.is_hid() ? kHidFetchTimeout : kCycleTimeout;
  trace::PersonalData card_data;
  FramedReply reply;
  if (const Result r = Command(port, stripe::CycleBody(stripe::kCycleFetch), timeout_s, reply);
      r != rc::kOk) {
    return r;
  }
  stripe::TrackBlock block;
  if (const Result r = TrackBlockOf(port, reply, block); r != rc::kOk) return r;
  CopyTrack(block.track1, track1);
  CopyTrack(block.track2, track2);
  CopyTrack(block.track3, track3);
  *length1 = static_cast<std::int32_t>(block.track1.size());
  *length2 = static_cast<std::int32_t>(block.track2.size());
  *length3 = static_cast<std::int32_t>(block.track3.size());
  return rc::kOk;
}

}  // namespace mireq::cardops
