// Device queries and the beeper: commands that touch no card. Firmware version of the main
// controller, versions of the reader's modules, the ID module's baud rate, the beeper; each
// with the serial variant and (where the reader offers one) the HID variant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result_codes.h"
#include "link/byte_source.h"
#include "link/hid_link.h"
#include "link/serial_link.h"
#include "platform/message_box.h"
#include "session/reader_context.h"

namespace mireq::session {

// The caller's buffers of the firmware and module version queries.
inline constexpr std::size_t kFirmwareVersionSize = 256;
inline constexpr std::size_t kModuleVersionSize = 256;
// Every module answers with this many version characters.
inline constexpr std::size_t kModuleVersionLength = 10;

// --- serial route ---------------------------------------------------------------------------

// Sends the ID module's baud-rate command for baud and expects the module's exact 11-byte
// answer: 0, -22 for any other 11 bytes, or the failure of open, write or receive.
Result SerialSetIdModuleBaud(link::SerialLink& link, SerialTarget target, std::int32_t baud);

// Firmware version of the main controller. version gets the data of the reply (the first
// four bytes are cleared first), length its count (low 8 bits). -56 for a non-zero status.
Result SerialGetFirmwareVersion(link::SerialLink& link, SerialTarget target,
                                std::span<std::uint8_t, kFirmwareVersionSize> version,
                                std::int32_t& length);

// Sounds the beeper: duration, interval, times go to the reader unchanged. The result is that
// of the reply's check (0 or -22); the status bytes are not looked at.
Result SerialBeep(link::SerialLink& link, SerialTarget target, std::uint8_t duration,
                  std::uint8_t interval, std::uint8_t times);

// Version of one reader module over a link opened afresh at (port, baud), which stays open.
// module_name: "CK", "IC", "FJ", "ZW", "MM", "CARD", each all upper or all lower case; any
// other name is shown in a message box and counts as success with an empty version. A failure
// is shown in a message box as "<code>|<message>". On success version gets the 10 version
// bytes followed by zeros (all 256 bytes written). command_set selects the IC module's frame.
Result SerialModuleVersion(link::SerialLink& link, std::int32_t port, std::int32_t baud,
                           std::string_view module_name, std::int32_t command_set,
                           std::span<std::uint8_t, kModuleVersionSize> version,
                           platform::MessageBox& box);

// --- HID route ------------------------------------------------------------------------------

// Firmware version over HID: version gets the reply's data, length its full count.
// -1 no reader; the exchange's failure; -58 a non-zero status; -52 more than 256 data bytes.
Result HidGetFirmwareVersion(link::HidLink& link,
                             std::span<std::uint8_t, kFirmwareVersionSize> version,
                             std::int32_t& length);

// Sounds the beeper over HID: -1 when no reader is found, else 0 whatever the reader answers.
Result HidBeep(link::HidLink& link, std::uint8_t duration, std::uint8_t interval,
               std::uint8_t times);

// --- pieces, exposed for tests ---------------------------------------------------------------

// A module of the reader by the name the caller gives GetFwVersion. CK, FJ, ZW and MM are the
// reader's own names, all it says of those modules; IC is the IC card module, CARD the card
// module.
enum class ReaderModule { kCk, kIcCard, kFj, kZw, kMm, kCardModule, kUnknown };
// Exact upper- or lower-case names only ("Ck" is unknown).
ReaderModule ModuleByName(std::string_view name);

// The beep command on the serial line: STX, "0005", Hex text of 31 13 d i t check, ETX.
// (Laid out like a nibble frame, but the reader wants the body in Hex text here.)
std::array<std::uint8_t, 18> SerialBeepFrame(std::uint8_t duration, std::uint8_t interval,
                                             std::uint8_t times);
// The same command as a raw frame for HID.
std::array<std::uint8_t, 10> HidBeepFrame(std::uint8_t duration, std::uint8_t interval,
                                          std::uint8_t times);

// The IC module's 28-character version reply: start, Hex text of 00 0A <10 bytes> check, 'M'.
// -56 when the status is not 00 or the length not 0x0A, -22 for a wrong check.
Result DecodeIcModuleVersion(std::span<const std::uint8_t> reply,
                             std::span<std::uint8_t, kModuleVersionLength> version);

// Collects the bytes between a start and an end character (both left out): waits for the start
// character, then stores until the end character. The wait budget is that of the text frame
// receiver (timeout_s x 1000 + 300 ms). With complete_at > 0 the reply is also complete once
// that many bytes are stored, end character or not (nothing after them is read). -3 when the
// budget runs out or the port hangs up, -5 when more than capacity bytes come before the end
// character.
Result ReceiveDelimited(link::ByteSource& port, std::size_t capacity, std::span<std::uint8_t> out,
                        std::size_t& length, std::int32_t timeout_s, std::uint8_t start,
                        std::uint8_t end, std::size_t complete_at = 0);

}  // namespace mireq::session
