// IC card slots: power on and off, card status, and the card APDU exchange that the card
// application layers (PBOC, social-security and health cards) send every command through.
//
// Each operation takes the command port of the link it runs on and the Reader context's
// command-set selector; the serial and HID rules differ where the reader's two interfaces do
// (frame families, result codes, what a power-off does to the active slot). The active slot of
// each link lives in session/card_slot.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "link/command_port.h"
#include "session/apdu.h"
#include "session/card_port.h"
#include "session/card_slot.h"

namespace mireq::session {

// CardType of ICCardPowerOn.
inline constexpr std::int32_t kCardTypeContact = 0;
inline constexpr std::int32_t kCardTypeContactless = 1;
inline constexpr std::int32_t kCardTypeAutomatic = 2;
inline constexpr std::int32_t kCardTypeSecondContactHid = 10;
inline constexpr std::int32_t kCardTypeSecondContactSerial = 16;

// Buffers of the exports.
inline constexpr std::size_t kPowerOnDataSize = 128;
inline constexpr std::size_t kResponseSize = 512;

// The status query that precedes the serial automatic choice.
inline constexpr std::int32_t kAutoStatusWaitSeconds = 1;

// Powers the card of one slot (or the first slot that answers, CardType 2) and makes it the
// active slot of the port's link. atr receives the answer to reset, atr_length its count.
// Serial: under the hex-frame sets (26, 28) every CardType but 0 and 2 powers the contactless
// field. -100 bad selector; -11 CardType not 0, 1, 2 or 16 under the nibble set (2); -20 link
// closed; -27 non-zero status; link and frame codes. HID: -1 no reader or CardType not 0, 1, 2
// or 10; -58 non-zero status; -27 when every slot of the automatic choice failed; link codes.
// Both: -52 when the answer to reset is longer than atr.
Result PowerOn(link::CommandPort& port, std::int32_t selector, std::int32_t card_type,
               std::int32_t timeout_s, std::span<std::uint8_t> atr, std::size_t& atr_length);

// Powers off the active slot, waiting wait_s seconds for the reader's answer. Serial: -100,
// -20, -24 non-zero status; the active slot stays. HID: with no active slot nothing is sent and
// the result is 0; -58 non-zero status; success leaves no active slot.
Result PowerOff(link::CommandPort& port, std::int32_t selector,
                std::int32_t wait_s = kFixedWaitSeconds);

// The card status value (1, 2 or 5). Serial: -100; -58 non-zero status in the hex-frame
// command sets; link codes.
Result CardStatus(link::CommandPort& port, std::int32_t selector, std::int32_t& card_status);

// The card APDU exchange of a policy: builds the command from its fields in the layout of the
// link, sends it to the slot the policy names and, where the policy says (the contact slot
// under the hex-frame command sets), follows 61xx and 6Cxx up to kMaxFollowUps times. response
// receives data and SW1 SW2. -27 on HID when the policy's slot needs one powered and none is;
// -100 for the contact slot under a bad selector (serial); the policy's code for non-zero
// status; -52 answer longer than response; -11 APDU longer than a frame carries.
Result LinkExchange(link::CommandPort& port, std::int32_t selector, const CardPolicy& policy,
                    std::int32_t timeout_s, const Apdu& command, std::span<std::uint8_t> response,
                    std::size_t& response_length);
// The same for a complete APDU: as given when the policy says so, else split by ParseApdu (-11
// when it does not split) and sent as LinkExchange does.
Result LinkExchangeRaw(link::CommandPort& port, std::int32_t selector, const CardPolicy& policy,
                       std::int32_t timeout_s, std::span<const std::uint8_t> apdu,
                       std::span<std::uint8_t> response, std::size_t& response_length);

// The IC card slot exports' policy (ICCardSendCommand): the APDU unchanged to the active slot,
// the serial line's fixed wait, the HID plain wait, no follow-ups on the link.
inline constexpr CardPolicy kSlotCommandPolicy = [] {
  CardPolicy p;
  p.target = CardPolicy::Target::kActiveOrSecondContact;
  p.raw_as_given = true;
  p.serial_wait_s = kFixedWaitSeconds;
  p.hid_wait = link::HidWaitKind::Exchange::kPlain;
  p.hid_caller_timeout = false;
  return p;
}();

// The card port over one of the reader's links. power_off_port reaches the same link as port
// (serial: without the extension-port switch when the policy sends none with the power-off).
class LinkCardPort : public CardPort {
 public:
  LinkCardPort(link::CommandPort& port, link::CommandPort& power_off_port, std::int32_t selector,
               const CardPolicy& policy)
      : CardPort(policy), port_(&port), power_off_port_(&power_off_port), selector_(selector) {}

  void Use(link::CommandPort& port, link::CommandPort& power_off_port, std::int32_t selector,
           const CardPolicy& policy) {
    port_ = &port;
    power_off_port_ = &power_off_port;
    selector_ = selector;
    set_policy(policy);
  }

  Route route() const override { return port_->kind(); }
  Result Open() override { return port_->Open(link::CommandPort::Opening::kAfresh); }
  void Close() override { port_->Close(); }
  Result PowerOn(std::int32_t card_type, std::int32_t timeout_s, std::span<std::uint8_t> atr,
                 std::size_t& atr_length) override {
    return session::PowerOn(*port_, selector_, card_type, timeout_s, atr, atr_length);
  }
  Result PowerOff() override {
    return session::PowerOff(*power_off_port_, selector_,
                             power_off_port_->kind() == Route::kSerial
                                 ? policy().serial_power_off_wait_s
                                 : kFixedWaitSeconds);
  }
  Result CardStatus(std::int32_t& card_status) override {
    return session::CardStatus(*port_, selector_, card_status);
  }
  Result Exchange(std::int32_t timeout_s, const Apdu& apdu, std::span<std::uint8_t> answer,
                  std::size_t& length) override {
    return LinkExchange(*port_, selector_, policy(), timeout_s, apdu, answer, length);
  }
  Result ExchangeRaw(std::int32_t timeout_s, Bytes apdu, std::span<std::uint8_t> answer,
                     std::size_t& length) override {
    return LinkExchangeRaw(*port_, selector_, policy(), timeout_s, apdu, answer, length);
  }

 private:
  link::CommandPort* port_;
  link::CommandPort* power_off_port_;
  std::int32_t selector_;
};

}  // namespace mireq::session
