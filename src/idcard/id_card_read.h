// ID card operations over the reader protocol, written once over an IdModulePort so the
// serial and the HID route share every rule.
#pragma once

#include <cstdint>
#include <span>

#include "idcard/id_module.h"
#include "idcard/id_module_port.h"
#include "link/result_codes.h"

namespace mireq::idcard {

// Readies the link, asks for the card as PlanAttempts(timeout_s, select_times) allows and
// judges the reply: -111 when no attempt delivered a card-sized frame, the parser's failure
// (-22, -100), -58 for status bytes other than 00 00, -22 for data too short for the layout.
// The link's readiness failure (-1, -19, ...) is returned as is. On kOk, card points into the
// port's storage. The port is not finished here.
Result ReceiveCard(IdModulePort& port, bool fingerprint, std::int32_t timeout_s,
                   std::int32_t select_times, CardReply& card);

// The SAM identity: length gets 36 and text (37 bytes) the identity and a zero. -21 for a
// null pointer; the link's failures; -58 for status bytes other than 00 00; the failures of
// FormatSamIdentity. Nothing is written on failure.
Result ReadSamIdentity(IdModulePort& port, std::uint8_t* length, char* text);

// The card's serial number as Hex text (text must hold kSerialTextSize bytes, though only
// 2n + 1 are written for an n-byte number). -21 for a null pointer; the link's failures; then
// TakeSerialNumber's: -57 before -58, -52 for a number too long. Nothing is written on failure.
Result ReadSerialNumber(IdModulePort& port, std::uint8_t* length, char* text);

}  // namespace mireq::idcard
