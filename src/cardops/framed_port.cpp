/*
 * Carries one command body over the serial line as a nibble frame and turns the text reply into
 * status bytes and data. Exchange does not open the line itself, so Ready comes first. The reply's
 * data points into this port's own buffer, which the next exchange overwrites.
 */
#include "cardops/framed_port.h"

#include "link/frame_codec.h"
#include "link/receivers.h"

namespace mireq::cardops {

Result SerialFramedPort::Ready() {
  if (link_.IsOpen()) return rc::kOk;
  return link_.Open(port_number_, baud_);
}

Result SerialFramedPort::Exchange(std::span<const std::uint8_t> body, std::int32_t timeout_s,
                                  FramedReply& reply) {
  if (body.size() > frame::kMaxCommandBody) return rc::kInvalidInput;
  std::array<std::uint8_t, frame::kMaxCommandFrame + 1> command;
  std::size_t command_length = 0;
  if (const Result r = frame::BuildNibbleFrame(body, command, command_length); r != rc::kOk) {
    return r;
  }
  if (const Result r = link_.Write(command.data(), command_length); r != rc::kOk) return r;

  std::size_t text_length = 0;
  const Result received = link::ReceiveTextFrame(link_, kReplyCapacity, text_, text_length,
                                                 timeout_s, link::kStxEtx, link::kFrameOptions);
  if (received != rc::kOk) return received;

  frame::Reply parsed;
  // Clears what an earlier exchange left. After a parse failure the status stays 00 00 and
  // StatusOk() is true, so callers must look at parsed first.
  reply = FramedReply{};
  reply.parsed = frame::ParseNibbleReply(std::span(text_).first(text_length), data_, parsed);
  if (reply.parsed == rc::kOk) {
    reply.status = parsed.status;
    reply.data = std::span(data_).first(parsed.data_count);
  }
  return rc::kOk;
}

}  // namespace mireq::cardops
