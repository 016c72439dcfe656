// The card port of the Reader context's route: APDUs through the card APDU exchange of the
// active slot, and on the serial route the line speed change and the beep around a card
// information read.
#pragma once

#include "session/card_port.h"

namespace mireq::session {

// The set-rate reply is read by the millisecond receiver with this value.
inline constexpr std::int32_t kSpeedChangeWaitMs = 50;
inline constexpr std::int32_t kSlowLine = 9600;
inline constexpr std::int32_t kFastLine = 115200;

// The port for the context's current route; valid until the next call.
CardPort& ContextCardPort();

}  // namespace mireq::session
