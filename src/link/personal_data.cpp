#include "link/personal_data.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/hex.h"
#include "link/frame_codec.h"

namespace mireq::trace {
namespace {

constexpr std::uint8_t kCommandPrefix = 0x32;
constexpr std::uint8_t kCardApdu = 0x26;
constexpr std::uint8_t kHexCardApdu = 0x33;
constexpr std::uint8_t kIdCardRead = 0x50;
constexpr std::array<std::uint8_t, 2> kIdCardFingerprintRead = {0xD0, 0x07};
constexpr std::uint8_t kStripe = 0x60;
constexpr std::uint8_t kStripeRead = 0x05;
constexpr std::uint8_t kStripeWrite = 0x06;
constexpr std::uint8_t kStripeCycle = 0x08;
constexpr std::uint8_t kStripeCycleFetch = 0x03;
constexpr std::uint8_t kEscStripeStart = 'j';
constexpr std::uint8_t kEscStripeWrite = 't';

// APDU instructions.
constexpr std::uint8_t kVerify = 0x20;
constexpr std::uint8_t kChangePin = 0x24;
constexpr std::uint8_t kGetProcessingOptions = 0xA8;
constexpr std::uint8_t kReadBinary = 0xB0;
constexpr std::uint8_t kReadRecord = 0xB2;
constexpr std::uint8_t kUpdateRecord = 0xDC;
constexpr std::uint8_t kUpdateBinary = 0xD6;
// READ BINARY of the ETC issuer file (short file 15) and where the card number lies in it.
constexpr std::uint8_t kEtcIssuerFile = 0x95;
constexpr std::size_t kEtcNumberOffset = 10;
constexpr std::size_t kEtcNumberBytes = 10;
constexpr std::size_t kApduHeader = 4;

// M1 commands.
constexpr std::uint8_t kM1Authenticate = 0x42;
constexpr std::uint8_t kM1ReadBlock = 0x43;
constexpr std::uint8_t kM1WriteBlock = 0x44;
constexpr std::uint8_t kM1ReadValue = 0x45;
constexpr std::uint8_t kM1InitValue = 0x46;
constexpr std::uint8_t kM1Increase = 0x47;
constexpr std::uint8_t kM1Decrease = 0x48;

// Card number tags: the application PAN and the track 2 equivalent data.
constexpr std::uint8_t kPanTag = 0x5A;
constexpr std::uint8_t kTrack2EquivalentTag = 0x57;

std::string TrackCardNumber(Bytes tracks);

// A command body as the reader reads it.
struct BodyClass {
  bool personal = false;
  std::size_t header = 0;  // body bytes shown when personal
  ReplyContent reply = ReplyContent::kPlain;
  bool tracks = false;  // the command carries stripe tracks
};

BodyClass ClassifyApdu(Bytes apdu, std::size_t before) {
  if (apdu.size() < kApduHeader) return {};
  const std::size_t header = before + kApduHeader;
  switch (apdu[1]) {
    case kReadRecord:
    case kGetProcessingOptions:
      return {false, header, ReplyContent::kCardRecords};
    case kReadBinary:
      return {false, header,
              apdu[2] == kEtcIssuerFile ? ReplyContent::kEtcNumber : ReplyContent::kPersonal};
    case kVerify:
    case kChangePin:
    case kUpdateRecord:
    case kUpdateBinary:
      return {true, header, ReplyContent::kPlain};
    default:
      return {};
  }
}

BodyClass ClassifyNibbleBody(Bytes body) {
  if (body.size() >= 2 &&
      std::equal(kIdCardFingerprintRead.begin(), kIdCardFingerprintRead.end(), body.begin())) {
    return {false, 2, ReplyContent::kPersonal};
  }
  if (body.size() < 2 || body[0] != kCommandPrefix) return {};
  switch (body[1]) {
    case kIdCardRead:
      return {false, 2, ReplyContent::kPersonal};
    case kCardApdu:
      return body.size() > 3 ? ClassifyApdu(body.subspan(3), 3) : BodyClass{};
    case kStripe:
      if (body.size() < 3) return {};
      if (body[2] == kStripeRead) return {false, 3, ReplyContent::kStripeTracks};
      if (body[2] == kStripeWrite) return {true, 3, ReplyContent::kPlain, true};
      if (body[2] == kStripeCycle && body.size() >= 4 && body[3] == kStripeCycleFetch) {
        return {false, 4, ReplyContent::kStripeTracks};
      }
      return {};
    case kM1Authenticate:
      // The sector key is a secret: the key type and block stay, the six key bytes go.
      return {true, 4, ReplyContent::kPlain};
    case kM1ReadBlock:
    case kM1ReadValue:
      return {false, 3, ReplyContent::kPersonal};
    case kM1WriteBlock:
    case kM1InitValue:
    case kM1Increase:
    case kM1Decrease:
      return {true, 3, ReplyContent::kPlain};
    default:
      return {};
  }
}

bool IsNibbleText(Bytes text) {
  return std::all_of(text.begin(), text.end(),
                     [](std::uint8_t c) { return c >= 0x30 && c <= 0x3F; });
}

std::vector<std::uint8_t> DecodeText(frame::TextMode mode, Bytes text) {
  std::vector<std::uint8_t> bytes(text.size() / 2);
  std::size_t count = 0;
  frame::DecodeText(mode, text, bytes, count);
  bytes.resize(count);
  return bytes;
}

// Wire bytes taken by the first n body bytes of a text frame whose body starts at wire offset
// start.
std::size_t TextWireBytes(std::size_t start, std::size_t n) {
  return start + 2 * n;
}

SentFrame Plain() {
  return {};
}

SentFrame ClassifyEscape(Bytes frame) {
  SentFrame sent;
  if (frame.size() < 2) return sent;
  if (frame[1] == kEscStripeWrite) {
    sent.redaction = {true, 2, MaskCardNumber(TrackCardNumber(frame))};
  } else if (frame[1] == kEscStripeStart) {
    sent.reply.content = ReplyContent::kStripeTracks;
  }
  return sent;
}

// STX, length hi, length lo, body, check, ETX.
bool IsRawFrame(Bytes frame) {
  if (frame.size() < 5 || frame.front() != frame::kStx || frame.back() != frame::kEtx) return false;
  const std::size_t length = std::size_t{frame[1]} << 8 | frame[2];
  return length + 5 == frame.size();
}

SentFrame FromBody(const BodyClass& c, Bytes body, std::size_t shown, ReplyFraming framing) {
  SentFrame sent;
  sent.redaction.personal = c.personal;
  sent.redaction.shown = c.personal ? shown : 0;
  if (c.tracks) sent.redaction.card_number = MaskCardNumber(TrackCardNumber(body));
  sent.reply = {framing, c.reply};
  return sent;
}

// Reads a BER-TLV length at pos; nothing when it runs past the end.
std::optional<std::size_t> ReadLength(Bytes data, std::size_t& pos) {
  if (pos >= data.size()) return std::nullopt;
  const std::uint8_t first = data[pos++];
  if (first < 0x80) return first;
  const std::size_t count = first & 0x7F;
  if (count == 0 || count > 2 || data.size() - pos < count) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < count; ++i) length = length << 8 | data[pos++];
  return length;
}

// The digits of a BCD number up to its first filler nibble or separator (above 9).
std::string BcdDigits(Bytes value) {
  std::string digits;
  for (std::uint8_t b : value) {
    for (std::uint8_t nibble :
         {static_cast<std::uint8_t>(b >> 4), static_cast<std::uint8_t>(b & 0x0F)}) {
      if (nibble > 9) return digits;
      digits += static_cast<char>('0' + nibble);
    }
  }
  return digits;
}

// The card number of a reply's TLV objects: 5A, else the number in front of 57's separator.
// Constructed objects are looked into; depth keeps a crafted reply from nesting without end.
std::string FindCardNumber(Bytes data, int depth = 0) {
  std::string from_track2;
  std::size_t pos = 0;
  while (pos < data.size() && depth < 4) {
    const std::uint8_t first = data[pos++];
    if (first == 0x00 || first == 0xFF) continue;  // padding between objects
    std::uint16_t tag = first;
    if ((first & 0x1F) == 0x1F) {
      if (pos >= data.size()) break;
      tag = static_cast<std::uint16_t>(first << 8 | data[pos++]);
    }
    const std::optional<std::size_t> length = ReadLength(data, pos);
    if (!length || data.size() - pos < *length) break;
    const Bytes value = data.subspan(pos, *length);
    pos += *length;
    if (tag == kPanTag) return BcdDigits(value);
    if (tag == kTrack2EquivalentTag && from_track2.empty()) from_track2 = BcdDigits(value);
    if ((first & 0x20) != 0) {
      const std::string inner = FindCardNumber(value, depth + 1);
      if (!inner.empty()) return inner;
    }
  }
  return from_track2;
}

// The primary account number of stripe tracks: the first run of 12 to 19 digits that ends at a
// track 2 separator ('=') or a track 1 one ('^').
std::string TrackCardNumber(Bytes tracks) {
  constexpr std::size_t kShortest = 12;
  constexpr std::size_t kLongest = 19;
  std::size_t run = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const std::uint8_t c = tracks[i];
    if (c >= '0' && c <= '9') {
      ++run;
      continue;
    }
    if ((c == '=' || c == '^') && run >= kShortest && run <= kLongest) {
      return std::string(tracks.begin() + static_cast<std::ptrdiff_t>(i - run),
                         tracks.begin() + static_cast<std::ptrdiff_t>(i));
    }
    run = 0;
  }
  return {};
}

