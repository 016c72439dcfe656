// The reader's side of the wire: frame families as the reader hears and answers them.
// The simulator keeps its own small framing (rather than the module's codecs) so that tests
// against it check the module's frames from an independent implementation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mireq::sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kStx = 0x02;
inline constexpr std::uint8_t kEtx = 0x03;
inline constexpr std::uint8_t kEsc = 0x1B;

enum class Family : std::uint8_t {
  kNibble,           // STX, nibble text of [len][body][check], ETX
  kRaw,              // STX, len hi, len lo, body, check, ETX
  kHex,              // '&' or '(', Hex text of [command][len][data][check], 'M'
  kIdModule,         // AA AA AA 96 69, len hi, len lo, body, check
  kExtensionSwitch,  // ESC '%' c
  kEscape,           // other ESC sequences (version queries, stripe protocol)
  kNoise,            // bytes that form no frame
};

const char* FamilyName(Family family);

std::uint8_t XorCheck(std::span<const std::uint8_t> bytes);

// Text encodings: nibble text ('0' + nibble) and upper-case Hex text.
std::string NibbleText(std::span<const std::uint8_t> bytes);
std::string HexText(std::span<const std::uint8_t> bytes);
// Reads Hex text in either case and nibble text (':'..'?' count as 10..15), as the reader does.
Bytes DecodeText(std::span<const std::uint8_t> text);
// One byte from two characters of such text.
std::uint8_t DecodePair(std::uint8_t first, std::uint8_t second);
bool IsHexDigit(std::uint8_t c);

// A reply frame and where its check byte sits, so a fault can spoil exactly that byte.
struct EncodedFrame {
  enum class LengthForm : std::uint8_t {
    kNone,        // verbatim replies
    kBytes,       // two plain bytes (raw and ID module frames)
    kNibbleText,  // two bytes as four nibble characters
    kHexText,     // one byte as two hexadecimal characters (the data count of hex frames)
  };
  Bytes wire;
  std::size_t check_offset = 0;   // first wire byte of the check
  std::size_t check_width = 0;    // wire bytes the check occupies (2 for text frames)
  std::size_t length_offset = 0;  // first wire byte of the length field
  LengthForm length_form = LengthForm::kNone;
};

EncodedFrame EncodeNibbleFrame(std::span<const std::uint8_t> body);
EncodedFrame EncodeRawFrame(std::span<const std::uint8_t> body);
// payload = command (or status) byte followed by the data; the length byte is added here.
// 256 data bytes travel with a length byte of 0.
EncodedFrame EncodeHexFrame(std::uint8_t start, std::span<const std::uint8_t> payload);
EncodedFrame EncodeIdModuleFrame(std::span<const std::uint8_t> body);

// Turns the check byte of an encoded frame into a wrong one.
void CorruptCheck(EncodedFrame& frame);

// Makes the length field claim `more` bytes more than the frame carries (the count of a hex
// frame wraps at 256); everything else stays as it was.
void OverstateLength(EncodedFrame& frame, std::size_t more);

// "02 30 31" for logs and failure messages.
std::string SpacedHex(std::span<const std::uint8_t> bytes);
// Parses "02 30 31", "023031" or "02:30:31"; false on anything else.
bool ParseHex(std::string_view text, Bytes& out);

}  // namespace mireq::sim
