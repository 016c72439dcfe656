#include "cardops/magstripe_codec.h"

#include <algorithm>
#include <cstring>

namespace mireq::cardops {
namespace {

constexpr std::array<std::uint8_t, 2> kSelectTrack2 = {0x1B, ']'};
constexpr std::array<std::uint8_t, 3> kSelectTrack3 = {0x1B, 'T', ']'};
constexpr std::array<std::uint8_t, 3> kSelectTracks23 = {0x1B, 'B', ']'};

// Length of a caller's text, looking no further than limit bytes; limit when no zero is there.
std::size_t BoundedLength(const char* text, std::size_t limit) {
  // A null text counts as length 0, so the callers need no null test of their own.
  if (text == nullptr) return 0;
  const void* zero = std::memchr(text, 0, limit);
  return zero == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(zero) - text);
}

std::string_view TextOf(const char* text, std::size_t limit) {
  return text == nullptr ? std::string_view{} : std::string_view(text, BoundedLength(text, limit));
}

// Room check for appending piece to the text in a 1024-byte buffer.
Result CheckAppend(const char* buffer, std::size_t piece, std::size_t& at) {
  // With no terminator in the buffer, at becomes 1024 and the sum below exceeds the size, so that
  // case fails too. The extra 1 is the new terminator: 1000 characters plus a piece of 23 just
  // fit, a piece of 24 does not.
  if (buffer == nullptr) return MIREQ_E_NULL_POINTER;
  at = BoundedLength(buffer, kTrack23BufferSize);
  if (at + piece + 1 > kTrack23BufferSize) return MIREQ_E_BUFFER_TOO_SMALL;
  return MIREQ_OK;
}

// Overwrites the old terminator at position at and writes a new one after the piece. CheckAppend
// must have accepted this piece and supplied at.
void Append(char* buffer, std::size_t at, Bytes piece) {
  std::copy(piece.begin(), piece.end(), buffer + at);
  buffer[at + piece.size()] = '\0';
}

// Returns the position after the last byte copied, so calls chain. There is no bounds check;
// callers compare the total with the buffer first.
std::uint8_t* Put(std::uint8_t* at, std::span<const std::uint8_t> bytes) {
  return std::copy(bytes.begin(), bytes.end(), at);
}
std::uint8_t* Put(std::uint8_t* at, std::string_view text) {
  return std::copy(text.begin(), text.end(), at);
}

}  // namespace

// The views refer to constants with static storage, so they stay valid after the return.
Bytes ReadSelectSequence(std::int32_t track_select) {
  switch (track_select) {
    case kTrack2:
      return kSelectTrack2;
    case kTrack3:
      return kSelectTrack3;
    case kTracks23:
      return kSelectTracks23;
    default:
      return {};
  }
}

Result AppendEscapeTracks(std::int32_t track_select, Bytes reply, char* track2, char* track3) {
  Bytes to2;
  Bytes to3;
  switch (track_select) {
    case kTrack2:
      to2 = reply;
      break;
    case kTrack3:
      // An empty reply has no marker byte to drop, and subspan(1) on it would be undefined.
      to3 = reply.empty() ? reply : reply.subspan(1);
      break;
    case kTracks23: {
      // Only the first marker splits: "12A34" gives "12" and "34", and a later 'A' stays in track
      // 3's text.
      const auto marker = std::find(reply.begin(), reply.end(), kTrack3Marker);
      if (marker == reply.end()) return MIREQ_OK;
      const auto split = static_cast<std::size_t>(marker - reply.begin());
      to2 = reply.first(split);
      to3 = reply.subspan(split + 1);
      break;
    }
    default:
      return MIREQ_OK;
  }
  // Other selections have returned by now, so "not 3" means 2 or 23. Both buffers are checked
  // before either is changed; otherwise a full track 3 would leave track 2 already extended.
  const bool fills2 = track_select != kTrack3;
  const bool fills3 = track_select != kTrack2;
  std::size_t at2 = 0;
  std::size_t at3 = 0;
  if (fills2) {
    if (const Result r = CheckAppend(track2, to2.size(), at2); r != MIREQ_OK) return r;
  }
  if (fills3) {
    if (const Result r = CheckAppend(track3, to3.size(), at3); r != MIREQ_OK) return r;
  }
  if (fills2) Append(track2, at2, to2);
  if (fills3) Append(track3, at3, to3);
  return MIREQ_OK;
}

