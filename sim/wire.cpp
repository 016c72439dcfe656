/*
 * Converts between bytes and their text forms and builds frames in four layouts, each with a
 * length and an XOR check. The encoders note in EncodedFrame where the length and check lie and
 * how they are written. CorruptCheck and OverstateLength rely on those notes to damage a finished
 * frame in one place without parsing it, so they must see the wire bytes as the encoder left them.
 */
#include "sim/wire.h"

#include "core/hex.h"

#include <algorithm>

namespace mireq::sim {

const char* FamilyName(Family family) {
  switch (family) {
    case Family::kNibble:
      return "nibble";
    case Family::kRaw:
      return "raw";
    case Family::kHex:
      return "hex";
    case Family::kIdModule:
      return "id-module";
    case Family::kExtensionSwitch:
      return "ext-switch";
    case Family::kEscape:
      return "escape";
    case Family::kNoise:
      return "noise";
  }
  return "?";
}

std::uint8_t XorCheck(std::span<const std::uint8_t> bytes) {
  std::uint8_t check = 0;
  for (std::uint8_t b : bytes) check ^= b;
  return check;
}

namespace {

// Does not validate: any other character still gives its low four bits. ':' (3A) gives 10 that
// way, but 'A' (41) would give 1, so letters are handled first.
std::uint8_t TextValue(std::uint8_t c) {
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c & 0x0F;  // '0'..'9' and the nibble characters ':'..'?'
}

void AppendNibbleText(Bytes& out, std::uint8_t b) {
  out.push_back(0x30 + (b >> 4));
  out.push_back(0x30 + (b & 0x0F));
}

void AppendHexText(Bytes& out, std::uint8_t b) {
  out.push_back(kHexDigits[b >> 4]);
  out.push_back(kHexDigits[b & 0x0F]);
}

}  // namespace

std::string NibbleText(std::span<const std::uint8_t> bytes) {
  Bytes out;
  for (std::uint8_t b : bytes) AppendNibbleText(out, b);
  return std::string(out.begin(), out.end());
}

std::string HexText(std::span<const std::uint8_t> bytes) {
  Bytes out;
  for (std::uint8_t b : bytes) AppendHexText(out, b);
  return std::string(out.begin(), out.end());
}

bool IsHexDigit(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

std::uint8_t DecodePair(std::uint8_t first, std::uint8_t second) {
  return static_cast<std::uint8_t>(TextValue(first) << 4 | TextValue(second));
}

// An odd last character is dropped: "123" gives the single byte 12.
Bytes DecodeText(std::span<const std::uint8_t> text) {
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(TextValue(text[i]) << 4 | TextValue(text[i + 1])));
  }
  return out;
}

// The length counts body bytes, not characters, and the check covers the body alone. The body A5
// becomes STX, 30 30 30 31, 3A 35, the check 3A 35, and ETX.
EncodedFrame EncodeNibbleFrame(std::span<const std::uint8_t> body) {
  EncodedFrame frame;
  Bytes& w = frame.wire;
  w.reserve(2 * body.size() + 8);
  w.push_back(kStx);
  frame.length_offset = w.size();
  frame.length_form = EncodedFrame::LengthForm::kNibbleText;
  AppendNibbleText(w, static_cast<std::uint8_t>(body.size() >> 8));
  AppendNibbleText(w, static_cast<std::uint8_t>(body.size()));
  for (std::uint8_t b : body) AppendNibbleText(w, b);
  frame.check_offset = w.size();
  frame.check_width = 2;
  AppendNibbleText(w, XorCheck(body));
  w.push_back(kEtx);
  return frame;
}

// Length and check cover the body only: 10 20 becomes STX, 00 02, 10 20, the check 30, and ETX.
EncodedFrame EncodeRawFrame(std::span<const std::uint8_t> body) {
  EncodedFrame frame;
  Bytes& w = frame.wire;
  w.reserve(body.size() + 5);
  w.push_back(kStx);
  frame.length_offset = w.size();
  frame.length_form = EncodedFrame::LengthForm::kBytes;
  w.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  w.push_back(static_cast<std::uint8_t>(body.size()));
  w.insert(w.end(), body.begin(), body.end());
  frame.check_offset = w.size();
  frame.check_width = 1;
  w.push_back(XorCheck(body));
  w.push_back(kEtx);
  return frame;
}

