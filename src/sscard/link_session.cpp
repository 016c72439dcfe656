#include "sscard/link_session.h"

#include <algorithm>
#include <array>

#include "session/card_slot.h"
#include "session/slot_link.h"

namespace mireq::sscard {
namespace {

constexpr std::uint8_t kCardCommand = 0x26;

// One APDU to the contact slot: body 32 26 00 apdu. A non-zero status is a failed exchange.
Result CarryApdu(link::CommandPort& port, const link::ReplyWait& wait,
                 std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                 std::size_t& answer_length) {
  if (apdu.size() + 3 > port.max_body()) return MIREQ_E_INVALID_INPUT;
  std::array<std::uint8_t, 512> body;
  body[0] = 0x32;
  body[1] = kCardCommand;
  body[2] = session::kSlotCodeContact;
  std::copy(apdu.begin(), apdu.end(), body.begin() + 3);
  link::PortReply reply;
  const Result r = port.Transact(std::span(body).first(apdu.size() + 3), wait, reply);
  if (r != MIREQ_OK) return r;
  if (!reply.StatusOk()) return MIREQ_E_APDU_FAILED;
  if (reply.data.size() > answer.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  std::copy(reply.data.begin(), reply.data.end(), answer.begin());
  answer_length = reply.data.size();
  return MIREQ_OK;
}

}  // namespace

Result LinkCardSession::Open() {
  return port_.Open(link::CommandPort::Opening::kAfresh);
}

Result LinkCardSession::PowerOn(std::int32_t timeout_s) {
  timeout_s_ = timeout_s;
  std::array<std::uint8_t, session::kPowerOnDataSize> atr;
  std::size_t atr_length = 0;
  return session::PowerOn(port_, selector_, session::kCardTypeContact, timeout_s, atr, atr_length);
}

Result LinkCardSession::Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                                 std::size_t& answer_length) {
  link::ReplyWait wait;
  wait.serial = {link::SerialWait::Receiver::kTextSeconds, 1024, kSerialApduWaitSeconds};
  wait.hid = {link::HidWaitKind::Exchange::kSeconds, timeout_s_};
  return CarryApdu(port_, wait, apdu, answer, answer_length);
}

void LinkCardSession::PowerOffAndClose() {
  session::PowerOff(power_off_port_, selector_,
                    power_off_port_.kind() == Route::kSerial ? kSerialPowerOffWaitSeconds
                                                             : session::kFixedWaitSeconds);
  port_.Close();
}

}  // namespace mireq::sscard
