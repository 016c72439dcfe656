#include "sscard/link_session.h"

#include <algorithm>
#include <array>
#include <vector>

#include "pboc/ic_slot.h"
#include "session/card_slot.h"

namespace mireq::sscard {
namespace {

constexpr std::uint8_t kCardCommand = 0x26;

link::SerialPolicy PolicyOf(const SerialTarget& target, bool with_switch) {
  link::SerialPolicy policy;
  policy.open_on_demand = false;
  policy.port = target.port;
  policy.baud = target.baud;
  policy.extension_port = with_switch ? target.extension_port : '0';
  return policy;
}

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

Result PowerOnContact(link::CommandPort& port, std::int32_t selector, std::int32_t timeout_s) {
  std::array<std::uint8_t, pboc::kPowerOnDataSize> atr;
  std::size_t atr_length = 0;
  return pboc::PowerOn(port, selector, pboc::kCardTypeContact, timeout_s, atr, atr_length);
}

}  // namespace

SerialCardSession::SerialCardSession(link::SerialLink& link, SerialTarget target)
    : link_(link),
      line_(link),
      target_(target),
      port_(line_, PolicyOf(target, true)),
      plain_(line_, PolicyOf(target, false)) {}

Result SerialCardSession::Open() {
  // Opening closes a port that is open first.
  return link_.Open(target_.port, target_.baud);
}

Result SerialCardSession::PowerOn(std::int32_t timeout_s) {
  return PowerOnContact(port_, target_.selector, timeout_s);
}

Result SerialCardSession::Exchange(std::span<const std::uint8_t> apdu,
                                   std::span<std::uint8_t> answer, std::size_t& answer_length) {
  link::ReplyWait wait;
  wait.serial = {link::SerialWait::Receiver::kTextSeconds, 1024, kSerialApduWaitSeconds};
  return CarryApdu(port_, wait, apdu, answer, answer_length);
}

void SerialCardSession::PowerOffAndClose() {
  pboc::PowerOff(plain_, target_.selector);
  link_.Close();
}

Result HidCardSession::Open() {
  link_.Open();
  return link_.IsOpen() ? MIREQ_OK : MIREQ_E_OPEN_PORT_FAILED;
}

Result HidCardSession::PowerOn(std::int32_t timeout_s) {
  timeout_s_ = timeout_s;
  return PowerOnContact(port_, pboc::kSelectorNibble, timeout_s);
}

Result HidCardSession::Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                                std::size_t& answer_length) {
  link::ReplyWait wait;
  wait.hid = {link::HidWaitKind::Exchange::kSeconds, timeout_s_};
  return CarryApdu(port_, wait, apdu, answer, answer_length);
}

void HidCardSession::PowerOffAndClose() {
  pboc::PowerOff(port_, pboc::kSelectorNibble);
  link_.Close();
}

}  // namespace mireq::sscard
