#include "link/hid_codec.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace mireq::link::hid {

Result BuildFrame(std::span<const std::uint8_t> body, std::span<std::uint8_t> out,
                  std::size_t& length) {
  if (body.size() > kMaxBody) return MIREQ_E_MESSAGE_TOO_LONG;
  const std::size_t total = body.size() + kFrameOverhead;
  if (out.size() < total) return MIREQ_E_BUFFER_TOO_SMALL;
  // Only the body limit is the HID link's own; nothing past the frame is written.
  return frame::BuildRawFrame(body, out.first(total), length);
}

namespace {

// Builds prefix + data without a second buffer for the body: the data is copied once.
Result BuildWithPrefix(std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> data,
                       std::span<std::uint8_t> out, std::size_t& length) {
  const std::size_t body_size = prefix.size() + data.size();
  if (data.size() > kMaxBody || body_size > kMaxBody) return MIREQ_E_MESSAGE_TOO_LONG;
  if (out.size() < body_size + kFrameOverhead) return MIREQ_E_BUFFER_TOO_SMALL;
  std::array<std::uint8_t, kMaxBody> body;
  std::copy(prefix.begin(), prefix.end(), body.begin());
  std::copy(data.begin(), data.end(), body.begin() + prefix.size());
  return BuildFrame(std::span(body.data(), body_size), out, length);
}

}  // namespace

Result BuildCommand(std::uint8_t command, std::uint8_t sub_command,
                    std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                    std::size_t& length) {
  const std::uint8_t prefix[] = {kCardCommandPrefix, command, sub_command};
  return BuildWithPrefix(prefix, data, out, length);
}

Result BuildCommandNoSub(std::uint8_t command, std::span<const std::uint8_t> data,
                         std::span<std::uint8_t> out, std::size_t& length) {
  const std::uint8_t prefix[] = {kCardCommandPrefix, command};
  return BuildWithPrefix(prefix, data, out, length);
}

Result BuildCardCommand(std::uint8_t slot, std::span<const std::uint8_t> data,
                        std::span<std::uint8_t> out, std::size_t& length) {
  return BuildCommand(kCardApduCommand, slot, data, out, length);
}

Result ParseReply(std::span<const std::uint8_t> reply, Reply& out) {
  const std::size_t n = reply.size();
  if (n > 2 && XorCheck(reply.subspan(2)) != 0) return MIREQ_E_CHECK_BYTE_WRONG;
  if (n < 2) return MIREQ_E_CHECK_BYTE_WRONG;
  out.data_count = reply[0] * 256 + reply[1] - 2;
  if (out.data_count < 0) return MIREQ_E_BAD_COMMAND_SET;
  // Status bytes and data must lie inside what was received: a reply cut short is as wrong
  // as a bad check byte.
  if (n < 4 + static_cast<std::size_t>(out.data_count)) return MIREQ_E_CHECK_BYTE_WRONG;
  out.status[0] = reply[2];
  out.status[1] = reply[3];
  out.data = reply.subspan(4, static_cast<std::size_t>(out.data_count));
  return MIREQ_OK;
}

std::size_t OutputReportCount(std::size_t frame_length, std::size_t report_length) {
  if (report_length < 2) return 0;
  const std::size_t chunk = report_length - 1;
  return (frame_length + chunk - 1) / chunk;
}

Result FillOutputReport(std::span<const std::uint8_t> frame, std::size_t index,
                        std::span<std::uint8_t> report) {
  if (report.size() < 2) return MIREQ_E_INVALID_INPUT;
  const std::size_t chunk = report.size() - 1;
  if (index >= OutputReportCount(frame.size(), report.size())) return MIREQ_E_INVALID_INPUT;
  const std::size_t offset = index * chunk;
  const std::size_t count = std::min(chunk, frame.size() - offset);
  report[0] = kReportId;
  std::memcpy(report.data() + 1, frame.data() + offset, count);
  std::fill(report.begin() + 1 + count, report.end(), std::uint8_t{0});
  return MIREQ_OK;
}

Result ReplyAssembler::Add(std::span<const std::uint8_t> payload) {
  if (complete_) return MIREQ_OK;
  if (payload.size() > area_.size() - fill_) {
    // A frame that fits may still arrive with filler after it: keep only what the frame needs.
    if (!header_ || expected_ > area_.size()) return MIREQ_E_MESSAGE_TOO_LONG;
    payload = payload.first(std::min(payload.size(), area_.size() - fill_));
  }
  // A report with nothing after its ID gives an empty payload, which may have no storage.
  if (!payload.empty()) std::memcpy(area_.data() + fill_, payload.data(), payload.size());
  fill_ += payload.size();
  if (fill_ < 4) return MIREQ_OK;
  if (!header_) {
    if (area_[0] != kStx) return MIREQ_E_TRANSMISSION_ERROR;
    header_ = true;
    expected_ = static_cast<std::size_t>(area_[1]) * 256 + area_[2] + 4;
    if (expected_ > area_.size()) return MIREQ_E_MESSAGE_TOO_LONG;
  }
  if (fill_ < expected_) return MIREQ_OK;
  // Body and check: the L + 1 bytes after the length field.
  if (XorCheck(area_.subspan(3, expected_ - 3)) != 0) return MIREQ_E_CHECK_BYTE_WRONG;
  complete_ = true;
  return MIREQ_OK;
}

std::span<const std::uint8_t> ReplyAssembler::Reply() const {
  if (fill_ == 0) return {};
  std::size_t count = fill_ - 1;
  if (header_) count = std::min(count, expected_ - 1);
  return area_.subspan(1, count);
}

}  // namespace mireq::link::hid
