// Connecting to a reader on the serial route: the extension-port switch, baud probing with the
// set-rate command, and disconnecting.
#pragma once

#include <cstdint>

#include "core/result_codes.h"

namespace mireq::session {

// Rate codes of the set-rate command (nibble frame, body 30 01 00 code).
inline constexpr std::uint8_t kSetRateCode9600 = 0x00;
inline constexpr std::uint8_t kSetRateCode115200 = 0x04;

// How long connect waits for a set-rate reply, before the receiver's own 500 ms.
inline constexpr std::int32_t kConnectSetRateWaitMs = 100;

// One set-rate exchange with the line at line_rate: opens the serial link at line_rate when it
// is closed (MIREQ_E_PORT_NOT_OPEN if that fails), writes the extension-port switch when the
// context names one, writes the set-rate frame for rate_code and waits wait_ms (+500 ms) for the
// reply. MIREQ_OK when the reply parses and at least one status byte is 00;
// MIREQ_E_EXECUTION_FAILED when both are non-zero; else the failure of the write, receiver or
// parser (-3, -22, ...).
Result SetRateExchange(std::uint8_t rate_code, std::int32_t line_rate, std::int32_t wait_ms);

// Brings the reader and the host side of the line together at rate (9600 or 115200) after an
// exchange that may have parted them: a set-rate whose reply was lost or garbled may have moved
// the reader while the host stayed, or the other way round. Asks at rate first, then at the
// other rate for a move to rate, each set-rate waiting wait_ms (+500 ms). Whatever the answers,
// the host side ends open at rate (the context's port). MIREQ_OK when the reader answered one of
// the asks; else the last ask's failure, or MIREQ_E_OPEN_PORT_FAILED when the port does not
// open.
Result SettleLineRate(std::int32_t rate, std::int32_t wait_ms);

// Dev_Connect for ports up to 1000. Stores the three values in the context first; for ports
// 1..16 at 9600 with an extension port, switches the reader to it; opens COM port at baud; at
// 9600 or 115200 probes (while the context's probing flag is on) whether the reader answers at
// that rate or the other one, and moves it to baud. MIREQ_OK with the link open, else
// MIREQ_E_OPEN_PORT_FAILED. A reader that answers at neither rate turns probing off for good.
Result ConnectSerial(std::int32_t port, char extension_port, std::int32_t baud);

// Dev_Disconnect for ports up to 1000: closes the serial link and sets the context's port
// number and baud rate to -1. MIREQ_OK.
Result DisconnectSerial();

}  // namespace mireq::session
