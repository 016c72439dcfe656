/*
 * Builds the command frames sent to a reader and takes its replies apart, in two text encodings
 * and in raw bytes. Builders check the sizes first, then write start mark, length, body and check
 * byte, and set length only on success. Parsers expect the reply without its start mark, verify
 * the XOR check and the declared length, and only then copy data out and fill the reply, so a
 * failed parse leaves both untouched. Nothing is allocated or kept between calls; the caller owns
 * all buffers.
 */
#include "link/frame_codec.h"

#include <algorithm>
#include <initializer_list>

#include "core/hex.h"

namespace mireq::frame {
namespace {

// A body given in pieces (a fixed command header and the caller's data), walked without
// copying it into a work area first.
using Pieces = std::initializer_list<Bytes>;

std::size_t TotalSize(Pieces pieces) {
  std::size_t n = 0;
  for (Bytes piece : pieces) n += piece.size();
  return n;
}

// XOR works byte by byte, so combining the checks of the pieces gives the check of the joined
// body.
std::uint8_t XorOf(Pieces pieces) {
  std::uint8_t check = 0;
  for (Bytes piece : pieces) check ^= XorCheck(piece);
  return check;
}

// Appends the two characters of one byte.
class TextWriter {
 public:
  // The writer does no bounds check; callers compare the full encoded size with their buffer
  // first. In nibble mode each half is added to 0x30, so 0x3A becomes 0x33 0x3A, where hex mode
  // would write a letter for the second half.
  TextWriter(TextMode mode, std::uint8_t* out) : mode_(mode), out_(out) {}
  void Put(std::uint8_t b) {
    if (mode_ == TextMode::kNibble) {
      *out_++ = static_cast<std::uint8_t>(0x30 + (b >> 4));
      *out_++ = static_cast<std::uint8_t>(0x30 + (b & 0x0F));
    } else {
      *out_++ = static_cast<std::uint8_t>(kHexDigits[b >> 4]);
      *out_++ = static_cast<std::uint8_t>(kHexDigits[b & 0x0F]);
    }
  }
  void Put(Bytes bytes) {
    for (std::uint8_t b : bytes) Put(b);
  }
  std::uint8_t* position() const { return out_; }

