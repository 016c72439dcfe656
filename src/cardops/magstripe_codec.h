// Byte layouts of the magnetic stripe commands: the escape protocol of the stripe head on the
// serial line and the framed 60 xx commands of both links. Pure functions over spans that write
// only into buffers the caller owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/bytes.h"
#include "core/result_codes.h"
#include "link/frame_codec.h"

namespace mireq::cardops {

// ---------------------------------------------------------------------------------------------
// Buffers

// Track buffers of the caller: tracks 2 and 3 hold 1024 bytes, track 1 holds 256 (what the
// automation control passes). Every write into them stays inside these sizes.
inline constexpr std::size_t kTrack1BufferSize = 256;
inline constexpr std::size_t kTrack23BufferSize = 1024;
// A track length travels in one byte in the framed commands.
inline constexpr std::size_t kMaxFramedTrack = 255;
// The escape write command is assembled in a buffer of this size.
inline constexpr std::size_t kEscapeWriteBufferSize = 1024;
// Largest body a HID command frame carries: 60 06 with both tracks must fit in it.
inline constexpr std::size_t kMaxHidBody = 508;

// TrackSelect values.
inline constexpr std::int32_t kTrack2 = 2;
inline constexpr std::int32_t kTrack3 = 3;
inline constexpr std::int32_t kTracks23 = 23;

// The reader puts this byte in front of track 3 in escape replies and write commands.
inline constexpr std::uint8_t kTrack3Marker = 'A';

// ---------------------------------------------------------------------------------------------
// Escape protocol

inline constexpr std::array<std::uint8_t, 2> kEscReset = {0x1B, '0'};
inline constexpr std::array<std::uint8_t, 2> kEscStart = {0x1B, 'j'};
inline constexpr std::array<std::uint8_t, 2> kEscWriteBegin = {0x1B, 't'};
inline constexpr std::array<std::uint8_t, 3> kEscWriteEnd = {0x1D, 0x1B, '\\'};
// The reader's status byte after a completed write.
inline constexpr std::uint8_t kEscWriteDone = 'p';

// The track selection sequence of a read: ESC ']' for track 2, ESC 'T' ']' for track 3,
// ESC 'B' ']' for both. Empty for any other value (the read then does nothing).
Bytes ReadSelectSequence(std::int32_t track_select);

// Adds the tracks of an escape reply to the texts already in the caller's buffers, as the
// selection says: track 2 takes the whole reply; track 3 the reply without its first byte (the
// marker); both split it at the first marker (no marker: nothing is added, MIREQ_OK). Each buffer
// holds kTrack23BufferSize bytes with a zero-terminated text; the result stays zero-terminated.
// MIREQ_E_NULL_POINTER when a buffer the selection fills is null; MIREQ_E_BUFFER_TOO_SMALL when a
// buffer holds no terminated text or the joined text would not fit. Nothing is written then.
Result AppendEscapeTracks(std::int32_t track_select, Bytes reply, char* track2, char* track3);

// The escape write command for the selected tracks: ESC 't', [track 2], ['A' track 3],
// GS ESC '\'. Texts are zero-terminated or null (empty). Checks in this order:
//   MIREQ_E_INVALID_INPUT     both texts empty;
//   MIREQ_OK, length 0           a selection other than 2, 3, 23 (nothing is written);
//   MIREQ_E_STRIPE_DATA_EMPTY the selected track(s) empty;
//   MIREQ_E_WRITE_DATA_TOO_LONG the command would not fit kEscapeWriteBufferSize.
// status_length gets the count of status bytes the reader answers with (3 for track 2 alone,
// 4 when track 3 is written). out must hold kEscapeWriteBufferSize bytes.
Result BuildEscapeWrite(std::int32_t track_select, const char* track2, const char* track3,
                        std::span<std::uint8_t, kEscapeWriteBufferSize> out, std::size_t& length,
                        std::size_t& status_length);

// ---------------------------------------------------------------------------------------------
// Framed commands: body 32 60 sub-command data

inline constexpr std::uint8_t kCommand = 0x60;
inline constexpr std::uint8_t kSubRead = 0x05;
inline constexpr std::uint8_t kSubWrite = 0x06;
inline constexpr std::uint8_t kSubCancel = 0x07;
inline constexpr std::uint8_t kSubCycle = 0x08;
inline constexpr std::uint8_t kCycleStart = 0x01;
inline constexpr std::uint8_t kCycleStatus = 0x02;
inline constexpr std::uint8_t kCycleFetch = 0x03;
inline constexpr std::uint8_t kCycleStop = 0x04;

inline constexpr std::array<std::uint8_t, 3> kReadBody = {frame::kCardCommandPrefix, kCommand,
                                                          kSubRead};
inline constexpr std::array<std::uint8_t, 3> kCancelBody = {frame::kCardCommandPrefix, kCommand,
                                                            kSubCancel};
constexpr std::array<std::uint8_t, 4> CycleBody(std::uint8_t step) {
  return {frame::kCardCommandPrefix, kCommand, kSubCycle, step};
}

// Body of 60 06: 32 60 06 00 L2 L3 track 2 track 3. Texts are zero-terminated or null.
//   MIREQ_E_INVALID_INPUT      both texts empty;
//   MIREQ_E_WRITE_DATA_TOO_LONG a track over 255 characters, or a body over kMaxHidBody bytes.
// out must hold kMaxHidBody bytes; nothing is written on failure.
Result BuildWriteBody(const char* track2, const char* track3,
                      std::span<std::uint8_t, kMaxHidBody> out, std::size_t& length);

// The three tracks of a track-data block: L1 L2 L3, then the tracks. The spans point into it.
struct TrackBlock {
  Bytes track1;
  Bytes track2;
  Bytes track3;
};

// Splits a track-data block. MIREQ_E_TRANSMISSION_ERROR when it is shorter than its three length
// bytes or the lengths claim more than it holds; with exact, also when they claim less.
Result ParseTrackBlock(Bytes data, bool exact, TrackBlock& block);

// The read cycle's status answer: first status byte 0 and second 0 or 1 sets status to the
// second byte; any other pair leaves it as it was.
void ApplyCycleStatus(std::array<std::uint8_t, 2> status_bytes, std::int32_t& status);

}  // namespace mireq::cardops
