// The card channel: one way for every card family to reach a powered card. A card port powers a
// slot on and off and carries APDUs to it, over the reader's link (session/slot_link.h) or over
// a standard PC/SC reader (session/slot_pcsc.h); the chooser (session/card_route.h) picks the
// port of the Reader context's route. Where the families' reads differ (waits, the slot an
// APDU goes to, the code a failed status gives), they differ by a CardPolicy value, not by a
// carrier of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"
#include "core/result_codes.h"
#include "core/route.h"
#include "link/command_port.h"

namespace mireq::session {

// An APDU by its fields: data is the command data (no data: no Lc, at most 255 bytes); le = 0:
// no Le byte.
struct Apdu {
  std::uint8_t cla = 0;
  std::uint8_t ins = 0;
  std::uint8_t p1 = 0;
  std::uint8_t p2 = 0;
  Bytes data;
  std::uint8_t le = 0;
};

// Largest answer (data and SW1 SW2) the application takes from the card.
inline constexpr std::size_t kMaxCardAnswer = 1024;

// ICCardSendCommand and the status query wait this long on the serial line, whatever the
// power-on used; power-off waits this long on both links.
inline constexpr std::int32_t kFixedWaitSeconds = 5;

// How one family uses the card port. The defaults are the card application's (PBOC).
struct CardPolicy {
  // Serial: open COM n when a command finds the line closed (ETC) rather than fail with -20.
  bool open_on_demand = false;
  // Serial: the extension-port switch before each command when the context names one, and
  // before the power-off.
  bool extension_switch = true;
  bool power_off_extension_switch = true;

  // The slot an exchange goes to on the reader's link.
  enum class Target : std::uint8_t {
    // The active slot (none yet: the contact slot); the contact slot under the hex-frame
    // command sets in hex frames, every other slot there as the field. HID: -27 without one.
    kActiveSlot,
    // ICCardSendCommand's rule: as kActiveSlot, but serial with nothing powered: the second
    // contact slot, and under the hex-frame sets every slot but the contact one as it is.
    kActiveOrSecondContact,
    // The contact slot in a nibble body 32 26 00, whatever the command set (record reads).
    kContact,
    // The contact slot when it is the active one, else the field, in a nibble body (ETC).
    kContactOrField,
  };
  Target target = Target::kActiveSlot;
  // A complete APDU goes as given; otherwise it is split and laid out as one by its fields.
  bool raw_as_given = false;
  // Answer 61xx and 6Cxx where the reader does not: on PC/SC, and for commands by fields to
  // the contact slot under the hex-frame sets.
  bool follow_ups = true;

  // Serial: the answer wait in seconds (0: the caller's timeout) and the receiver's capacity.
  std::int32_t serial_wait_s = 0;
  std::size_t serial_capacity = 1024;
  // HID: the kind of answer wait, with the caller's timeout or 0.
  link::HidWaitKind::Exchange hid_wait = link::HidWaitKind::Exchange::kSeconds;
  bool hid_caller_timeout = true;
  // Serial: the Result of an answer with non-zero status bytes (HID: always -26).
  Result serial_status_failure = MIREQ_E_APDU_FAILED;
  // HID: an answer lost on the way (write or wait failed) counts as an empty answer.
  bool hid_lost_answer_is_empty = false;
  // Serial: how long the power-off waits (HID: kFixedWaitSeconds).
  std::int32_t serial_power_off_wait_s = kFixedWaitSeconds;
  // PC/SC: every failed exchange gives -26, whatever the slots said.
  bool pcsc_failure_is_apdu_failure = false;
};

class CardPort {
 public:
  virtual ~CardPort() = default;

  // How the port serves the family using it; an operation may change it between exchanges.
  const CardPolicy& policy() const { return policy_; }
  void set_policy(const CardPolicy& policy) { policy_ = policy; }

  virtual Route route() const = 0;
  // The route whose conventions the caller's texts follow (the HID route's issuer answer
  // carries three leading characters). A PC/SC port follows the route of the port number the
  // program connected to, so a program keeps working unchanged when PC/SC is switched on.
  virtual Route TextConventions() const { return route(); }

  // For a read that holds the link for a sequence of commands: opens the link afresh (PC/SC:
  // the contact slot's reader must be reachable); Close ends it. MIREQ_OK or the failure.
  virtual Result Open() = 0;
  virtual void Close() = 0;

  // ICCardPowerOn by CardType: the card's answer to reset into atr (-52 when longer); the slot
  // powered becomes the active one.
  virtual Result PowerOn(std::int32_t card_type, std::int32_t timeout_s,
                         std::span<std::uint8_t> atr, std::size_t& atr_length) = 0;
  // Powers off the active slot.
  virtual Result PowerOff() = 0;
  // The card status value (1, 2 or 5); a failure is written too.
  virtual Result CardStatus(std::int32_t& card_status) = 0;

  // The card APDU exchange: sends apdu to the slot the policy names, laid out for the link,
  // and writes the card's answer (data, then SW1 SW2) to answer. MIREQ_OK, or the exchange's
  // failure (-27 on HID without an active slot, -26, -3, -22, -52 answer longer than answer).
  virtual Result Exchange(std::int32_t timeout_s, const Apdu& apdu, std::span<std::uint8_t> answer,
                          std::size_t& length) = 0;
  // The same for a complete APDU given as bytes (-11 when it does not split and must).
  virtual Result ExchangeRaw(std::int32_t timeout_s, Bytes apdu, std::span<std::uint8_t> answer,
                             std::size_t& length) = 0;

  // Serial line chores around a card information read; other ports do nothing in them.
  // When the line runs at 9600, asks the reader for 115200 and reopens the port at that speed;
  // raised tells whether the speed was changed. MIREQ_E_OPEN_PORT_FAILED when the port does not
  // reopen; a reader that refuses the new speed is no failure (the read goes on at 9600).
  virtual Result RaiseLineSpeed(bool& raised) {
    raised = false;
    return MIREQ_OK;
  }
  // Undoes RaiseLineSpeed: back to 9600 and reopens; MIREQ_E_OPEN_PORT_FAILED when that fails.
  virtual Result RestoreLineSpeed() { return MIREQ_OK; }
  // One short beep.
  virtual void Beep() {}

 protected:
  CardPort() = default;
  explicit CardPort(const CardPolicy& policy) : policy_(policy) {}

 private:
  CardPolicy policy_;
};

// SW1 SW2 of an answer (0 when the answer is shorter than two bytes).
inline std::uint16_t StatusWord(Bytes answer) {
  if (answer.size() < 2) return 0;
  return static_cast<std::uint16_t>(answer[answer.size() - 2] << 8 | answer.back());
}
inline constexpr std::uint16_t kSwOk = 0x9000;

// The answer without its status word.
inline Bytes AnswerData(Bytes answer) {
  return answer.size() < 2 ? Bytes{} : answer.first(answer.size() - 2);
}

}  // namespace mireq::session
