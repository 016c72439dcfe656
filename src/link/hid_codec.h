// Frames of the USB-HID route: raw frames (STX, length hi, length lo, body, XOR check, ETX)
// cut into output reports and reassembled from input reports. Pure functions over spans;
// the HID link does the I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "link/frame_codec.h"

namespace mireq::link::hid {

// The frame is the serial line's raw frame; its delimiters and check are the frame codec's.
using frame::kEtx;
using frame::kStx;
using frame::XorCheck;

inline constexpr std::uint8_t kReportId = 0x00;
// Every command body the reader takes over HID starts with the serial bodies' prefix.
using frame::kCardApduCommand;
using frame::kCardCommandPrefix;

// Largest body a command frame carries, and the frame it makes (body + 5).
inline constexpr std::size_t kMaxBody = 508;
inline constexpr std::size_t kFrameOverhead = 5;
inline constexpr std::size_t kMaxFrame = kMaxBody + kFrameOverhead;
// The exchange collects a reply in an area of this size; a reply claiming more is refused.
inline constexpr std::size_t kReplyArea = 8192;

// Frame builders. Each writes STX, length, body, check, ETX into `out` and sets `length`
// to body + 5. A body over kMaxBody gives -7, an `out` too small for the frame -52;
// neither writes anything.
Result BuildFrame(std::span<const std::uint8_t> body, std::span<std::uint8_t> out,
                  std::size_t& length);
// Body 0x32, command, sub-command, data.
Result BuildCommand(std::uint8_t command, std::uint8_t sub_command,
                    std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                    std::size_t& length);
// Body 0x32, command, data.
Result BuildCommandNoSub(std::uint8_t command, std::span<const std::uint8_t> data,
                         std::span<std::uint8_t> out, std::size_t& length);
// Body 0x32, 0x26, slot, data.
Result BuildCardCommand(std::uint8_t slot, std::span<const std::uint8_t> data,
                        std::span<std::uint8_t> out, std::size_t& length);

// A reply as the exchange delivers it: length hi, length lo, body, check. `data` points into
// the parsed bytes.
struct Reply {
  std::uint8_t status[2] = {0, 0};
  std::span<const std::uint8_t> data;
  int data_count = 0;  // from the length field; negative when the field is below 2
};

// Checks and splits a reply:
//   -22  the XOR of everything after the length field (body and check) is not 0, or fewer
//        bytes arrived than the length field claims (nothing past them is read);
//   -100 the length field is below 2 (data_count is still set, negative).
Result ParseReply(std::span<const std::uint8_t> reply, Reply& out);

// Number of output reports of length `report_length` (report ID included) a frame of
// `frame_length` bytes takes: chunks of report_length - 1 payload bytes.
std::size_t OutputReportCount(std::size_t frame_length, std::size_t report_length);

// Fills `report` (the whole output report, report ID included, report.size() >= 2) with
// report ID 0x00, chunk `index` of the frame and zero padding. -11 when the report is too
// short or the index lies past the frame.
Result FillOutputReport(std::span<const std::uint8_t> frame, std::size_t index,
                        std::span<std::uint8_t> report);

// Reassembles one reply frame from the payloads of input reports (report ID removed).
// Filler after the frame in the last report is ignored; the ETX is not awaited.
class ReplyAssembler {
 public:
  explicit ReplyAssembler(std::span<std::uint8_t> area) : area_(area) {}

  // Appends one payload. Returns 0 while collecting or once complete, otherwise:
  //   -5  the first byte is not STX (decided once 4 bytes are in);
  //   -22 the frame is complete and the XOR of body and check is not 0;
  //   -7  the frame or the bytes received would not fit the area.
  Result Add(std::span<const std::uint8_t> payload);

  bool complete() const { return complete_; }
  std::size_t filled() const { return fill_; }
  // Once complete: the L + 3 bytes from length hi through the check byte.
  // Before: what arrived after the first byte, at most L + 3 bytes, never filler
  // beyond what was received.
  std::span<const std::uint8_t> Reply() const;

 private:
  std::span<std::uint8_t> area_;
  std::size_t fill_ = 0;
  std::size_t expected_ = 0;  // L + 4 once the header is in
  bool header_ = false;
  bool complete_ = false;
};

}  // namespace mireq::link::hid
