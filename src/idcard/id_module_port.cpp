#include "idcard/id_module_port.h"

#include "idcard/id_module.h"
#include "link/receivers.h"

namespace mireq::idcard {
namespace {

// The ID module's replies are taken up to the receivers' capacity on both links.
link::ReplyWait ModuleWait(link::SerialWait serial, std::int32_t timeout_s) {
  link::ReplyWait wait;
  wait.serial = serial;
  wait.hid = {link::HidWaitKind::Exchange::kPlain, timeout_s, link::kReceiveCapacity};
  return wait;
}

}  // namespace

Result IdModulePort::Prepare() {
  // A HID reader is looked for anew; a serial line is kept as it is.
  const Result reconnected = port().Reconnect();
  if (reconnected != MIREQ_OK) return reconnected;
  return port().Open(link::CommandPort::Opening::kIfClosed);
}

Result IdModulePort::CardAttempt(bool fingerprint, std::int32_t timeout_s, link::PortReply& reply) {
  const auto& body = fingerprint ? kReadCardFingerprintBody : kReadCardBody;
  const link::ReplyWait wait = ModuleWait(
      {link::SerialWait::Receiver::kTextSeconds, link::kReceiveCapacity, timeout_s}, timeout_s);
  return port().Transact(body, wait, reply, link::Framing::kRaw);
}

Result IdModulePort::Query(std::array<std::uint8_t, 2> body, link::PortReply& reply) {
  const Result ready = Prepare();
  if (ready != MIREQ_OK) return ready;
  constexpr std::size_t kCapacity = 255;
  const link::ReplyWait wait = ModuleWait(
      {link::SerialWait::Receiver::kTextSeconds, kCapacity, kQueryTimeoutS}, kQueryTimeoutS);
  return port().Transact(body, wait, reply);
}

Result IdModulePort::Finish(Result result) {
  // A failed write closes the link; the next operation should find it open again.
  const Result ready = port().Open(link::CommandPort::Opening::kIfClosed);
  if (route() == Route::kHid && ready != MIREQ_OK) return ready;
  return result;
}

}  // namespace mireq::idcard
