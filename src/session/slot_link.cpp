#include "session/slot_link.h"

#include <algorithm>
#include <array>
#include <vector>

#include "link/frame_codec.h"

namespace mireq::session {
namespace {

using link::CommandPort;
using link::Framing;
using link::PortReply;
using link::ReplyWait;
using mireq::Route;

using frame::kCardCommandPrefix;
// Card commands (nibble and raw frames).
constexpr std::uint8_t kCmdStatus = 0x21;
constexpr std::uint8_t kCmdContactOn = 0x22;
constexpr std::uint8_t kCmdContactOff = 0x23;
constexpr std::uint8_t kCmdFieldOn = 0x24;
constexpr std::uint8_t kCmdFieldOff = 0x25;
using frame::kCardApduCommand;
// Contact-slot commands of the hex-frame command sets.
using frame::kHexCardApdu;
using frame::kHexPowerOff;
using frame::kHexPowerOn;
using frame::kHexStatus;

constexpr std::size_t kSlotReplyCapacity = 255;

bool IsHexSelector(std::int32_t selector) {
  return selector == kCommandSetAmp || selector == kCommandSetParen;
}
bool IsKnownSelector(std::int32_t selector) {
  return selector == kCommandSetNibble || IsHexSelector(selector);
}
Framing HexFraming(std::int32_t selector) {
  return selector == kCommandSetParen ? Framing::kHexParen : Framing::kHexAmp;
}

// The slot commands' wait: the serial text frame receiver and the HID exchange in seconds.
ReplyWait SlotWait(std::int32_t seconds) {
  ReplyWait wait;
  wait.serial = {link::SerialWait::Receiver::kTextSeconds, kSlotReplyCapacity, seconds};
  wait.hid = {link::HidWaitKind::Exchange::kSeconds, seconds};
  return wait;
}

Result CopyOut(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
               std::size_t& length) {
  if (data.size() > out.size()) return MIREQ_E_BUFFER_TOO_SMALL;
  std::copy(data.begin(), data.end(), out.begin());
  length = data.size();
  return MIREQ_OK;
}

// One power-on attempt: the command for the slot, the reply judged by the link's rule.
struct Attempt {
  Slot slot;
  bool hex = false;         // serial hex-frame command 0x32
  bool extra_zero = false;  // the field command of the serial automatic choice: 24 00 00
};

std::vector<std::uint8_t> PowerOnBody(const Attempt& a) {
  switch (a.slot) {
    case Slot::kContactless:
      return a.extra_zero ? std::vector<std::uint8_t>{kCardCommandPrefix, kCmdFieldOn, 0x00, 0x00}
                          : std::vector<std::uint8_t>{kCardCommandPrefix, kCmdFieldOn, 0x00};
    case Slot::kSecondContact:
      return {kCardCommandPrefix, kCmdContactOn, 0x00, 0x00, kSlotCodeSecondContact};
    case Slot::kContact:
    case Slot::kNone:
      break;
  }
  return {kCardCommandPrefix, kCmdContactOn, 0x00, 0x00, kSlotCodeContact};
}

Result PowerOnOne(CommandPort& port, std::int32_t selector, const Attempt& a,
                  std::int32_t timeout_s, std::span<std::uint8_t> atr, std::size_t& atr_length) {
  PortReply reply;
  Result r;
  if (a.hex) {
    const std::uint8_t body[] = {kHexPowerOn};
    r = port.Transact(body, SlotWait(timeout_s), reply, HexFraming(selector));
  } else {
    r = port.Transact(PowerOnBody(a), SlotWait(timeout_s), reply);
  }
  if (r != MIREQ_OK) return r;
  if (!reply.StatusOk()) {
    return port.kind() == Route::kHid ? MIREQ_E_STATUS_NOT_ZERO : MIREQ_E_POWER_ON_FAILED;
  }
  r = CopyOut(reply.data, atr, atr_length);
  if (r != MIREQ_OK) return r;
  ActiveSlot(port.kind()) = a.slot;
  if (port.kind() == Route::kHid) ++CardSlots().hid_power_ons;
  return MIREQ_OK;
}

// The status query's internal answer (0, 1, 2) or a negative Result.
Result QueryStatus(CommandPort& port, std::int32_t selector, std::int32_t timeout_s, int& answer) {
  PortReply reply;
  if (port.kind() == Route::kSerial && IsHexSelector(selector)) {
    const std::uint8_t body[] = {kHexStatus};
    const Result r = port.Transact(body, SlotWait(timeout_s), reply, HexFraming(selector));
    if (r != MIREQ_OK) return r;
    if (!reply.StatusOk()) return MIREQ_E_STATUS_NOT_ZERO;
    answer = StatusAnswerFromHexData(reply.data);
    return MIREQ_OK;
  }
  const std::uint8_t body[] = {kCardCommandPrefix, kCmdStatus, 0x00};
  const Result r = port.Transact(body, SlotWait(timeout_s), reply);
  if (r != MIREQ_OK) return r;
  answer = StatusAnswerFromPair(reply.status[0], reply.status[1]);
  return MIREQ_OK;
}

Result TryInOrder(CommandPort& port, std::int32_t selector, std::span<const Attempt> attempts,
                  std::int32_t timeout_s, std::span<std::uint8_t> atr, std::size_t& atr_length) {
  Result last = MIREQ_E_POWER_ON_FAILED;
  for (const Attempt& a : attempts) {
    last = PowerOnOne(port, selector, a, timeout_s, atr, atr_length);
    if (last == MIREQ_OK) return MIREQ_OK;
  }
  return last;
}

Result SerialPowerOn(CommandPort& port, std::int32_t selector, std::int32_t card_type,
                     std::int32_t timeout_s, std::span<std::uint8_t> atr, std::size_t& atr_length) {
  if (!IsKnownSelector(selector)) return MIREQ_E_BAD_COMMAND_SET;
  const bool hex = IsHexSelector(selector);
  if (hex && card_type != kCardTypeContact && card_type != kCardTypeAutomatic) {
    // The hex-frame sets reach only the contact slot; every other CardType powers the field.
    return PowerOnOne(port, selector, {Slot::kContactless}, timeout_s, atr, atr_length);
  }
  switch (card_type) {
    case kCardTypeContact:
      return PowerOnOne(port, selector, {Slot::kContact, hex}, timeout_s, atr, atr_length);
    case kCardTypeContactless:
      return PowerOnOne(port, selector, {Slot::kContactless}, timeout_s, atr, atr_length);
    case kCardTypeSecondContactSerial:
      return PowerOnOne(port, selector, {Slot::kSecondContact}, timeout_s, atr, atr_length);
    case kCardTypeAutomatic:
      break;
    default:
      // Under the nibble set another CardType would power the contact slot without taking it
      // as the active slot: refused rather than leave a powered card the module does not know.
      return MIREQ_E_INVALID_INPUT;
  }
  if (hex) {
    const Attempt order[] = {{Slot::kContact, true}, {Slot::kContactless}};
    return TryInOrder(port, selector, order, timeout_s, atr, atr_length);
  }
  int answer = 0;
  const bool status_known = QueryStatus(port, selector, kAutoStatusWaitSeconds, answer) == MIREQ_OK;
  const Attempt all[] = {
      {Slot::kContact}, {Slot::kContactless, false, true}, {Slot::kSecondContact}};
  return TryInOrder(port, selector, std::span(all).subspan(status_known ? 0 : 1), timeout_s, atr,
                    atr_length);
}

Result HidPowerOn(CommandPort& port, std::int32_t card_type, std::int32_t timeout_s,
                  std::span<std::uint8_t> atr, std::size_t& atr_length) {
  Slot slot;
  switch (card_type) {
    case kCardTypeContact:
      slot = Slot::kContact;
      break;
    case kCardTypeContactless:
      slot = Slot::kContactless;
      break;
    case kCardTypeSecondContactHid:
      slot = Slot::kSecondContact;
      break;
    case kCardTypeAutomatic:
      slot = Slot::kNone;
      break;
    default:
      return MIREQ_E_OPEN_PORT_FAILED;
  }
  const Result reconnected = port.Reconnect();
  if (reconnected != MIREQ_OK) return reconnected;
  if (slot != Slot::kNone) {
    return PowerOnOne(port, kCommandSetNibble, {slot}, timeout_s, atr, atr_length);
  }
  int answer = 2;
  if (QueryStatus(port, kCommandSetNibble, timeout_s, answer) != MIREQ_OK) answer = 2;
  const Attempt all[] = {
      {Slot::kContact}, {Slot::kContactless}, {Slot::kSecondContact}, {Slot::kContact}};
  const std::span<const Attempt> order = std::span(all).subspan(answer <= 1 ? 0 : 1);
  return TryInOrder(port, kCommandSetNibble, order, timeout_s, atr, atr_length) == MIREQ_OK
             ? MIREQ_OK
             : MIREQ_E_POWER_ON_FAILED;
}

std::uint8_t SendCommandSlotCode(Slot slot) {
  switch (slot) {
    case Slot::kContactless:
      return kSlotCodeContactless;
    case Slot::kContact:
      return kSlotCodeContact;
    case Slot::kSecondContact:
    case Slot::kNone:
      break;
  }
  return kSlotCodeSecondContact;
}

std::uint8_t ExchangeSlotCode(Slot slot) {
  switch (slot) {
    case Slot::kContactless:
      return kSlotCodeContactless;
    case Slot::kSecondContact:
      return kSlotCodeSecondContact;
    case Slot::kContact:
    case Slot::kNone:
      break;
  }
  return kSlotCodeContact;
}

// Where an exchange goes: a nibble body 32 26 slot, or the hex-frame command 33.
struct ApduRoute {
  bool hex = false;
  Framing framing = Framing::kBody;
  std::uint8_t slot_code = 0;
};

// The route of an exchange under the policy's target, or the refusal before anything is sent.
Result ApduRouteFor(const CommandPort& port, std::int32_t selector, CardPolicy::Target target,
                    ApduRoute& route) {
  const Slot active = ActiveSlot(port.kind());
  switch (target) {
    case CardPolicy::Target::kContact:
      route = {false, Framing::kBody, kSlotCodeContact};
      return MIREQ_OK;
    case CardPolicy::Target::kContactOrField:
      route = {false, Framing::kBody,
               active == Slot::kContact ? kSlotCodeContact : kSlotCodeContactless};
      return MIREQ_OK;
    case CardPolicy::Target::kActiveSlot:
    case CardPolicy::Target::kActiveOrSecondContact:
      break;
  }
  if (port.kind() == Route::kHid) {
    if (active == Slot::kNone) return MIREQ_E_POWER_ON_FAILED;
    route = {false, Framing::kBody, ExchangeSlotCode(active)};
    return MIREQ_OK;
  }
  if (target == CardPolicy::Target::kActiveOrSecondContact) {
    route = {false, Framing::kBody, SendCommandSlotCode(active)};
    if (active == Slot::kContact) {
      if (!IsKnownSelector(selector)) return MIREQ_E_BAD_COMMAND_SET;
      if (IsHexSelector(selector)) route = {true, HexFraming(selector), 0};
    }
    return MIREQ_OK;
  }
  const std::uint8_t slot_code = ExchangeSlotCode(active);
  if (slot_code == kSlotCodeContact && !IsKnownSelector(selector)) return MIREQ_E_BAD_COMMAND_SET;
  if (IsHexSelector(selector) && active == Slot::kContact) {
    route = {true, HexFraming(selector), 0};
  } else {
    // Outside the contact slot of the hex-frame sets every other slot goes out as the field.
    route = {false, Framing::kBody, IsHexSelector(selector) ? kSlotCodeContactless : slot_code};
  }
  return MIREQ_OK;
}

ReplyWait ExchangeWait(const CardPolicy& policy, std::int32_t timeout_s) {
  ReplyWait wait;
  wait.serial = {link::SerialWait::Receiver::kTextSeconds, policy.serial_capacity,
                 policy.serial_wait_s != 0 ? policy.serial_wait_s : timeout_s};
  wait.hid = {policy.hid_wait, policy.hid_caller_timeout ? timeout_s : 0};
  return wait;
}

// Sends one APDU (already laid out) and copies the card's answer out.
Result CarryApdu(CommandPort& port, const ApduRoute& route, const CardPolicy& policy,
                 std::span<const std::uint8_t> apdu, const ReplyWait& wait,
                 std::span<std::uint8_t> response, std::size_t& response_length) {
  // Refused before anything is sent when the frame could not carry it.
  const std::size_t overhead = route.hex ? 1 : 3;
  if (apdu.size() + overhead > port.max_body() + (route.hex ? 1 : 0)) return MIREQ_E_INVALID_INPUT;
  std::array<std::uint8_t, 3 + 512> body{};
  std::size_t n = 0;
  if (route.hex) {
    body[n++] = kHexCardApdu;
  } else {
    body[n++] = kCardCommandPrefix;
    body[n++] = kCardApduCommand;
    body[n++] = route.slot_code;
  }
  std::copy(apdu.begin(), apdu.end(), body.begin() + n);
  n += apdu.size();
  PortReply reply;
  const bool hid = port.kind() == Route::kHid;
  const Result r = port.Transact(std::span(body).first(n), wait, reply, route.framing);
  if (r != MIREQ_OK && hid && policy.hid_lost_answer_is_empty &&
      reply.stage == PortReply::Stage::kTransport) {
    response_length = 0;
    return MIREQ_OK;
  }
  if (r != MIREQ_OK) return r;
  if (!reply.StatusOk()) return hid ? MIREQ_E_APDU_FAILED : policy.serial_status_failure;
  return CopyOut(reply.data, response, response_length);
}

}  // namespace

Result PowerOn(CommandPort& port, std::int32_t selector, std::int32_t card_type,
               std::int32_t timeout_s, std::span<std::uint8_t> atr, std::size_t& atr_length) {
  return port.kind() == Route::kHid
             ? HidPowerOn(port, card_type, timeout_s, atr, atr_length)
             : SerialPowerOn(port, selector, card_type, timeout_s, atr, atr_length);
}

Result PowerOff(CommandPort& port, std::int32_t selector, std::int32_t wait_s) {
  Slot& active = ActiveSlot(port.kind());
  const bool hid = port.kind() == Route::kHid;
  if (!hid && !IsKnownSelector(selector)) return MIREQ_E_BAD_COMMAND_SET;
  if (hid && active == Slot::kNone) return MIREQ_OK;

  PortReply reply;
  Result r;
  if (!hid && IsHexSelector(selector) && active == Slot::kContact) {
    const std::uint8_t body[] = {kHexPowerOff};
    r = port.Transact(body, SlotWait(wait_s), reply, HexFraming(selector));
  } else {
    std::array<std::uint8_t, 3> body{kCardCommandPrefix, kCmdContactOff, kSlotCodeContact};
    if (active == Slot::kContactless || (!hid && IsHexSelector(selector))) {
      body[1] = kCmdFieldOff;
    } else if (active == Slot::kSecondContact) {
      body[2] = kSlotCodeSecondContact;
    }
    r = port.Transact(body, SlotWait(wait_s), reply);
  }
  if (r != MIREQ_OK) return r;
  if (!reply.StatusOk()) return hid ? MIREQ_E_STATUS_NOT_ZERO : MIREQ_E_POWER_OFF_FAILED;
  if (hid) active = Slot::kNone;
  return MIREQ_OK;
}

Result CardStatus(CommandPort& port, std::int32_t selector, std::int32_t& card_status) {
  if (port.kind() == Route::kSerial && !IsKnownSelector(selector)) {
    card_status = MIREQ_E_BAD_COMMAND_SET;
    return MIREQ_E_BAD_COMMAND_SET;
  }
  int answer = 0;
  const Result r = QueryStatus(port, selector, kFixedWaitSeconds, answer);
  card_status = r == MIREQ_OK ? CardStatusValue(answer) : r;
  return r;
}

Result LinkExchange(CommandPort& port, std::int32_t selector, const CardPolicy& policy,
                    std::int32_t timeout_s, const Apdu& command, std::span<std::uint8_t> response,
                    std::size_t& response_length) {
  ApduRoute route;
  const Result routed = ApduRouteFor(port, selector, policy.target, route);
  if (routed != MIREQ_OK) return routed;
  const ReplyWait wait = ExchangeWait(policy, timeout_s);
  const auto carry = [&](Bytes apdu, std::span<std::uint8_t> answer, std::size_t& length) {
    return CarryApdu(port, route, policy, apdu, wait, answer, length);
  };
  // Only the hex-frame command leaves 61xx and 6Cxx to the host; the reader answers them itself
  // for the nibble body.
  return ExchangeFields(carry, port.kind() == Route::kHid ? ApduLayout::kIso : ApduLayout::kSerial,
                        command, policy.follow_ups && route.hex, response, response_length);
}

Result LinkExchangeRaw(CommandPort& port, std::int32_t selector, const CardPolicy& policy,
                       std::int32_t timeout_s, std::span<const std::uint8_t> apdu,
                       std::span<std::uint8_t> response, std::size_t& response_length) {
  if (!policy.raw_as_given) {
    Apdu fields;
    const Result parsed = ParseApdu(apdu, fields);
    if (parsed != MIREQ_OK) return parsed;
    return LinkExchange(port, selector, policy, timeout_s, fields, response, response_length);
  }
  ApduRoute route;
  const Result routed = ApduRouteFor(port, selector, policy.target, route);
  if (routed != MIREQ_OK) return routed;
  return CarryApdu(port, route, policy, apdu, ExchangeWait(policy, timeout_s), response,
                   response_length);
}

}  // namespace mireq::session
