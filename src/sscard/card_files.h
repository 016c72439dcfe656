// Reads of the social-security card (files EF05 and EF06) and of the resident health card
// (file EF05): open the link, power the card in the contact slot, select the application and
// the file, read a fixed list of records into 50-byte slots, power off and close, whatever
// happened after the open. One body of code for every route, over the card port the chooser
// gives (session/card_route.h) with kRecordReadPolicy.
//
// Results number the failing step: -1 the link does not open, -2 power-on, -3 the application
// (or the health card's master file or directory), -5 EF05, -6 EF06, -7 a record exchange or
// its status word. Slots filled before a failure keep their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "session/card_port.h"

namespace mireq::sscard {

inline constexpr Result kStepOpen = -1;
inline constexpr Result kStepPowerOn = -2;
inline constexpr Result kStepApplication = -3;
inline constexpr Result kStepEf05 = -5;
inline constexpr Result kStepEf06 = -6;
inline constexpr Result kStepRecord = -7;

// The reads' use of the card port: the APDU unchanged in a nibble body to the contact slot
// whatever the command set, the serial line's fixed 5 s for each APDU and 10 s for the
// power-off, which goes without the extension-port switch; the HID route waits the caller's
// time-out for each APDU; PC/SC answers the card's follow-ups.
inline constexpr std::int32_t kSerialApduWaitSeconds = 5;
inline constexpr std::int32_t kSerialPowerOffWaitSeconds = 10;
inline constexpr session::CardPolicy kRecordReadPolicy = [] {
  session::CardPolicy p;
  p.power_off_extension_switch = false;
  p.target = session::CardPolicy::Target::kContact;
  p.raw_as_given = true;
  p.serial_wait_s = kSerialApduWaitSeconds;
  p.serial_power_off_wait_s = kSerialPowerOffWaitSeconds;
  return p;
}();

// data: at least 350 bytes (EF05 / EF06), 1000 bytes (health card), zero-filled by the caller.
// MIREQ_E_NULL_POINTER for a null data before the link is touched.
Result ReadSocialSecurityEf05(session::CardPort& port, char* data, std::int32_t timeout_s);
Result ReadSocialSecurityEf06(session::CardPort& port, char* data, std::int32_t timeout_s);
Result ReadHealthEf05(session::CardPort& port, char* data, std::int32_t timeout_s);

}  // namespace mireq::sscard
