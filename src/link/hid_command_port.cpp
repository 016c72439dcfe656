/*
 * Runs one command over HID: the body becomes a raw frame in frame_, the exchange variant named by
 * the wait collects the reply into received_, and the HID parser splits it. The stage in the reply
 * moves on before each phase, so a failed call shows how far it got. The parsed data is a view
 * into received_, which a later exchange overwrites.
 */
#include "link/hid_command_port.h"

#include <algorithm>

namespace mireq::link {

Result HidCommandPort::Transact(std::span<const std::uint8_t> body, const ReplyWait& wait,
                                PortReply& reply, Framing framing) {
  reply = PortReply{};
  // Both framings give the same raw frame here; another one is refused before the link is touched.
  const bool framed = framing == Framing::kBody || framing == Framing::kRaw;
  if (!framed || body.empty() || body.size() > hid::kMaxBody) {
    return MIREQ_E_INVALID_INPUT;
  }
  std::size_t frame_length = 0;
  const Result built = hid::BuildFrame(body, frame_, frame_length);
  if (built != MIREQ_OK) return built;
  if (!link_.IsOpen()) link_.Open();
  if (!link_.IsOpen()) return MIREQ_E_OPEN_PORT_FAILED;

  reply.stage = PortReply::Stage::kTransport;
  const std::span<const std::uint8_t> frame(frame_.data(), frame_length);
  // The caller's capacity can shrink this area but not enlarge it; a longer reply ends as
  // MIREQ_E_BUFFER_TOO_SMALL.
  const std::span<std::uint8_t> area =
      std::span(received_).first(std::min(wait.hid.capacity, received_.size()));
  std::size_t length = 0;
  Result r = MIREQ_OK;
  switch (wait.hid.exchange) {
    case HidWaitKind::Exchange::kPlain:
      r = HidExchange(link_, frame, area, length, wait.hid.timeout);
      break;
    case HidWaitKind::Exchange::kMilliseconds:
      r = HidExchangeMs(link_, frame, area, length, wait.hid.timeout);
      break;
    case HidWaitKind::Exchange::kSeconds:
      r = HidExchangeSeconds(link_, frame, area, length, wait.hid.timeout);
      break;
  }
  if (r != MIREQ_OK) return r;

  reply.stage = PortReply::Stage::kParse;
  reply.received = length;
  hid::Reply parsed;
  r = hid::ParseReply(std::span<const std::uint8_t>(received_.data(), length), parsed);
  if (r != MIREQ_OK) return r;
  reply.stage = PortReply::Stage::kDone;
  reply.status = {parsed.status[0], parsed.status[1]};
  reply.data = parsed.data;
  return MIREQ_OK;
}

Result HidCommandPort::Open(Opening opening) {
  if (opening == Opening::kAfresh || !link_.IsOpen()) link_.Open();
  return link_.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

Result HidCommandPort::Reconnect() {
  // Close forgets the path, which makes Open search for the device again.
  link_.Close();
  link_.Open();
  return link_.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

}  // namespace mireq::link
