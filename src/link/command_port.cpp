/*
 * Runs one command over a serial line: Transact frames the body, opens the line if the policy
 * allows it, writes the frame, waits in Receive and splits the reply into status and data. Frame,
 * received text and parsed data live in the port's own arrays, so each Transact overwrites the
 * previous reply. The framing chosen by the caller decides the frame builder, the receiver and the
 * parser together. reply.stage advances along the way, so on an error it tells how far the
 * exchange got.
 */
#include "link/command_port.h"

#include <algorithm>

#include "link/receivers.h"

namespace mireq::link {
namespace {

bool IsHex(Framing framing) {
  return framing == Framing::kHexAmp || framing == Framing::kHexParen;
}

Result BuildFrame(std::span<const std::uint8_t> body, Framing framing, std::span<std::uint8_t> out,
                  std::size_t& length) {
  switch (framing) {
    case Framing::kBody:
      return frame::BuildNibbleFrame(body, out, length);
    case Framing::kRaw:
      return frame::BuildRawFrame(body, out, length);
    case Framing::kHexAmp:
    case Framing::kHexParen:
      break;
  }
  // body[0] becomes the command byte, so the body must not be empty; Transact checks that first.
  return frame::BuildHexFrame(
      framing == Framing::kHexAmp ? frame::kHexStartAmp : frame::kHexStartParen, body[0],
      body.subspan(1), out, length);
}

Result ParseReply(std::span<const std::uint8_t> received, Framing framing,
                  std::span<std::uint8_t> data, frame::Reply& parsed) {
  switch (framing) {
    case Framing::kBody:
      return frame::ParseNibbleReply(received, data, parsed);
    case Framing::kRaw:
      return frame::ParseRawReply(received, data, parsed);
    case Framing::kHexAmp:
    case Framing::kHexParen:
      break;
  }
  return frame::ParseHexReply(received, data, parsed);
}

}  // namespace

Result SerialCommandPort::Transact(std::span<const std::uint8_t> body, const ReplyWait& wait,
                                   PortReply& reply, Framing framing) {
  reply = PortReply{};
  const bool hex = IsHex(framing);
  // A hex frame carries the command byte and at most kMaxCommandBody data bytes.
  if (body.empty() || body.size() > frame::kMaxCommandBody + (hex ? 1 : 0)) {
    return MIREQ_E_INVALID_INPUT;
  }

  // The frame is built before the line is touched, so a body that can't be framed neither opens
  // the port nor sends anything.
  std::size_t frame_length = 0;
  const Result built = BuildFrame(body, framing, frame_, frame_length);
  if (built != MIREQ_OK) return built;

  if (!line_.IsOpen()) {
    if (!policy_.open_on_demand) return MIREQ_E_PORT_NOT_OPEN;
    const Result opened = line_.Open(policy_.port, policy_.baud);
    if (opened != MIREQ_OK) return opened;
  }

  // Set only once the line is open: a failed open still reports kNotSent, a failed write
  // kTransport.
  reply.stage = PortReply::Stage::kTransport;
  if (frame::IsExtensionPort(policy_.extension_port)) {
    const Result switched = line_.Write(frame::ExtensionPortSwitch(policy_.extension_port));
    if (switched != MIREQ_OK) return switched;
  }
  // Write throws away unread input first, so bytes queued since the extension port switch don't
  // end up in this reply.
  const Result written = line_.Write(std::span(frame_).first(frame_length));
  if (written != MIREQ_OK) return written;

  std::size_t length = 0;
  const Result received = Receive(wait, framing, length);
  if (received != MIREQ_OK) return received;

  reply.stage = PortReply::Stage::kParse;
  reply.received = length;
  frame::Reply parsed;
  // The clamp keeps the span inside received_ even if length is larger; reply.received keeps the
  // unclamped count.
  const Result result = ParseReply(std::span(received_).first(std::min(length, received_.size())),
                                   framing, data_, parsed);
  if (result != MIREQ_OK) return result;
  reply.stage = PortReply::Stage::kDone;
  reply.status = parsed.status;
  reply.data = std::span<const std::uint8_t>(data_.data(), parsed.data_count);
  return MIREQ_OK;
}

Result SerialCommandPort::Receive(const ReplyWait& wait, Framing framing, std::size_t& length) {
  if (framing == Framing::kRaw) {
    return ReceiveRawFrame(line_, received_, length, wait.serial.timeout, kStxEtx);
  }
  // The reader answers a '(' command with a '&' frame too.
  const FramePair pair = IsHex(framing) ? kAmpM : kStxEtx;
  // The caller's capacity can lower the limit but not raise it above kReceiveCapacity.
  const std::size_t capacity = std::min(wait.serial.capacity, kReceiveCapacity);
  return wait.serial.receiver == SerialWait::Receiver::kFrameMs
             ? ReceiveFrameMs(line_, capacity, received_, length, wait.serial.timeout, pair)
             : ReceiveTextFrame(line_, capacity, received_, length, wait.serial.timeout, pair,
                                kFrameOptions);
}

Result SerialCommandPort::Open(Opening opening) {
  // With kAfresh an open line goes on to line_.Open, which closes it before opening it again.
  if (opening == Opening::kIfClosed && line_.IsOpen()) return MIREQ_OK;
  return line_.Open(policy_.port, policy_.baud);
}

}  // namespace mireq::link
