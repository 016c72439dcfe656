// Frame codecs of the reader's serial protocol: the two text encodings, the XOR check, the
// builders of command frames and the parsers of replies.
//
// Every function is pure: it reads the spans it is given, writes only into buffers the caller
// owns and reports the outcome as a Result. Nothing is kept between calls, so codecs may be
// used from any thread. (The reader simulator keeps its own framing, see sim/wire.h.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/bytes.h"
#include "core/result_codes.h"

namespace mireq::frame {

// Control characters of the frame families.
inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kFs = 0x1C;
inline constexpr std::uint8_t kHexStartAmp = '&';
inline constexpr std::uint8_t kHexStartParen = '(';
inline constexpr std::uint8_t kHexEnd = 'M';

// The first byte of every reader command body (nibble frames, raw frames and HID): the card
// slots, M1, the stripe, the ID module and the device query.
inline constexpr std::uint8_t kCardCommandPrefix = 0x32;
// After it: the card APDU command, body 32 26 <slot code> <APDU>.
inline constexpr std::uint8_t kCardApduCommand = 0x26;
// Contact-slot commands of the hex-frame command sets: a command byte of their own, not the
// prefix above (the power-on is 0x32 too).
inline constexpr std::uint8_t kHexPowerOn = 0x32;
inline constexpr std::uint8_t kHexPowerOff = 0x03;
inline constexpr std::uint8_t kHexStatus = 0x0D;
inline constexpr std::uint8_t kHexCardApdu = 0x33;
// The IC module's version query, in the same hex frames.
inline constexpr std::uint8_t kHexModuleVersion = 0x22;

// The reader takes command frames of at most 512 characters: a body of at most 252 bytes
// (nibble frames) or 252 data bytes (hex frames). Longer ones are refused with
// MIREQ_E_INVALID_INPUT.
inline constexpr std::size_t kMaxCommandBody = 252;
inline constexpr std::size_t kMaxCommandFrame = 2 * (kMaxCommandBody + 3) + 2;  // 512

// Largest reply a receiver delivers.
inline constexpr std::size_t kMaxReply = 4096;

// ---------------------------------------------------------------------------------------------
// Text encodings

enum class TextMode {
  kNibble,  // 0x30 + nibble per character: '0'..'9', ':'..'?' (not hexadecimal)
  kHex,     // upper-case hexadecimal
};

// Characters an encoding of n bytes takes (without a terminating zero).
constexpr std::size_t EncodedSize(std::size_t n) {
  return 2 * n;
}

// Writes the 2 * bytes.size() characters of bytes into text, followed by a zero when text has
// room for it. MIREQ_E_BUFFER_TOO_SMALL (nothing written) when text holds fewer than 2 * n
// characters.
Result EncodeText(TextMode mode, Bytes bytes, MutableBytes text);
Result EncodeText(TextMode mode, Bytes bytes, std::span<char> text);

// Decodes text.size() / 2 bytes into bytes (an odd last character is ignored); count gets the
// number written. Nibble mode keeps the low four bits of each character; Hex mode reads
// upper- and lower-case digits and also nibble text (':'..'?' give 10..15). Every character
// decodes to something: garbage yields a byte, not an error, as the reader's own firmware does.
// MIREQ_E_BUFFER_TOO_SMALL (nothing written) when bytes holds fewer than text.size() / 2 bytes.
Result DecodeText(TextMode mode, Bytes text, MutableBytes bytes, std::size_t& count);
Result DecodeText(TextMode mode, std::string_view text, MutableBytes bytes, std::size_t& count);

// The two-character decodings of one byte.
std::uint8_t DecodeNibblePair(std::uint8_t first, std::uint8_t second);
std::uint8_t DecodeHexPair(std::uint8_t first, std::uint8_t second);

// XOR of all bytes, starting from 0 (0 for no bytes).
std::uint8_t XorCheck(Bytes bytes);

// ---------------------------------------------------------------------------------------------
// Builders. Each writes a complete frame into out, a terminating zero after it when out has room,
// and the frame's length into length. Results: MIREQ_OK; MIREQ_E_INVALID_INPUT for a body or data
// longer than the family allows (or a bad start character); MIREQ_E_BUFFER_TOO_SMALL when out
// cannot hold the frame; nothing is written on failure.

// Characters of a nibble frame with a body of n bytes: STX, 2 * (n + 3) characters, ETX.
constexpr std::size_t NibbleFrameSize(std::size_t body) {
  return 2 * (body + 3) + 2;
}
// Characters of a hex frame with n data bytes: start, 2 * (n + 3) characters, 'M'.
constexpr std::size_t HexFrameSize(std::size_t data) {
  return 2 * (data + 3) + 2;
}
// Bytes of a raw frame with a body of n bytes: STX, length (2), body, check, ETX.
constexpr std::size_t RawFrameSize(std::size_t body) {
  return body + 5;
}

// Nibble frame around any body of up to 65535 bytes (replies included). Command builders below
// keep to kMaxCommandBody.
Result BuildNibbleFrame(Bytes body, MutableBytes out, std::size_t& length);

// Command with sub-command: body 0x32, command, sub-command, data (data <= 249 bytes).
Result BuildNibbleCommand(std::uint8_t command, std::uint8_t sub_command, Bytes data,
                          MutableBytes out, std::size_t& length);
// Command without sub-command: body 0x32, command, data (data <= 250 bytes).
Result BuildNibbleCommandNoSub(std::uint8_t command, Bytes data, MutableBytes out,
                               std::size_t& length);
// Two given bytes: body first, second, 0x00, data (data <= 249 bytes).
Result BuildNibbleTwoBytes(std::uint8_t first, std::uint8_t second, Bytes data, MutableBytes out,
                           std::size_t& length);

// Hex frame: start ('&' or '('), Hex text of [command][data count][data][check], 'M'.
// The check covers command, count and data. data <= 252 bytes.
Result BuildHexFrame(std::uint8_t start, std::uint8_t command, Bytes data, MutableBytes out,
                     std::size_t& length);

// Raw frame: STX, length hi, length lo, body, XOR of the body, ETX, as plain bytes.
// Any body of up to 65535 bytes.
Result BuildRawFrame(Bytes body, MutableBytes out, std::size_t& length);

// ID module frame: AA AA AA 96 69, length hi, length lo (body + check), body, check, where the
// check covers the length bytes and the body. Any body of up to 65534 bytes.
inline constexpr std::array<std::uint8_t, 5> kIdModulePreamble = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
constexpr std::size_t IdModuleFrameSize(std::size_t body) {
  return body + 8;
}
Result BuildIdModuleFrame(Bytes body, MutableBytes out, std::size_t& length);

// The baud-rate command of the ID module: body 60 FF <rate code>. Rate codes: 19200 → 1,
// 38400 → 2, 57600 → 3, 115200 → 4, anything else (9600 included) → 0.
inline constexpr std::size_t kIdModuleBaudFrameSize = 11;
std::uint8_t IdModuleRateCode(std::int32_t baud);
std::array<std::uint8_t, kIdModuleBaudFrameSize> IdModuleBaudFrame(std::int32_t baud);
// What the ID module answers to it.
inline constexpr std::array<std::uint8_t, 11> kIdModuleBaudReply = {
    0xAA, 0xAA, 0xAA, 0x96, 0x69, 0x00, 0x04, 0x00, 0x00, 0x90, 0x94};

// Extension-port switch ESC '%' c: routes the next command to extension port c. It is sent only
// for c in 'A'..'k'.
constexpr bool IsExtensionPort(char c) {
  return c >= 'A' && c <= 'k';
}
constexpr std::array<std::uint8_t, 3> ExtensionPortSwitch(char c) {
  return {kEsc, '%', static_cast<std::uint8_t>(c)};
}

// ---------------------------------------------------------------------------------------------
// Reply parsers. They check the XOR check byte and the length field and copy the data into the
// caller's buffer. Results:
//   MIREQ_OK;
//   MIREQ_E_CHECK_BYTE_WRONG: the check fails, the length field is below 2 (nibble and raw), or
//     the length field claims more data than the reply holds (the reply is cut short or
//     corrupt; nothing past the input is ever read);
//   MIREQ_E_BUFFER_TOO_SMALL: data cannot hold the data count.
// Outputs are written only on success.

struct Reply {
  std::array<std::uint8_t, 2> status{};  // 00 00 on success; hex replies use status[0] only
  std::size_t data_count = 0;
};

// Status bytes 00 00.
constexpr bool StatusOk(const Reply& reply) {
  return reply.status[0] == 0 && reply.status[1] == 0;
}

// The characters between STX and ETX: nibble text of [length 2][status 2][data][check].
Result ParseNibbleReply(Bytes text, MutableBytes data, Reply& reply);
// The bytes between STX and ETX: [length 2][status 2][data][check], as plain bytes.
Result ParseRawReply(Bytes bytes, MutableBytes data, Reply& reply);
// The characters between the start character and 'M': Hex text of [status][length][data]
// [check]. A length of 0 with more than three bytes means 256 data bytes.
Result ParseHexReply(Bytes text, MutableBytes data, Reply& reply);

// ---------------------------------------------------------------------------------------------
// Field helpers of the IC card commands.

// value, 00, 00.
constexpr std::array<std::uint8_t, 3> ByteField(std::uint8_t value) {
  return {value, 0, 0};
}
// value big-endian, 00, 00.
constexpr std::array<std::uint8_t, 4> U16Field(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF), 0, 0};
}

// Copies text into out leaving out every character found in remove, then clears the rest of
// out (so the result is zero-terminated). length gets the number of characters kept; the
// output is non-empty when it is above 0. MIREQ_E_BUFFER_TOO_SMALL (out cleared) when out cannot
// hold the kept characters and a terminating zero.
Result RemoveChars(std::string_view text, std::string_view remove, std::span<char> out,
                   std::size_t& length);

}  // namespace mireq::frame
