// The IC card slot operations and the card APDU exchange over standard (PC/SC) card readers,
// with the results of the reader's HID route (session/pcsc_slots.h). A PC/SC reader hands the
// host a T=0 card's 61xx and 6Cxx as they are; the host answers them here, as the
// multi-function reader does by itself, so every route gives the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "session/apdu.h"
#include "session/card_port.h"
#include "session/pcsc_slots.h"

namespace mireq::session {

// The card port over the slots. Exchanges go in the ISO layout and the host answers 61xx and
// 6Cxx (unless the policy says not to); open checks that the contact slot's reader is
// reachable; the line chores do nothing.
class PcscCardPort final : public CardPort {
 public:
  PcscCardPort(PcscSlots& slots, Route text_conventions, const CardPolicy& policy = {})
      : CardPort(policy), slots_(slots), text_conventions_(text_conventions) {}

  void Use(Route text_conventions, const CardPolicy& policy) {
    text_conventions_ = text_conventions;
    set_policy(policy);
  }
  Route route() const override { return Route::kPcsc; }
  Route TextConventions() const override { return text_conventions_; }
  Result Open() override;
  void Close() override {}
  // ICCardPowerOn: CardType 0 contact, 1 contactless, 10 or 16 second contact, 2 the first of
  // these whose reader powers a card. -11 for any other CardType; -52 when the answer to reset
  // is longer than atr; the slots' results otherwise.
  Result PowerOn(std::int32_t card_type, std::int32_t timeout_s, std::span<std::uint8_t> atr,
                 std::size_t& atr_length) override;
  Result PowerOff() override { return slots_.PowerOff(); }
  // ICCardGetCardStatus for the contact slot's reader: 1 a card we powered, 2 a card present,
  // 5 no card; a failure is written too.
  Result CardStatus(std::int32_t& card_status) override;
  Result Exchange(std::int32_t timeout_s, const Apdu& apdu, std::span<std::uint8_t> answer,
                  std::size_t& length) override;
  Result ExchangeRaw(std::int32_t timeout_s, Bytes apdu, std::span<std::uint8_t> answer,
                     std::size_t& length) override;

 private:
  Result Judged(Result result) const {
    return result != MIREQ_OK && policy().pcsc_failure_is_apdu_failure ? MIREQ_E_APDU_FAILED
                                                                       : result;
  }

  PcscSlots& slots_;
  Route text_conventions_;
};

}  // namespace mireq::session
