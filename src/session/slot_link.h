// IC card slots: power on and off, card status, and the card APDU exchange that the card
// application layers (PBOC, social-security and health cards) send every command through.
//
// Each operation takes the command port of the link it runs on and the Reader context's
// command-set selector; the serial and HID rules differ where the reader's two interfaces do
// (frame families, result codes, what a power-off does to the active slot). The active slot of
// each link lives in session/card_slot.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/result_codes.h"
#include "link/command_port.h"
#include "session/apdu.h"
#include "session/card_slot.h"

namespace mireq::session {

// Command-set selector values.
inline constexpr std::int32_t kSelectorNibble = 2;
inline constexpr std::int32_t kSelectorAmp = 26;
inline constexpr std::int32_t kSelectorParen = 28;

// CardType of ICCardPowerOn.
inline constexpr std::int32_t kCardTypeContact = 0;
inline constexpr std::int32_t kCardTypeContactless = 1;
inline constexpr std::int32_t kCardTypeAutomatic = 2;
inline constexpr std::int32_t kCardTypeSecondContactHid = 10;
inline constexpr std::int32_t kCardTypeSecondContactSerial = 16;

// Buffers of the exports.
inline constexpr std::size_t kPowerOnDataSize = 128;
inline constexpr std::size_t kResponseSize = 512;

// ICCardSendCommand and the status query wait this long on the serial line, whatever the
// power-on used; power-off waits this long on both links.
inline constexpr std::int32_t kFixedWaitSeconds = 5;
// The status query that precedes the serial automatic choice.
inline constexpr std::int32_t kAutoStatusWaitSeconds = 1;

// Powers the card of one slot (or the first slot that answers, CardType 2) and makes it the
// active slot of the port's link. atr receives the answer to reset, atr_length its count.
// Serial: under the hex-frame sets (26, 28) every CardType but 0 and 2 powers the contactless
// field. -100 bad selector; -11 CardType not 0, 1, 2 or 16 under the nibble set (2); -20 link
// closed; -27 non-zero
// status; link and frame codes. HID: -1 no reader or CardType not 0, 1, 2 or 10; -58 non-zero
// status; -27 when every slot of the automatic choice failed; link codes. Both: -52 when the
// answer to reset is longer than atr.
Result PowerOn(link::CommandPort& port, std::int32_t selector, std::int32_t card_type,
               std::int32_t timeout_s, std::span<std::uint8_t> atr, std::size_t& atr_length);

// Powers off the active slot, waiting wait_s seconds for the reader's answer. Serial: -100,
// -20, -24 non-zero status; the active slot stays. HID: with no active slot nothing is sent and
// the result is 0; -58 non-zero status; success leaves no active slot.
Result PowerOff(link::CommandPort& port, std::int32_t selector,
                std::int32_t wait_s = kFixedWaitSeconds);

// The card status value (1, 2 or 5). Serial: -100; -58 non-zero status in the hex-frame
// command sets; link codes.
Result CardStatus(link::CommandPort& port, std::int32_t selector, std::int32_t& card_status);

// ICCardSendCommand: carries apdu unchanged to the active slot and hands back the card's
// answer (data and SW1 SW2) in response. -26 non-zero status; -52 answer longer than response;
// -11 APDU longer than a frame carries; serial: -100 for the contact slot under a bad
// selector; HID: -27 with no active slot.
Result SendCommand(link::CommandPort& port, std::int32_t selector,
                   std::span<const std::uint8_t> apdu, std::span<std::uint8_t> response,
                   std::size_t& response_length);

// The card APDU exchange: builds the command from its fields in the layout of the link, sends
// it to the active slot, and (contact slot under the hex-frame command sets) follows 61xx and
// 6Cxx up to kMaxFollowUps times. response receives data and SW1 SW2. Results as SendCommand,
// with -27 on HID when no slot is powered.
Result ExchangeApdu(link::CommandPort& port, std::int32_t selector, std::int32_t timeout_s,
                    const ApduFields& command, std::span<std::uint8_t> response,
                    std::size_t& response_length);
// The same for a complete APDU (split by ParseApdu; -11 when it does not split).
Result ExchangeRawApdu(link::CommandPort& port, std::int32_t selector, std::int32_t timeout_s,
                       std::span<const std::uint8_t> apdu, std::span<std::uint8_t> response,
                       std::size_t& response_length);

}  // namespace mireq::session