// The first payload byte goes ahead of the length, which counts the rest in one byte, so a payload
// may have at most 256 bytes. The check covers the length too: 00 12 34 becomes 00 02 12 34 with
// check 24, all as hex text. An empty payload leaves just a check of 00.
EncodedFrame EncodeHexFrame(std::uint8_t start, std::span<const std::uint8_t> payload) {
  Bytes work;
  if (!payload.empty()) {
    work.push_back(payload[0]);
    work.push_back(static_cast<std::uint8_t>(payload.size() - 1));
    work.insert(work.end(), payload.begin() + 1, payload.end());
  }
  work.push_back(XorCheck(work));
  EncodedFrame frame;
  Bytes& w = frame.wire;
  w.reserve(2 * work.size() + 2);
  w.push_back(start);
  if (work.size() > 2) {
    frame.length_offset = 3;  // after the start character and the status
    frame.length_form = EncodedFrame::LengthForm::kHexText;
  }
  for (std::size_t i = 0; i + 1 < work.size(); ++i) AppendHexText(w, work[i]);
  frame.check_offset = w.size();
  frame.check_width = 2;
  AppendHexText(w, work.back());
  w.push_back('M');
  return frame;
}

EncodedFrame EncodeIdModuleFrame(std::span<const std::uint8_t> body) {
  EncodedFrame frame;
  Bytes& w = frame.wire;
  w.reserve(body.size() + 8);
  w = {0xAA, 0xAA, 0xAA, 0x96, 0x69};
  // The length counts the check byte, and the check covers the length but not the five bytes in
  // front: body 01 gives 00 02 01 and check 03.
  const std::size_t length = body.size() + 1;
  frame.length_offset = w.size();
  frame.length_form = EncodedFrame::LengthForm::kBytes;
  w.push_back(static_cast<std::uint8_t>(length >> 8));
  w.push_back(static_cast<std::uint8_t>(length));
  w.insert(w.end(), body.begin(), body.end());
  frame.check_offset = w.size();
  frame.check_width = 1;
  w.push_back(XorCheck(std::span(w).subspan(5)));
  return frame;
}

void CorruptCheck(EncodedFrame& frame) {
  if (frame.check_width == 0 || frame.check_offset + frame.check_width > frame.wire.size()) return;
  std::uint8_t* check = frame.wire.data() + frame.check_offset;
  if (frame.check_width == 1) {
    check[0] ^= 0x01;
    return;
  }
  // Text check: change the low digit to another digit of the same alphabet, so the frame stays
  // well formed and only the check is wrong.
  check[1] = (check[1] == '0') ? '1' : '0';
}

// No bytes are added and the check is not worked out again. In the nibble and raw forms it still
// fits the body; in the hex and ID-module forms it covers the length, so it can stop matching too.
void OverstateLength(EncodedFrame& frame, std::size_t more) {
  Bytes& w = frame.wire;
  const std::size_t at = frame.length_offset;
  switch (frame.length_form) {
    case EncodedFrame::LengthForm::kNone:
      return;
    case EncodedFrame::LengthForm::kBytes: {
      if (at + 2 > w.size()) return;
      const std::size_t value = std::min<std::size_t>(0xFFFF, (w[at] << 8 | w[at + 1]) + more);
      w[at] = static_cast<std::uint8_t>(value >> 8);
      w[at + 1] = static_cast<std::uint8_t>(value);
      return;
    }
    case EncodedFrame::LengthForm::kNibbleText: {
      if (at + 4 > w.size()) return;
      std::size_t value = 0;
      for (std::size_t i = 0; i < 4; ++i) value = value << 4 | (w[at + i] & 0x0F);
      // 30 30 31 3A reads as 001A, or 26; 6 more gives 32, written back as 30 30 32 30. The cap
      // keeps the result within four characters.
      value = std::min<std::size_t>(0xFFFF, value + more);
      Bytes text;
      AppendNibbleText(text, static_cast<std::uint8_t>(value >> 8));
      AppendNibbleText(text, static_cast<std::uint8_t>(value));
      std::copy(text.begin(), text.end(), w.begin() + static_cast<std::ptrdiff_t>(at));
      return;
    }
    case EncodedFrame::LengthForm::kHexText: {
      if (at + 2 > w.size()) return;
      const Bytes old = DecodeText(std::span(w).subspan(at, 2));
      Bytes text;
      AppendHexText(text, static_cast<std::uint8_t>(old.at(0) + more));
      std::copy(text.begin(), text.end(), w.begin() + static_cast<std::ptrdiff_t>(at));
      return;
    }
  }
}

std::string SpacedHex(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0x0F]);
  }
  return out;
}

// Separators may not split a pair: "0A:1B" is read, "0 A" is refused, and so is a single digit
// left at the end. Empty text succeeds with no bytes; after a failure out may hold the bytes read
// so far.
bool ParseHex(std::string_view text, Bytes& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == ',') {
      if (high >= 0) return false;
      continue;
    }
    if (!IsHexDigit(static_cast<std::uint8_t>(c))) return false;
    const int value = TextValue(static_cast<std::uint8_t>(c));
    if (high < 0) {
      high = value;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | value));
      high = -1;
    }
  }
  return high < 0;
}

}  // namespace mireq::sim
