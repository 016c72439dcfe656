#include "link/personal_data.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/hex.h"
#include "link/frame_codec.h"

namespace mireq::trace {
namespace {

using frame::kCardCommandPrefix;
using frame::kHexCardApdu;
constexpr std::uint8_t kCardApdu = frame::kCardApduCommand;
constexpr std::uint8_t kIdCardRead = 0x50;
constexpr std::array<std::uint8_t, 2> kIdCardFingerprintRead = {0xD0, 0x07};
constexpr std::uint8_t kStripe = 0x60;
constexpr std::uint8_t kStripeRead = 0x05;
constexpr std::uint8_t kStripeWrite = 0x06;
constexpr std::uint8_t kStripeCycle = 0x08;
constexpr std::uint8_t kStripeCycleFetch = 0x03;
constexpr std::uint8_t kStripeCancel = 0x07;
constexpr std::uint8_t kStripeCycleStart = 0x01;
constexpr std::uint8_t kStripeCycleStatus = 0x02;
constexpr std::uint8_t kStripeCycleStop = 0x04;
constexpr std::uint8_t kEscStripeStart = 'j';
constexpr std::uint8_t kEscStripeWrite = 't';
constexpr std::uint8_t kEscExtensionPort = '%';

// APDU instructions.
constexpr std::uint8_t kSelect = 0xA4;
constexpr std::uint8_t kGetData = 0xCA;
constexpr std::uint8_t kGenerateAc = 0xAE;
constexpr std::uint8_t kExternalAuthenticate = 0x82;  // LOAD KEY with the reader's class
constexpr std::uint8_t kGetChallenge = 0x84;
constexpr std::uint8_t kGeneralAuthenticate = 0x86;
constexpr std::uint8_t kGetResponse = 0xC0;
constexpr std::uint8_t kCardBlock = 0x16;
constexpr std::uint8_t kApplicationUnblock = 0x18;
constexpr std::uint8_t kApplicationBlock = 0x1E;
constexpr std::uint8_t kReaderClass = 0xFF;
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

// Reader commands (after the 32 prefix).
constexpr std::uint8_t kIcStatus = 0x21;
constexpr std::uint8_t kIcContactOn = 0x22;
constexpr std::uint8_t kIcContactOff = 0x23;
constexpr std::uint8_t kIcFieldOn = 0x24;
constexpr std::uint8_t kIcFieldOff = 0x25;
constexpr std::uint8_t kIdSamIdentity = 0x51;
constexpr std::uint8_t kIdSerialNumber = 0x52;
constexpr std::uint8_t kDeviceQuery = 0x56;
// Device commands of their own prefixes: set rate 30 01, firmware version 31 11, beep 31 13.
constexpr std::array<std::uint8_t, 2> kSetRate = {0x30, 0x01};
constexpr std::array<std::uint8_t, 2> kFirmwareVersion = {0x31, 0x11};
constexpr std::array<std::uint8_t, 2> kBeep = {0x31, 0x13};
// Hex frame commands: power on, power off, status, IC module version, APDU (kHexCardApdu).
using frame::kHexModuleVersion;
using frame::kHexPowerOff;
using frame::kHexPowerOn;
using frame::kHexStatus;
// The ID module's baud-rate command.
constexpr std::array<std::uint8_t, 2> kIdModuleBaud = {0x60, 0xFF};

// M1 commands.
constexpr std::uint8_t kM1Request = 0x41;
constexpr std::uint8_t kM1Authenticate = 0x42;
constexpr std::uint8_t kM1ReadBlock = 0x43;
constexpr std::uint8_t kM1WriteBlock = 0x44;
constexpr std::uint8_t kM1ReadValue = 0x45;
constexpr std::uint8_t kM1InitValue = 0x46;
constexpr std::uint8_t kM1Increase = 0x47;
constexpr std::uint8_t kM1Decrease = 0x48;
constexpr std::uint8_t kM1Restore = 0x4B;
constexpr std::uint8_t kM1Transfer = 0x4C;

// Escape sequences shown whole, answers included: stripe reset and track selections, the
// version queries of the modules (CK, MM, card, ZW).
constexpr std::string_view kPlainEscapes[] = {
    "\x1b"
    "0",
    "\x1b]",
    "\x1bT]",
    "\x1b"
    "B]",
    "\x1bV",
    "\x1b"
    "d\r\n",
    "\x1b"
    "BV",
    "\x1bTV",
};

// What the default level shows of a command it does not know: the bytes that name it.
constexpr std::size_t kUnknownBodyHeader = 2;

// Card number tags: the application PAN and the track 2 equivalent data.
constexpr std::uint8_t kPanTag = 0x5A;
constexpr std::uint8_t kTrack2EquivalentTag = 0x57;

std::string TrackCardNumber(Bytes tracks);

// A command body as the reader reads it.
struct BodyClass {
  bool personal = false;
  std::size_t header = 0;  // body bytes shown when personal
  ReplyContent reply = ReplyContent::kPlain;
  bool tracks = false;          // the command carries stripe tracks
  bool previous_reply = false;  // GET RESPONSE: its reply is the rest of the one before
};

// Declared to carry nothing personal, nor its reply: shown whole.
constexpr BodyClass kPlainCommand{};

// Not declared: it may carry anything, and so may its reply. The bytes that name it are shown
// at the default level, and the lengths.
constexpr BodyClass Undeclared(std::size_t header) {
  return {true, header, ReplyContent::kPersonal};
}

BodyClass ClassifyApdu(Bytes apdu, std::size_t before) {
  if (apdu.size() < kApduHeader) return Undeclared(before + apdu.size());
  const std::size_t header = before + kApduHeader;
  if (apdu[0] == kReaderClass && apdu[1] == kExternalAuthenticate) {
    // LOAD KEY of a standard reader's storage-card commands: the sector key is a secret; its
    // header and length stay, the six key bytes go.
    return {true, header + 1, ReplyContent::kPlain};
  }
  switch (apdu[1]) {
    case kSelect:
    case kGetData:
    case kGenerateAc:
    case kExternalAuthenticate:
    case kGetChallenge:
    case kGeneralAuthenticate:
    case kCardBlock:
    case kApplicationBlock:
    case kApplicationUnblock:
      return kPlainCommand;
    case kGetResponse:
      return {false, 0, ReplyContent::kPlain, false, true};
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
      return Undeclared(header);
  }
}

bool StartsWith(Bytes bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

BodyClass ClassifyStripeBody(Bytes body) {
  constexpr std::size_t kSubHeader = 3;
  if (body.size() < kSubHeader) return Undeclared(body.size());
  switch (body[2]) {
    case kStripeRead:
      return {false, kSubHeader, ReplyContent::kStripeTracks};
    case kStripeWrite:
      return {true, kSubHeader, ReplyContent::kPlain, true};
    case kStripeCancel:
      return kPlainCommand;
    case kStripeCycle:
      if (body.size() < kSubHeader + 1) return Undeclared(body.size());
      switch (body[3]) {
        case kStripeCycleFetch:
          return {false, kSubHeader + 1, ReplyContent::kStripeTracks};
        case kStripeCycleStart:
        case kStripeCycleStatus:
        case kStripeCycleStop:
          return kPlainCommand;
        default:
          return Undeclared(kSubHeader + 1);
      }
    default:
      return Undeclared(kSubHeader);
  }
}

BodyClass ClassifyNibbleBody(Bytes body) {
  if (StartsWith(body, kIdCardFingerprintRead)) return {false, 2, ReplyContent::kPersonal};
  if (StartsWith(body, kSetRate) || StartsWith(body, kFirmwareVersion) || StartsWith(body, kBeep)) {
    return kPlainCommand;
  }
  if (body.size() < 2 || body[0] != kCardCommandPrefix) {
    return Undeclared(std::min(body.size(), kUnknownBodyHeader));
  }
  switch (body[1]) {
    case kIcStatus:
    case kIcContactOn:
    case kIcContactOff:
    case kIcFieldOn:
    case kIcFieldOff:
    case kIdSamIdentity:
    case kIdSerialNumber:
    case kDeviceQuery:
    case kM1Request:
    case kM1Restore:
    case kM1Transfer:
      return kPlainCommand;
    case kIdCardRead:
      return {false, 2, ReplyContent::kPersonal};
    case kCardApdu:
      // 32 26 slot, then the APDU.
      return body.size() > 3 ? ClassifyApdu(body.subspan(3), 3) : Undeclared(body.size());
    case kStripe:
      return ClassifyStripeBody(body);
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
      return Undeclared(kUnknownBodyHeader);
  }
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

// A frame of no form the classification knows: its first bytes and its length, and of its
// reply the length only.
SentFrame UndeclaredFrame(std::size_t shown) {
  SentFrame sent;
  sent.redaction = {true, shown, {}};
  sent.reply = {ReplyFraming::kOpaque, ReplyContent::kPersonal};
  return sent;
}

SentFrame ClassifyEscape(Bytes frame) {
  constexpr std::size_t kEscapeHeader = 2;
  if (frame.size() < kEscapeHeader) return UndeclaredFrame(frame.size());
  if (frame[1] == kEscStripeWrite) {
    SentFrame sent;
    sent.redaction = {true, kEscapeHeader, MaskCardNumber(TrackCardNumber(frame))};
    return sent;
  }
  if (frame[1] == kEscStripeStart) {
    SentFrame sent = frame.size() == kEscapeHeader ? Plain() : UndeclaredFrame(kEscapeHeader);
    sent.reply = {ReplyFraming::kOpaque, ReplyContent::kStripeTracks};
    return sent;
  }
  // ESC % c: the extension-port switch.
  if (frame.size() == 3 && frame[1] == kEscExtensionPort) return Plain();
  const std::string_view text(reinterpret_cast<const char*>(frame.data()), frame.size());
  for (std::string_view plain : kPlainEscapes) {
    if (text == plain) return Plain();
  }
  return UndeclaredFrame(kEscapeHeader);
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
  sent.previous_reply = c.previous_reply;
  return sent;
}

// The text of an STX frame: nibble characters (30 to 3F), or, in the serial beep, Hex digits;
// both give the same value for 0 to 9. Nothing when another character is in it.
std::optional<std::vector<std::uint8_t>> DecodeStxText(Bytes text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    std::uint8_t byte = 0;
    for (const std::uint8_t c : {text[i], text[i + 1]}) {
      std::uint8_t nibble = 0;
      if (c >= 0x30 && c <= 0x3F) {
        nibble = static_cast<std::uint8_t>(c - 0x30);
      } else if (c >= 'A' && c <= 'F') {
        nibble = static_cast<std::uint8_t>(c - 'A' + 10);
      } else {
        return std::nullopt;
      }
      byte = static_cast<std::uint8_t>(byte << 4 | nibble);
    }
    bytes.push_back(byte);
  }
  return bytes;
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

BodyClass ClassifyHexCommand(Bytes bytes) {
  if (bytes.empty()) return Undeclared(0);
  switch (bytes[0]) {
    case kHexPowerOn:
    case kHexPowerOff:
    case kHexStatus:
    case kHexModuleVersion:
      return kPlainCommand;
    case kHexCardApdu:
      // The command and count come before the APDU.
      return bytes.size() >= 3 ? ClassifyApdu(bytes.subspan(2, bytes.size() - 3), 0)
                               : Undeclared(0);
    default:
      return Undeclared(0);
  }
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
  if (start == frame::kStx) {
    // STX, nibble text of [length 2][body][check], ETX.
    constexpr std::size_t kBodyStart = 5;
    const Bytes text = frame.subspan(1, frame.size() - (frame.back() == frame::kEtx ? 2 : 1));
    const std::optional<std::vector<std::uint8_t>> bytes = DecodeStxText(text);
    if (!bytes || bytes->size() < 2) return UndeclaredFrame(kBodyStart);
    const Bytes body =
        Bytes(*bytes).subspan(2, bytes->size() - std::min<std::size_t>(bytes->size(), 3));
    const BodyClass c = ClassifyNibbleBody(body);
    return FromBody(c, body, TextWireBytes(kBodyStart, c.header), ReplyFraming::kNibble);
  }
  if (start == frame::kHexStartAmp || start == frame::kHexStartParen) {
    // start, Hex text of [command][count][data][check], 'M'.
    const std::size_t end = frame.back() == frame::kHexEnd ? frame.size() - 1 : frame.size();
    const std::vector<std::uint8_t> bytes =
        DecodeText(frame::TextMode::kHex, frame.subspan(1, end - 1));
    const BodyClass c = ClassifyHexCommand(bytes);
    // The start, command and count take five characters.
    return FromBody(c, {}, TextWireBytes(5, c.header), ReplyFraming::kHex);
  }
  if (StartsWith(frame, frame::kIdModulePreamble)) {
    // Preamble, length hi, length lo, body, check.
    constexpr std::size_t kBodyStart = frame::kIdModulePreamble.size() + 2;
    if (StartsWith(frame.subspan(std::min(frame.size(), kBodyStart)), kIdModuleBaud)) {
      return Plain();
    }
    return UndeclaredFrame(kBodyStart + kUnknownBodyHeader);
  }
  return UndeclaredFrame(1);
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
  // The entries whose outputs are declared to carry no card data; any other is hidden.
  constexpr std::string_view kPlainEntries[] = {"SDT_OpenPort", "SDT_ClosePort", "SDT_GetSAMStatus",
                                                "SDT_StartFindIDCard", "SDT_SelectIDCard"};
  return std::find(std::begin(kPlainEntries), std::end(kPlainEntries), entry) ==
         std::end(kPlainEntries);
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
