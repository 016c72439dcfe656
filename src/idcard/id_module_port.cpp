#include "idcard/id_module_port.h"

#include <algorithm>

#include "link/frame_codec.h"
#include "link/hid_codec.h"

namespace mireq::idcard {

// --- serial ------------------------------------------------------------------------------------

Result SerialIdPort::Prepare() {
  if (link_.IsOpen()) return MIREQ_OK;
  return link_.Open(target_.port, target_.baud);
}

Result SerialIdPort::CardAttempt(std::span<const std::uint8_t> frame, std::int32_t timeout_s,
                                 std::size_t& length) {
  std::fill(reply_.begin(), reply_.end(), 0);
  length = 0;
  const Result written = link_.Write(frame);
  if (written != MIREQ_OK) return written;
  return link::ReceiveRawFrame(link_, reply_, length, timeout_s, link::kStxEtx);
}

Result SerialIdPort::ParseCard(std::size_t length, ModuleReply& out) {
  frame::Reply reply;
  const Result parsed =
      frame::ParseRawReply(std::span(reply_).first(std::min(length, reply_.size())), data_, reply);
  if (parsed != MIREQ_OK) return parsed;
  out.status = reply.status;
  out.data = std::span(data_).first(reply.data_count);
  return MIREQ_OK;
}

Result SerialIdPort::Query(std::array<std::uint8_t, 2> body, ModuleReply& out) {
  const Result ready = Prepare();
  if (ready != MIREQ_OK) return ready;
  const auto command = NibbleFrameOf(body);
  Result r = link_.Write(command);
  if (r != MIREQ_OK) return r;
  constexpr std::size_t kCapacity = 255;
  std::size_t length = 0;
  r = link::ReceiveTextFrame(link_, kCapacity, reply_, length, kQueryTimeoutS, link::kStxEtx,
                             link::kFrameOptions);
  if (r != MIREQ_OK) return r;
  frame::Reply reply;
  r = frame::ParseNibbleReply(std::span(reply_).first(std::min(length, kCapacity)), data_, reply);
  if (r != MIREQ_OK) return r;
  out.status = reply.status;
  out.data = std::span(data_).first(reply.data_count);
  return MIREQ_OK;
}

Result SerialIdPort::Finish(Result result) {
  // A failed write closes the link; the next operation should find it open again.
  if (!link_.IsOpen()) link_.Open(target_.port, target_.baud);
  return result;
}

// --- HID ---------------------------------------------------------------------------------------

Result HidIdPort::Prepare() {
  link_.Close();
  link_.Open();
  return link_.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

Result HidIdPort::CardAttempt(std::span<const std::uint8_t> frame, std::int32_t timeout_s,
                              std::size_t& length) {
  std::fill(reply_.begin(), reply_.end(), 0);
  length = 0;
  return link::HidExchange(link_, frame, reply_, length, timeout_s);
}

Result HidIdPort::Parse(std::size_t length, ModuleReply& out) {
  link::hid::Reply reply;
  const Result parsed =
      link::hid::ParseReply(std::span(reply_).first(std::min(length, reply_.size())), reply);
  if (parsed != MIREQ_OK) return parsed;
  out.status = {reply.status[0], reply.status[1]};
  out.data = reply.data;
  return MIREQ_OK;
}

Result HidIdPort::ParseCard(std::size_t length, ModuleReply& out) {
  return Parse(length, out);
}

Result HidIdPort::Query(std::array<std::uint8_t, 2> body, ModuleReply& out) {
  const Result ready = Prepare();
  if (ready != MIREQ_OK) return ready;
  const auto command = RawFrameOf(body);
  std::size_t length = 0;
  const Result r = link::HidExchange(link_, command, reply_, length, kQueryTimeoutS);
  if (r != MIREQ_OK) return r;
  return Parse(length, out);
}

Result HidIdPort::Finish(Result result) {
  if (!link_.IsOpen()) link_.Open();
  return link_.IsOpen() ? result : MIREQ_E_OPEN_PORT_FAILED;
}

}  // namespace mireq::idcard
