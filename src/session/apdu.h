// Card commands (APDUs) as the reader carries them: the two layouts the links expect, the
// split of a complete APDU into its fields, the follow-up a card asks for with 61xx / 6Cxx,
// and the reader's card status answers. Pure functions over spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include <functional>

#include "core/result_codes.h"
#include "session/card_port.h"

namespace mireq::session {

// Largest APDU either layout produces: header, Lc, 255 data bytes, Le.
inline constexpr std::size_t kMaxApdu = 4 + 1 + 255 + 1;

// Serial layout: CLA INS P1 P2 P3 [data]; P3 is Lc when there is data, else Le. A command
// with data and Le carries Lc only (the reader's card interface fetches the answer itself).
// HID layout: CLA INS P1 P2 [Lc data] [Le]; a command with neither gets P3 = 00.
// Results: MIREQ_OK; MIREQ_E_INVALID_INPUT for more than 255 data bytes; MIREQ_E_BUFFER_TOO_SMALL
// when out is short.
Result BuildSerialApdu(const Apdu& fields, std::span<std::uint8_t> out, std::size_t& length);
Result BuildHidApdu(const Apdu& fields, std::span<std::uint8_t> out, std::size_t& length);

// Splits a complete APDU: CLA INS P1 P2 from the first four bytes; 4 bytes: no Lc, no Le;
// 5 bytes: the fifth is Le; longer: the fifth is Lc, then Lc data bytes and an optional Le.
// MIREQ_E_INVALID_INPUT for fewer than 4 bytes or a length that matches none of these (data would
// be read past the end of the APDU). fields.data points into apdu.
Result ParseApdu(std::span<const std::uint8_t> apdu, Apdu& fields);

// What a card's status word asks for, and the command that answers it:
//   6C xx to a command without data: the same command with Le (P3) = xx;
//   6C xx to a command with data: the same command again;
//   61 xx: GET RESPONSE 00 C0 00 00 xx.
enum class FollowUp { kNone, kRepeat, kGetResponse };
// response holds the card's answer, SW1 SW2 last. On kRepeat / kGetResponse, next is the
// command to send (next.data aliases command.data).
FollowUp NextCommand(const Apdu& command, std::span<const std::uint8_t> response, Apdu& next);
// Follow-up commands sent for one exchange at most; the answer to the last one stands.
inline constexpr int kMaxFollowUps = 8;

// The two layouts: BuildSerialApdu's and BuildHidApdu's (the ISO one, which PC/SC takes too).
enum class ApduLayout : std::uint8_t { kSerial, kIso };
Result BuildApdu(ApduLayout layout, const Apdu& fields, std::span<std::uint8_t> out,
                 std::size_t& length);

// Carries one APDU, laid out already, and writes the card's answer (SW1 SW2 last).
using CarryOne =
    std::function<Result(Bytes apdu, std::span<std::uint8_t> answer, std::size_t& answer_length)>;
// Where the reader leaves 61xx and 6Cxx to the host: the answer to command is in answer; sends
// the follow-ups it asks for (at most kMaxFollowUps) and leaves the last answer there.
Result AnswerFollowUps(const CarryOne& carry, ApduLayout layout, Apdu command,
                       std::span<std::uint8_t> answer, std::size_t& answer_length);
// command laid out and carried, then (follow_ups) its follow-ups answered.
Result ExchangeFields(const CarryOne& carry, ApduLayout layout, const Apdu& command,
                      bool follow_ups, std::span<std::uint8_t> answer, std::size_t& answer_length);

// The reader's answers to the card status query, as the internal answer 0, 1 or 2.
// Nibble / raw replies: status bytes 10 02 → 2, 10 04 → 1, anything else (10 03 included) → 0.
int StatusAnswerFromPair(std::uint8_t s1, std::uint8_t s2);
// Hex replies: first data byte 'U' → 0, anything else (or no data) → 2.
int StatusAnswerFromHexData(std::span<const std::uint8_t> data);
// ICCardGetCardStatus's value for an internal answer: 0 → 1, 1 → 2, 2 → 5.
std::int32_t CardStatusValue(int answer);

}  // namespace mireq::session
