// ETC (electronic toll collection) user cards: the card number, read with two APDUs through
// the reader's card command on the slot the last power-on left active.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "link/command_port.h"
#include "session/pcsc_slots.h"

namespace mireq::cardops {

// Twenty Hex characters and a terminating zero.
inline constexpr std::size_t kEtcNumberSize = 21;

// Selects file 10 01 and reads 43 bytes of EF 15; the number is bytes 10..19 of that answer's
// data (the card's status word is not judged; bytes the answer does not reach read as 00).
// number receives the Hex text, written only on success.
// Serial: link and frame codes; -58 non-zero status bytes in either reply.
// HID: -1 no reader; a failed SELECT exchange is passed over and the file read decides;
// -26 non-zero status bytes; link codes of the file read.
Result ReadEtcCardNumber(link::CommandPort& port, std::int32_t timeout_s,
                         std::span<char, kEtcNumberSize> number);

// The same over the card of the active PC/SC slot; -26 when either APDU fails (no card
// powered included).
Result ReadEtcCardNumber(session::PcscSlots& slots, std::span<char, kEtcNumberSize> number);

// The number's text from the file read's answer data.
void EtcNumberText(std::span<const std::uint8_t> data, std::span<char, kEtcNumberSize> number);

}  // namespace mireq::cardops
