// Magnetic stripe operations: blocking reads and writes of a swipe, and the reader-held read
// cycle (arm, poll, fetch, disarm). Each operation is one body of code over the link it is
// given; the exports pick the link by the Reader context's port number.
//
// Track buffers are the caller's: tracks 2 and 3 hold 1024 bytes, track 1 holds 256
// (cardops::kTrack23BufferSize, kTrack1BufferSize). Nothing is ever written past them.
#pragma once

#include <cstdint>

#include "core/result_codes.h"
#include "link/command_port.h"

namespace mireq::cardops {

// Receive time-outs of the read cycle, in seconds.
inline constexpr std::int32_t kCycleTimeout = 2;
inline constexpr std::int32_t kHidFetchTimeout = 5;

// --- serial line, escape protocol -----------------------------------------------------------

// The line of the escape protocol, opened on demand at port / baud.
struct EscapeLine {
  link::SerialLine& line;
  std::int32_t port = 0;
  std::int32_t baud = 9600;
};

// Reads the track(s) TrackSelect names (2, 3, 23) and appends them to the texts already in
// track2 / track3. Another TrackSelect resets the head twice and returns MIREQ_OK. A reply with
// both tracks but no track-3 marker adds nothing and gives MIREQ_OK. Failures: the link's open,
// write and receive codes (-19, -20, -1, -3, -7 for a reply of more than 511 characters or more
// than four status bytes, -1 for the reader's 'q'); MIREQ_E_NULL_POINTER for a null buffer the
// selection fills (before anything is sent); MIREQ_E_BUFFER_TOO_SMALL when the joined text would
// not fit. After a failed receive the head is reset.
Result EscapeReadTracks(EscapeLine line, std::int32_t track_select, char* track2, char* track3,
                        std::int32_t timeout_s);

// Writes the selected track(s) of the zero-terminated texts (null counts as empty).
// MIREQ_E_WRITE_DATA_TOO_LONG before anything is sent when the command would exceed 1024 bytes;
// otherwise the head is reset first, then MIREQ_E_INVALID_INPUT for two empty texts,
// MIREQ_E_STRIPE_DATA_EMPTY for an empty selected track, MIREQ_OK for a TrackSelect other than 2,
// 3,
// 23. After sending, MIREQ_E_STRIPE_NOT_CONFIRMED when the reader's last status byte is not 'p';
// a failed receive resets the head and returns its code.
Result EscapeWriteTracks(EscapeLine line, std::int32_t track_select, const char* track2,
                         const char* track3, std::int32_t timeout_s);

// --- framed commands, either link -----------------------------------------------------------
// The serial port must open the line on demand and send no extension-port switch.

// 60 05 with all three tracks, each copied to the start of its buffer (exactly its length, no
// terminator added). track1 may be null only when the reader reports no track 1 (HID use).
// MIREQ_E_STATUS_NOT_ZERO for non-zero status bytes; MIREQ_E_TRANSMISSION_ERROR when the track
// lengths claim more than the reply holds (on HID also when they claim less, or when the
// reply does not parse). On HID a time-out sends the cancel 60 07 and gives -3.
Result FramedReadTracks(link::CommandPort& port, char* track1, char* track2, char* track3,
                        std::int32_t timeout_s);

// 60 06 with tracks 2 and 3 (every non-empty one). MIREQ_E_INVALID_INPUT for two empty texts and
// MIREQ_E_WRITE_DATA_TOO_LONG for a track over 255 characters or both over the frame's room,
// before anything is sent. -58 for non-zero status bytes. On a time-out the cancel is sent:
// its own failure or -58 for its non-zero status, else -3.
Result FramedWriteTracks(link::CommandPort& port, const char* track2, const char* track3,
                         std::int32_t timeout_s);

// The read cycle, 60 08 01..04. Start and stop: MIREQ_OK or -58. Status: writes 0 or 1 to status
// when the reader's status bytes are 00 00 or 00 01, leaves it otherwise, MIREQ_OK. Fetch: copies
// the three tracks and their lengths (-58, -5 as FramedReadTracks). All four: on HID a
// time-out sends the cancel and gives -3; a reply that does not parse gives the parser's code.
Result CycleStart(link::CommandPort& port);
Result CycleStatus(link::CommandPort& port, std::int32_t* status);
Result CycleFetch(link::CommandPort& port, char* track1, char* track2, char* track3,
                  std::int32_t* length1, std::int32_t* length2, std::int32_t* length3);
Result CycleStop(link::CommandPort& port);

}  // namespace mireq::cardops