Result BuildEscapeWrite(std::int32_t track_select, const char* track2, const char* track3,
                        std::span<std::uint8_t, kEscapeWriteBufferSize> out, std::size_t& length,
                        std::size_t& status_length) {
  // Texts longer than the buffer are too long whatever else they carry; looking one byte
  // further tells them apart without reading past what matters.
  const std::string_view t2 = TextOf(track2, kEscapeWriteBufferSize + 1);
  const std::string_view t3 = TextOf(track3, kEscapeWriteBufferSize + 1);
  // Looks at both texts whatever the selection. Selecting track 2 with only track 3 filled passes
  // here and gets MIREQ_E_STRIPE_DATA_EMPTY below.
  if (t2.empty() && t3.empty()) return MIREQ_E_INVALID_INPUT;

  bool write2 = false;
  bool write3 = false;
  switch (track_select) {
    case kTrack2:
      if (t2.empty()) return MIREQ_E_STRIPE_DATA_EMPTY;
      write2 = true;
      break;
    case kTrack3:
      if (t3.empty()) return MIREQ_E_STRIPE_DATA_EMPTY;
      write3 = true;
      break;
    case kTracks23:
      // At least one text is non-empty here, so an empty one is simply left out of the command.
      write2 = !t2.empty();
      write3 = !t3.empty();
      break;
    default:
      length = 0;
      status_length = 0;
      return MIREQ_OK;
  }

  // The framing costs 5 bytes, plus 1 for the marker when track 3 is written, so track 2 alone may
  // have 1019 characters and track 3 alone 1018.
  const std::size_t total = kEscWriteBegin.size() + (write2 ? t2.size() : 0) +
                            (write3 ? 1 + t3.size() : 0) + kEscWriteEnd.size();
  if (total > out.size()) return MIREQ_E_WRITE_DATA_TOO_LONG;

  std::uint8_t* at = Put(out.data(), kEscWriteBegin);
  if (write2) at = Put(at, t2);
  if (write3) {
    *at++ = kTrack3Marker;
    at = Put(at, t3);
  }
  Put(at, kEscWriteEnd);
  length = total;
  // Follows what is really written: selection 23 with an empty track 3 expects 3 status bytes, not
  // 4.
  status_length = write3 ? 4 : 3;
  return MIREQ_OK;
}

Result BuildWriteBody(const char* track2, const char* track3,
                      std::span<std::uint8_t, kMaxHidBody> out, std::size_t& length) {
  const std::string_view t2 = TextOf(track2, kMaxFramedTrack + 1);
  const std::string_view t3 = TextOf(track3, kMaxFramedTrack + 1);
  if (t2.empty() && t3.empty()) return MIREQ_E_INVALID_INPUT;
  if (t2.size() > kMaxFramedTrack || t3.size() > kMaxFramedTrack)
    return MIREQ_E_WRITE_DATA_TOO_LONG;
  const std::size_t total = 6 + t2.size() + t3.size();
  if (total > out.size()) return MIREQ_E_WRITE_DATA_TOO_LONG;

  const std::array<std::uint8_t, 6> head = {frame::kCardCommandPrefix,
                                            kCommand,
                                            kSubWrite,
                                            0x00,
                                            static_cast<std::uint8_t>(t2.size()),
                                            static_cast<std::uint8_t>(t3.size())};
  std::uint8_t* at = Put(out.data(), head);
  at = Put(at, t2);
  Put(at, t3);
  length = total;
  return MIREQ_OK;
}

Result ParseTrackBlock(Bytes data, bool exact, TrackBlock& block) {
  if (data.size() < 3) return MIREQ_E_TRANSMISSION_ERROR;
  const std::size_t l1 = data[0];
  const std::size_t l2 = data[1];
  const std::size_t l3 = data[2];
  // Lengths 2, 0, 1 need 6 bytes: track 1 starts at offset 3, track 2 is empty, track 3 starts at
  // 5. block is assigned only after the check, so a failure leaves it unchanged.
  const std::size_t needed = 3 + l1 + l2 + l3;
  if (needed > data.size() || (exact && needed != data.size())) return MIREQ_E_TRANSMISSION_ERROR;
  block.track1 = data.subspan(3, l1);
  block.track2 = data.subspan(3 + l1, l2);
  block.track3 = data.subspan(3 + l1 + l2, l3);
  return MIREQ_OK;
}

void ApplyCycleStatus(std::array<std::uint8_t, 2> status_bytes, std::int32_t& status) {
  // A pair such as 00 02 leaves status alone, so a caller must set it beforehand to notice that.
  if (status_bytes[0] != 0) return;
  if (status_bytes[1] == 0 || status_bytes[1] == 1) status = status_bytes[1];
}

}  // namespace mireq::cardops