SentFrame ClassifyFrame(Bytes frame) {
  if (frame.empty()) return Plain();
  const std::uint8_t start = frame.front();
  if (start == frame::kEsc) return ClassifyEscape(frame);
  if (IsRawFrame(frame)) {
    constexpr std::size_t kBodyStart = 3;
    const Bytes body = frame.subspan(kBodyStart, frame.size() - 5);
    const BodyClass c = ClassifyNibbleBody(body);
    return FromBody(c, body, kBodyStart + c.header, ReplyFraming::kRaw);
  }
  if (start == frame::kStx && frame.size() >= 2) {
    // STX, nibble text of [length 2][body][check], ETX.
    constexpr std::size_t kBodyStart = 5;
    const Bytes text = frame.subspan(1, frame.size() - (frame.back() == frame::kEtx ? 2 : 1));
    if (!IsNibbleText(text) || text.size() < 4) return Plain();
    const std::vector<std::uint8_t> bytes = DecodeText(frame::TextMode::kNibble, text);
    const Bytes body =
        Bytes(bytes).subspan(2, bytes.size() - std::min<std::size_t>(bytes.size(), 3));
    const BodyClass c = ClassifyNibbleBody(body);
    return FromBody(c, body, TextWireBytes(kBodyStart, c.header), ReplyFraming::kNibble);
  }
  if (start == frame::kHexStartAmp || start == frame::kHexStartParen) {
    // start, Hex text of [command][count][data][check], 'M'.
    const std::size_t end = frame.back() == frame::kHexEnd ? frame.size() - 1 : frame.size();
    const std::vector<std::uint8_t> bytes =
        DecodeText(frame::TextMode::kHex, frame.subspan(1, end - 1));
    BodyClass c;
    if (bytes.size() >= 3 && bytes[0] == kHexCardApdu) {
      c = ClassifyApdu(Bytes(bytes).subspan(2, bytes.size() - 3), 0);
    }
    // The command and count take four characters before the APDU.
    return FromBody(c, {}, TextWireBytes(5, c.header), ReplyFraming::kHex);
  }
  return Plain();
}

}  // namespace

