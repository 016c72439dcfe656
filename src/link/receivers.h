// Receivers: each collects one reply from a port within a wait budget and tells where it
// begins and ends. They wait on the port (no busy polling) and return as soon as the last byte
// of the reply is in.
//
// Common contract (all but ReceiveStripeReply): the first four bytes of out are set to 0, then
// MIREQ_E_PORT_NOT_OPEN if the port is closed, MIREQ_E_NULL_POINTER if out has no storage. A
// receiver never reads more from the port than its remaining capacity. When the budget runs out the
// result is MIREQ_E_REPLY_TIMEOUT and length is left as it was; a port that hangs up with nothing
// left to read ends the wait at once the same way (no reply can come any more).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "link/byte_source.h"

namespace mireq::link {

struct FramePair {
  std::uint8_t start;
  std::uint8_t end;
};
inline constexpr FramePair kStxEtx{0x02, 0x03};  // nibble and raw frames
inline constexpr FramePair kAmpM{'&', 'M'};      // hex frames
inline constexpr FramePair kParenM{'(', 'M'};    // hex frames
inline constexpr FramePair kEscEsc{0x1B, 0x1B};

struct TextOptions {
  bool stop_at_capacity = false;  // done after capacity bytes, whatever they are
  bool wait_for_start = false;    // store nothing before the start character
  bool check_end = false;         // done at the end character when the expected count is met
};
inline constexpr TextOptions kFrameOptions{false, true, true};
inline constexpr TextOptions kFrameAtCapacityOptions{true, true, true};
inline constexpr TextOptions kFixedSizeOptions{true, false, false};

// Largest capacity a receiver handles.
inline constexpr std::size_t kReceiveCapacity = 4096;
// The stripe reply buffer; it holds at most kStripeReplySize - 1 data bytes and a zero.
inline constexpr std::size_t kStripeReplySize = 512;
inline constexpr std::size_t kShortRawCapacity = 255;

// Text frame receiver. Budget: 10000 ms for timeout_s <= 0, else timeout_s * 1000 + 300 ms.
// With wait_for_start and check_end it yields the characters between start and end (the end
// replaced by a zero, length without it). The expected count comes from the frame's length
// characters (nibble frames: four, after STX; hex frames: third and fourth, after '&'/'(').
// An end character before any start character ends the wait at once: -3, length 0.
// capacity must be 1..4096 and out must hold it (MIREQ_E_BUFFER_TOO_SMALL otherwise).
Result ReceiveTextFrame(ByteSource& port, std::size_t capacity, std::span<std::uint8_t> out,
                        std::size_t& length, std::int32_t timeout_s, FramePair pair,
                        TextOptions options);

// As the text frame receiver with wait_for_start and check_end; budget timeout_ms + 500 ms, or
// 10000 ms for timeout_ms <= 0.
Result ReceiveFrameMs(ByteSource& port, std::size_t capacity, std::span<std::uint8_t> out,
                      std::size_t& length, std::int32_t timeout_ms, FramePair pair);

// Raw frame receiver, capacity 4096 (out must hold it). With STX the first two bytes are the
// length as plain bytes and the frame is [length 2][body][check] (ETX replaced by a zero);
// with '&'/'(' the hex frame rule applies. Budget timeout_s * 1000 + 500 ms, or 10000 ms.
Result ReceiveRawFrame(ByteSource& port, std::span<std::uint8_t> out, std::size_t& length,
                       std::int32_t timeout_s, FramePair pair);

// Raw frame receiver with STX/ETX, capacity 255 and a fixed budget of 1500 ms.
Result ReceiveShortRawFrame(ByteSource& port, std::span<std::uint8_t> out, std::size_t& length);

// Collects exactly count bytes as they come. Budget timeout_s * 1000 ms, or 10000 ms.
Result ReceiveCounted(ByteSource& port, std::size_t count, std::span<std::uint8_t> out,
                      std::size_t& length, std::int32_t timeout_s);

// Collects exactly count bytes within 2000 ms.
Result ReceiveCountedTwoSeconds(ByteSource& port, std::size_t count, std::span<std::uint8_t> out,
                                std::size_t& length);

// Stripe reply of the escape protocol: clears all of out, then MIREQ_E_PORT_NOT_OPEN if the port is
// closed. Keeps the bytes after ESC 's' up to '?' or FS (zero-terminated in out) and ends on the
// status after the second ESC: 'p' → MIREQ_OK, 'q' → MIREQ_E_OPEN_PORT_FAILED, a fifth byte after
// the second ESC → MIREQ_E_MESSAGE_TOO_LONG. Data that would not leave room for the terminating
// zero also gives MIREQ_E_MESSAGE_TOO_LONG. Budget timeout_s * 1000 ms (10000 ms for <= 0), charged
// only for waits that bring nothing useful (see receivers.cpp). length gets the data count in every
// case.
Result ReceiveStripeReply(ByteSource& port, std::span<std::uint8_t> out, std::size_t& length,
                          std::int32_t timeout_s);

}  // namespace mireq::link
