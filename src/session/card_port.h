// The narrow view the financial card application has of the reader: carry an APDU to the
// powered card and bring its answer back, plus the few reader chores a card information read
// does on the serial line. The serial and HID routes each provide one; every operation body is
// written once against this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/bytes.h"
#include "core/result_codes.h"
#include "core/route.h"

namespace mireq::session {

// An APDU by its fields. le = 0: no Le byte.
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

class CardPort {
 public:
  virtual ~CardPort() = default;

  virtual Route route() const = 0;
  // The route whose conventions the caller's texts follow (the HID route's issuer answer
  // carries three leading characters). A PC/SC port follows the route of the port number the
  // program connected to, so a program keeps working unchanged when PC/SC is switched on.
  virtual Route TextConventions() const { return route(); }

  // The card APDU exchange: sends apdu to the active slot with the reader's 61xx / 6Cxx
  // handling and writes the card's answer (data, then SW1 SW2) to answer. MIREQ_OK, or the
  // exchange's failure (-27 on HID without an active slot, -26, -3, -22, ...).
  virtual Result Exchange(std::int32_t timeout_s, const Apdu& apdu, std::span<std::uint8_t> answer,
                          std::size_t& length) = 0;
  // The same for a complete APDU given as bytes (issuer script commands).
  virtual Result ExchangeRaw(std::int32_t timeout_s, Bytes apdu, std::span<std::uint8_t> answer,
                             std::size_t& length) = 0;

  // Serial line chores around a card information read; the HID route does nothing in them.
  // When the line runs at 9600, asks the reader for 115200 and reopens the port at that speed;
  // raised tells whether the speed was changed. MIREQ_E_OPEN_PORT_FAILED when the port does not
  // reopen; a reader that refuses the new speed is no failure (the read goes on at 9600).
  virtual Result RaiseLineSpeed(bool& raised) = 0;
  // Undoes RaiseLineSpeed: back to 9600 and reopens; MIREQ_E_OPEN_PORT_FAILED when that fails.
  virtual Result RestoreLineSpeed() = 0;
  // One short beep.
  virtual void Beep() = 0;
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