 private:
  TextMode mode_;
  std::uint8_t* out_;
};

// The closing zero is a convenience for callers using the text as a C string. It is not counted in
// length, and a buffer that fits the frame exactly just goes without it.
void Terminate(MutableBytes out, std::size_t length) {
  if (length < out.size()) out[length] = 0;
}

// STX, text of [length hi][length lo][body][check], ETX.
Result WriteNibbleFrame(Pieces body, MutableBytes out, std::size_t& length) {
  const std::size_t n = TotalSize(body);
  // The length field has two bytes, so a longer body could not be declared.
  if (n > 0xFFFF) return MIREQ_E_INVALID_INPUT;
  // A 3-byte body takes 1 + 4 + 6 + 2 + 1 = 14 characters: STX, length, body, check, ETX.
  const std::size_t size = NibbleFrameSize(n);
  if (out.size() < size) return MIREQ_E_BUFFER_TOO_SMALL;
  out[0] = kStx;
  TextWriter writer(TextMode::kNibble, out.data() + 1);
  writer.Put(static_cast<std::uint8_t>(n >> 8));
  writer.Put(static_cast<std::uint8_t>(n & 0xFF));
  for (Bytes piece : body) writer.Put(piece);
  // The check covers the body only, not the two length bytes; ParseNibbleReply skips them in the
  // same way.
  writer.Put(XorOf(body));
  *writer.position() = kEtx;
  Terminate(out, size);
  length = size;
  return MIREQ_OK;
}

// The limit counts the fixed header bytes as well as the caller's data.
Result WriteNibbleCommand(Pieces body, MutableBytes out, std::size_t& length) {
  if (TotalSize(body) > kMaxCommandBody) return MIREQ_E_INVALID_INPUT;
  return WriteNibbleFrame(body, out, length);
}

// Value of one Hex-mode character, modulo 256 like the byte arithmetic of the reader.
std::uint8_t HexValue(std::uint8_t c) {
  // Lower case: 'a' (0x61) gives 10. The next test takes upper case, where 'A' (0x41) gives 10
  // too, and what is left counts from '0'.
  if (c > 0x60) return static_cast<std::uint8_t>(c - 0x57);
  if (c & 0x40) return static_cast<std::uint8_t>(c - 0x37);
  return static_cast<std::uint8_t>(c - 0x30);
}

Bytes AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// A zero is added after the text when there is room for it; a buffer of exactly the encoded size
// is accepted.
Result EncodeText(TextMode mode, Bytes bytes, MutableBytes text) {
  const std::size_t size = EncodedSize(bytes.size());
  if (text.size() < size) return MIREQ_E_BUFFER_TOO_SMALL;
  TextWriter writer(mode, text.data());
  writer.Put(bytes);
  Terminate(text, size);
  return MIREQ_OK;
}

Result EncodeText(TextMode mode, Bytes bytes, std::span<char> text) {
  return EncodeText(mode, bytes,
                    MutableBytes(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
}

std::uint8_t DecodeNibblePair(std::uint8_t first, std::uint8_t second) {
  // The cast drops the upper half of the first character and the mask that of the second: 0x33
  // 0x3A gives 0x30 | 0x0A = 0x3A.
  return static_cast<std::uint8_t>((first << 4) | (second & 0x0F));
}

std::uint8_t DecodeHexPair(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::uint8_t>((HexValue(first) << 4) | HexValue(second));
}

Result DecodeText(TextMode mode, Bytes text, MutableBytes bytes, std::size_t& count) {
  // An odd last character is ignored: five characters decode to two bytes.
  const std::size_t n = text.size() / 2;
  if (bytes.size() < n) return MIREQ_E_BUFFER_TOO_SMALL;
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = mode == TextMode::kNibble ? DecodeNibblePair(text[2 * i], text[2 * i + 1])
                                         : DecodeHexPair(text[2 * i], text[2 * i + 1]);
  }
  // The zero lies past the decoded bytes and is not part of count.
  if (n < bytes.size()) bytes[n] = 0;
  count = n;
  return MIREQ_OK;
}

Result DecodeText(TextMode mode, std::string_view text, MutableBytes bytes, std::size_t& count) {
  return DecodeText(mode, AsBytes(text), bytes, count);
}

std::uint8_t XorCheck(Bytes bytes) {
  std::uint8_t check = 0;
  for (std::uint8_t b : bytes) check ^= b;
  return check;
}

// Unlike the command builders below, this one takes bodies up to 0xFFFF bytes; kMaxCommandBody is
// not applied here.
Result BuildNibbleFrame(Bytes body, MutableBytes out, std::size_t& length) {
  return WriteNibbleFrame({body}, out, length);
}

Result BuildNibbleCommand(std::uint8_t command, std::uint8_t sub_command, Bytes data,
                          MutableBytes out, std::size_t& length) {
  const std::uint8_t head[] = {kCardCommandPrefix, command, sub_command};
  return WriteNibbleCommand({head, data}, out, length);
}

Result BuildNibbleCommandNoSub(std::uint8_t command, Bytes data, MutableBytes out,
                               std::size_t& length) {
  const std::uint8_t head[] = {kCardCommandPrefix, command};
  return WriteNibbleCommand({head, data}, out, length);
}

Result BuildNibbleTwoBytes(std::uint8_t first, std::uint8_t second, Bytes data, MutableBytes out,
                           std::size_t& length) {
  // The third header byte is fixed at 0 and counts towards the command limit.
  const std::uint8_t head[] = {first, second, 0x00};
  return WriteNibbleCommand({head, data}, out, length);
}

Result BuildHexFrame(std::uint8_t start, std::uint8_t command, Bytes data, MutableBytes out,
                     std::size_t& length) {
  if (start != kHexStartAmp && start != kHexStartParen) return MIREQ_E_INVALID_INPUT;
  if (data.size() > kMaxCommandBody) return MIREQ_E_INVALID_INPUT;
  const std::size_t size = HexFrameSize(data.size());
  if (out.size() < size) return MIREQ_E_BUFFER_TOO_SMALL;
  // The single length byte takes the low eight bits of the data size, and it counts the data
  // alone, without the command.
  const std::uint8_t head[] = {command, static_cast<std::uint8_t>(data.size())};
  out[0] = start;
  TextWriter writer(TextMode::kHex, out.data() + 1);
  writer.Put(head);
  writer.Put(data);
  // Here the check covers command and length as well as the data, so head has to be included.
  writer.Put(static_cast<std::uint8_t>(XorCheck(head) ^ XorCheck(data)));
  *writer.position() = kHexEnd;
  Terminate(out, size);
  length = size;
  return MIREQ_OK;
}

Result BuildRawFrame(Bytes body, MutableBytes out, std::size_t& length) {
  if (body.size() > 0xFFFF) return MIREQ_E_INVALID_INPUT;
  const std::size_t size = RawFrameSize(body.size());
  if (out.size() < size) return MIREQ_E_BUFFER_TOO_SMALL;
  out[0] = kStx;
  // High byte first: a body of 300 bytes is declared as 0x01 0x2C.
  out[1] = static_cast<std::uint8_t>(body.size() >> 8);
  out[2] = static_cast<std::uint8_t>(body.size() & 0xFF);
  std::copy(body.begin(), body.end(), out.begin() + 3);
  // The body starts at offset 3, so the check follows it directly and ETX comes last. As in the
  // nibble frame, the length is left out of the check.
  out[3 + body.size()] = XorCheck(body);
  out[4 + body.size()] = kEtx;
  Terminate(out, size);
  length = size;
  return MIREQ_OK;
}

Result BuildIdModuleFrame(Bytes body, MutableBytes out, std::size_t& length) {
  // The length field also counts the check byte, so the body must stay one below the 16-bit limit.
  if (body.size() > 0xFFFE) return MIREQ_E_INVALID_INPUT;
  const std::size_t size = IdModuleFrameSize(body.size());
  if (out.size() < size) return MIREQ_E_BUFFER_TOO_SMALL;
  // A 3-byte body is declared as 4. The check below covers these length bytes and the body, but
  // not the preamble.
  const std::size_t field = body.size() + 1;
  const std::uint8_t length_bytes[] = {static_cast<std::uint8_t>(field >> 8),
                                       static_cast<std::uint8_t>(field & 0xFF)};
  auto it = std::copy(kIdModulePreamble.begin(), kIdModulePreamble.end(), out.begin());
  it = std::copy(std::begin(length_bytes), std::end(length_bytes), it);
  it = std::copy(body.begin(), body.end(), it);
  *it = static_cast<std::uint8_t>(XorCheck(length_bytes) ^ XorCheck(body));
  Terminate(out, size);
  length = size;
  return MIREQ_OK;
}

// Rates that are not listed, 9600 among them, get code 0 rather than an error.
std::uint8_t IdModuleRateCode(std::int32_t baud) {
  switch (baud) {
    case 19200:
      return 1;
    case 38400:
      return 2;
    case 57600:
      return 3;
    case 115200:
      return 4;
    default:
      return 0;
  }
}

std::array<std::uint8_t, kIdModuleBaudFrameSize> IdModuleBaudFrame(std::int32_t baud) {
  // For 115200 the body is 60 FF 04 and the length 00 04, which makes the check 04 ^ 60 ^ FF ^ 04
  // = 9F.
  const std::uint8_t body[] = {0x60, 0xFF, IdModuleRateCode(baud)};
  std::array<std::uint8_t, kIdModuleBaudFrameSize> frame{};
  std::size_t length = 0;
  BuildIdModuleFrame(body, frame, length);  // cannot fail: the size is fixed
  return frame;
}

// Example, decoded: 00 04 00 00 12 34 26. The check 12 ^ 34 = 26 fits, the declared length 4 is
// two status bytes plus two data bytes, and 2 + 4 + 1 = 7 bytes are present, so the data is 12 34.
Result ParseNibbleReply(Bytes text, MutableBytes data, Reply& reply) {
  const std::size_t n = text.size() / 2;
  auto byte_at = [&](std::size_t i) { return DecodeNibblePair(text[2 * i], text[2 * i + 1]); };
  if (n > 2) {
    std::uint8_t check = 0;
    // Starts behind the length field and includes the check byte itself, so an intact reply comes
    // to 0. The sum runs to the end of the text, so bytes beyond the declared length take part
    // too.
    for (std::size_t i = 2; i < n; ++i) check ^= byte_at(i);
    if (check != 0) return MIREQ_E_CHECK_BYTE_WRONG;
  }
  // A reply too short to hold its own length field counts as length 0.
  const std::size_t declared = n >= 2 ? std::size_t{byte_at(0)} << 8 | byte_at(1) : 0;
  // The declared length includes the two status bytes, so less than 2 can't be a reply; this also
  // keeps declared - 2 from wrapping around.
  if (declared < 2) return MIREQ_E_CHECK_BYTE_WRONG;
  // [length 2][status 2][data][check]: the declared body and the check must be there.
  if (2 + declared + 1 > n) return MIREQ_E_CHECK_BYTE_WRONG;
  const std::size_t count = declared - 2;
  if (data.size() < count) return MIREQ_E_BUFFER_TOO_SMALL;
  for (std::size_t i = 0; i < count; ++i) data[i] = byte_at(4 + i);
  reply.status = {byte_at(2), byte_at(3)};
  reply.data_count = count;
  return MIREQ_OK;
}

// Same layout and rules as ParseNibbleReply, on bytes that need no decoding.
Result ParseRawReply(Bytes bytes, MutableBytes data, Reply& reply) {
  const std::size_t n = bytes.size();
  if (n > 2 && XorCheck(bytes.subspan(2)) != 0) return MIREQ_E_CHECK_BYTE_WRONG;
  const std::size_t declared = n >= 2 ? std::size_t{bytes[0]} << 8 | bytes[1] : 0;
  if (declared < 2) return MIREQ_E_CHECK_BYTE_WRONG;
  // Must come before the copy: it guarantees that the status and all declared data lie inside
  // bytes.
  if (2 + declared + 1 > n) return MIREQ_E_CHECK_BYTE_WRONG;
  const std::size_t count = declared - 2;
  if (data.size() < count) return MIREQ_E_BUFFER_TOO_SMALL;
  std::copy_n(bytes.begin() + 4, count, data.begin());
  reply.status = {bytes[2], bytes[3]};
  reply.data_count = count;
  return MIREQ_OK;
}

Result ParseHexReply(Bytes text, MutableBytes data, Reply& reply) {
  const std::size_t n = text.size() / 2;
  auto byte_at = [&](std::size_t i) { return DecodeHexPair(text[2 * i], text[2 * i + 1]); };
  std::uint8_t check = 0;
  // Status and length are part of this check, so the sum starts at 0, unlike in the other two
  // parsers. For 00 02 12 34 24 it comes to 0.
  for (std::size_t i = 0; i < n; ++i) check ^= byte_at(i);
  if (check != 0) return MIREQ_E_CHECK_BYTE_WRONG;
  // [status][length][data][check]; a missing length byte counts as 0.
  const std::size_t length_byte = n >= 2 ? byte_at(1) : 0;
  // Length 0 with more bytes than [status][length][check] stands for 256 data bytes.
  const std::size_t count = length_byte == 0 && n > 3 ? 256 : length_byte;
  // The shortest reply is status, length 0 and check. When length 0 stands for 256, at least 259
  // bytes must be there.
  if (n < 3 || 2 + count + 1 > n) return MIREQ_E_CHECK_BYTE_WRONG;
  if (data.size() < count) return MIREQ_E_BUFFER_TOO_SMALL;
  for (std::size_t i = 0; i < count; ++i) data[i] = byte_at(2 + i);
  // A hex reply has one status byte; the second is set to 0 so that no older value stays in reply.
  reply.status = {byte_at(0), 0};
  reply.data_count = count;
  return MIREQ_OK;
}

Result RemoveChars(std::string_view text, std::string_view remove, std::span<char> out,
                   std::size_t& length) {
  // Clearing the whole buffer first puts the closing zero in place wherever the kept characters
  // end.
  std::fill(out.begin(), out.end(), '\0');
  std::size_t kept = 0;
  for (char c : text) {
    if (remove.find(c) != std::string_view::npos) continue;
    // One place is reserved for the closing zero: a buffer of 4 holds at most 3 kept characters.
    // On overflow the partial text is wiped and length is not set.
    if (kept + 1 >= out.size()) {
      std::fill(out.begin(), out.end(), '\0');
      return MIREQ_E_BUFFER_TOO_SMALL;
    }
    out[kept++] = c;
  }
  length = kept;
  return MIREQ_OK;
}

}  // namespace mireq::frame
