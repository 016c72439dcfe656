// ETC (electronic toll collection) user cards: the card number, read with two APDUs through
// the reader's card command on the slot the last power-on left active.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "link/command_port.h"
#include "session/card_port.h"

namespace mireq::cardops {

// Twenty Hex characters and a terminating zero.
inline constexpr std::size_t kEtcNumberSize = 21;

// ETC's use of the card port: both APDUs unchanged in a nibble body to the contact slot when it
// is the active one, else to the field, whatever the command set; the caller's time-out on
// both links (the serial receiver takes 255 characters, HID waits plainly); the status word is
// not judged and no follow-up is answered. Serial: the port opens on demand and never goes to
// an extension port; non-zero status bytes give -58. PC/SC: any failure gives -26.
inline constexpr session::CardPolicy kEtcPolicy = [] {
  session::CardPolicy p;
  p.open_on_demand = true;
  p.extension_switch = false;
  p.target = session::CardPolicy::Target::kContactOrField;
  p.raw_as_given = true;
  p.follow_ups = false;
  p.serial_capacity = 255;
  p.hid_wait = link::HidWaitKind::Exchange::kPlain;
  p.serial_status_failure = MIREQ_E_STATUS_NOT_ZERO;
  p.pcsc_failure_is_apdu_failure = true;
  return p;
}();

// Selects file 10 01 and reads 43 bytes of EF 15 over port (used with kEtcPolicy); the number
// is bytes 10..19 of that answer's data (the card's status word is not judged; bytes the
// answer does not reach read as 00). number receives the Hex text, written only on success.
// Serial: link and frame codes; -58 non-zero status bytes in either reply.
// HID: -1 no reader; a SELECT whose answer is lost on the way is passed over and the file read
// decides; -26 non-zero status bytes; link codes of the file read.
// PC/SC: -26 when either APDU fails (no card powered included).
Result ReadEtcCardNumber(session::CardPort& port, std::int32_t timeout_s,
                         std::span<char, kEtcNumberSize> number);

// The number's text from the file read's answer data.
void EtcNumberText(std::span<const std::uint8_t> data, std::span<char, kEtcNumberSize> number);

}  // namespace mireq::cardops
