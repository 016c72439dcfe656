// The card APDU exchange on the Reader context's link: what the card application layers
// (PBOC, social-security and health cards) send every card command through. The card must
// have been powered with ICCardPowerOn; the command goes to the active slot of the link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "session/apdu.h"

namespace mireq::session {

// See ExchangeApdu (session/slot_link.h) for the rules and Result codes. response receives the
// card's data followed by SW1 SW2; response_length their count.
Result CardApdu(std::int32_t timeout_s, const ApduFields& command, std::span<std::uint8_t> response,
                std::size_t& response_length);
// The same for a complete APDU (CLA INS P1 P2 [Lc data] [Le]).
Result CardApduRaw(std::int32_t timeout_s, std::span<const std::uint8_t> apdu,
                   std::span<std::uint8_t> response, std::size_t& response_length);

}  // namespace mireq::session