SentFrame ClassifySent(Bytes frame) {
  SentFrame sent = ClassifyFrame(frame);
  // A frame cut short (an odd text length, a missing ETX) may end inside the header its command
  // names: what is shown never reaches past the frame.
  sent.redaction.shown = std::min(sent.redaction.shown, frame.size());
  return sent;
}

SentFrame ClassifySentApdu(Bytes apdu) {
  // LOAD KEY of a standard reader's storage-card commands: the sector key is a secret; its
  // header and length stay, the six key bytes go.
  constexpr std::uint8_t kReaderClass = 0xFF;
  constexpr std::uint8_t kLoadKey = 0x82;
  constexpr std::size_t kLoadKeyHeader = kApduHeader + 1;
  if (apdu.size() > kLoadKeyHeader && apdu[0] == kReaderClass && apdu[1] == kLoadKey) {
    return FromBody({true, kLoadKeyHeader, ReplyContent::kPlain}, apdu, kLoadKeyHeader,
                    ReplyFraming::kOpaque);
  }
  const BodyClass c = ClassifyApdu(apdu, 0);
  return FromBody(c, apdu, c.header, ReplyFraming::kOpaque);
}

Redaction ClassifyReceived(Bytes reply, ExpectedReply expected) {
  if (expected.content == ReplyContent::kPlain) return {};
  Redaction r;
  r.personal = true;
  Bytes data;
  std::vector<std::uint8_t> decoded;
  switch (expected.framing) {
    case ReplyFraming::kNibble:
    case ReplyFraming::kHex: {
      // Length and status, or status and count: four bytes in eight or four characters.
      const bool nibble = expected.framing == ReplyFraming::kNibble;
      const std::size_t head = nibble ? 8 : 4;
      if (reply.size() <= head) break;
      r.shown = head;
      decoded = DecodeText(
          nibble ? frame::TextMode::kNibble : frame::TextMode::kHex,
          reply.subspan(head, reply.size() - head - std::min<std::size_t>(2, reply.size() - head)));
      data = decoded;
      break;
    }
    case ReplyFraming::kRaw:
      if (reply.size() <= 4) break;
      r.shown = 4;
      data = reply.subspan(4, reply.size() - 5);
      break;
    case ReplyFraming::kOpaque:
      data = reply;
      break;
  }
  if (expected.content == ReplyContent::kStripeTracks) {
    r.card_number = MaskCardNumber(TrackCardNumber(data));
  } else if (expected.content == ReplyContent::kCardRecords) {
    r.card_number = MaskCardNumber(FindCardNumber(data));
  } else if (expected.content == ReplyContent::kEtcNumber &&
             data.size() >= kEtcNumberOffset + kEtcNumberBytes) {
    std::string digits;
    for (std::uint8_t b : data.subspan(kEtcNumberOffset, kEtcNumberBytes)) {
      digits += kHexDigits[b >> 4];
      digits += kHexDigits[b & 0x0F];
    }
    r.card_number = MaskCardNumber(digits);
  }
  return r;
}

bool LibraryOutputIsPersonal(std::string_view entry) {
  return entry == "SDT_ReadBaseMsg" || entry == "SDT_ReadBaseFPMsg";
}

std::string MaskCardNumber(std::string_view digits) {
  constexpr std::size_t kFirst = 6;
  constexpr std::size_t kLast = 4;
  std::string masked(digits.size(), '*');
  if (digits.size() > kFirst + kLast) {
    std::copy_n(digits.begin(), kFirst, masked.begin());
    std::copy_n(digits.end() - kLast, kLast, masked.end() - kLast);
  }
  return masked;
}

}  // namespace mireq::trace
