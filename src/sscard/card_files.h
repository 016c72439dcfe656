// Reads of the social-security card (files EF05 and EF06) and of the resident health card
// (file EF05): open the link, power the card in the contact slot, select the application and
// the file, read a fixed list of records into 50-byte slots, power off and close, whatever
// happened after the open. One body of code for both links, over a CardSession.
//
// Results number the failing step: -1 the link does not open, -2 power-on, -3 the application
// (or the health card's master file or directory), -5 EF05, -6 EF06, -7 a record exchange or
// its status word. Slots filled before a failure keep their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"

namespace mireq::sscard {

inline constexpr Result kStepOpen = -1;
inline constexpr Result kStepPowerOn = -2;
inline constexpr Result kStepApplication = -3;
inline constexpr Result kStepEf05 = -5;
inline constexpr Result kStepEf06 = -6;
inline constexpr Result kStepRecord = -7;

// What the reads need of a link and its contact slot.
class CardSession {
 public:
  virtual ~CardSession() = default;
  // Opens the link afresh: MIREQ_OK or any failure.
  virtual Result Open() = 0;
  // Powers the card in the contact slot, waiting timeout_s for its answer to reset.
  virtual Result PowerOn(std::int32_t timeout_s) = 0;
  // Carries one APDU to the card; answer gets data and SW1 SW2. Any failure of the reader or
  // the link is a failed exchange.
  virtual Result Exchange(std::span<const std::uint8_t> apdu, std::span<std::uint8_t> answer,
                          std::size_t& answer_length) = 0;
  // Powers the card off and closes the link; called once after every successful Open.
  virtual void PowerOffAndClose() = 0;
};

// data: at least 350 bytes (EF05 / EF06), 1000 bytes (health card), zero-filled by the caller.
// MIREQ_E_NULL_POINTER for a null data before the link is touched.
Result ReadSocialSecurityEf05(CardSession& session, char* data, std::int32_t timeout_s);
Result ReadSocialSecurityEf06(CardSession& session, char* data, std::int32_t timeout_s);
Result ReadHealthEf05(CardSession& session, char* data, std::int32_t timeout_s);

}  // namespace mireq::sscard
