#include "link/command_port.h"

#include "link/receivers.h"

namespace mireq::link {

Result SerialCommandPort::Transact(std::span<const std::uint8_t> body, const ReplyWait& wait,
                                   PortReply& reply, Framing framing) {
  reply = PortReply{};
  const bool hex = framing != Framing::kBody;
  // A hex frame carries the command byte and at most kMaxCommandBody data bytes.
  if (body.empty() || body.size() > frame::kMaxCommandBody + (hex ? 1 : 0)) {
    return MIREQ_E_INVALID_INPUT;
  }

  std::size_t frame_length = 0;
  const Result built =
      hex ? frame::BuildHexFrame(
                framing == Framing::kHexAmp ? frame::kHexStartAmp : frame::kHexStartParen, body[0],
                body.subspan(1), frame_, frame_length)
          : frame::BuildNibbleFrame(body, frame_, frame_length);
  if (built != MIREQ_OK) return built;

  if (!line_.IsOpen()) {
    if (!policy_.open_on_demand) return MIREQ_E_PORT_NOT_OPEN;
    const Result opened = line_.Open(policy_.port, policy_.baud);
    if (opened != MIREQ_OK) return opened;
  }

  reply.stage = PortReply::Stage::kTransport;
  if (frame::IsExtensionPort(policy_.extension_port)) {
    const Result switched = line_.Write(frame::ExtensionPortSwitch(policy_.extension_port));
    if (switched != MIREQ_OK) return switched;
  }
  const Result written = line_.Write(std::span(frame_).first(frame_length));
  if (written != MIREQ_OK) return written;

  // The reader answers a '(' command with a '&' frame too.
  const FramePair pair = hex ? kAmpM : kStxEtx;
  const std::size_t capacity = std::min(wait.serial.capacity, kReceiveCapacity);
  std::size_t length = 0;
  const Result received =
      wait.serial.receiver == SerialWait::Receiver::kFrameMs
          ? ReceiveFrameMs(line_, capacity, received_, length, wait.serial.timeout, pair)
          : ReceiveTextFrame(line_, capacity, received_, length, wait.serial.timeout, pair,
                             kFrameOptions);
  if (received != MIREQ_OK) return received;

  reply.stage = PortReply::Stage::kParse;
  frame::Reply parsed;
  const std::span<const std::uint8_t> text(received_.data(), length);
  const Result result = hex ? frame::ParseHexReply(text, data_, parsed)
                            : frame::ParseNibbleReply(text, data_, parsed);
  if (result != MIREQ_OK) return result;
  reply.stage = PortReply::Stage::kDone;
  reply.status = parsed.status;
  reply.data = std::span<const std::uint8_t>(data_.data(), parsed.data_count);
  return MIREQ_OK;
}

}  // namespace mireq::link
