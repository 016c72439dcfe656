#include "link/personal_data.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "cardops/magstripe_codec.h"
#include "idcard/id_module.h"
#include "link/frame_codec.h"
#include "sscard/record_slots.h"

namespace mireq::trace {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// The enumerator's number is what SCOPED_TRACE prints in the classification test, so 0, 1 and 2 in
// a failure message mean nibble, raw and hex.
enum class Framing { kNibble, kRaw, kHex };

ByteVec Ascii(std::string_view text) {
  return ByteVec(text.begin(), text.end());
}

// Wraps a body as the link would send it. The builder writes into a fixed 1100-byte array and
// reports how much it used, and only that part is returned, so the unused zeros cannot reach the
// classifier. The body must not be empty, because the hex case reads body[0].
ByteVec Framed(Framing framing, const ByteVec& body) {
  std::array<std::uint8_t, 1100> out{};
  std::size_t length = 0;
  Result r = MIREQ_OK;
  switch (framing) {
    case Framing::kNibble:
      r = frame::BuildNibbleFrame(body, out, length);
      break;
    case Framing::kRaw:
      r = frame::BuildRawFrame(body, out, length);
      break;
    case Framing::kHex:
      // The hex builder takes the command byte apart from its data, so the first body byte is
      // passed alone and the rest as a span.
      r = frame::BuildHexFrame('&', body[0], std::span(body).subspan(1), out, length);
      break;
  }
  // EXPECT is needed here because ASSERT returns without a value and so compiles only in void
  // functions.
  EXPECT_EQ(r, MIREQ_OK);
  return ByteVec(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

// Each body is tried on all the framings that can carry it. The verdict and the reply kind must
// not change with the framing; only the number of visible bytes does.
TEST(PersonalDataTest, CommandsAreClassifiedByTheirBodyOnEveryFraming) {
  struct Case {
    const char* name;
    ByteVec body;  // nibble and raw framing; the hex framing takes 33 and the APDU
    bool personal;
    ReplyContent reply;
    // For VERIFY the 7 bytes are 32 26 0C and the APDU's 00 20 00 80, so the trace stops before
    // the length byte and the PIN. M1 authenticate shows 4 bytes, 32 42 60 04, and stops before
    // the six key bytes.
    std::size_t header;  // body bytes shown when personal
  };
  // Several rows differ in a single parameter and guard the finer decisions: READ BINARY with 95
  // asks for the ETC number but with 81 counts as personal, and the stripe cycle command 32 60 08
  // returns tracks with 03 but plain status with 02.
  const Case cases[] = {
      {"firmware version", {0x31, 0x11, 0x00}, false, ReplyContent::kPlain, 0},
      {"ID card read", {0x32, 0x50}, false, ReplyContent::kPersonal, 0},
      {"ID card read with fingerprint", {0xD0, 0x07}, false, ReplyContent::kPersonal, 0},
      {"SAM identity", {0x32, 0x51}, false, ReplyContent::kPlain, 0},
      {"SELECT",
       {0x32, 0x26, 0x0C, 0x00, 0xA4, 0x04, 0x00, 0x02, 0xA0, 0x00},
       false,
       ReplyContent::kPlain,
       0},
      {"READ RECORD",
       {0x32, 0x26, 0x0C, 0x00, 0xB2, 0x01, 0x0C, 0x00},
       false,
       ReplyContent::kCardRecords,
       0},
      {"GET PROCESSING OPTIONS",
       {0x32, 0x26, 0x0C, 0x80, 0xA8, 0x00, 0x00, 0x02, 0x83, 0x00},
       false,
       ReplyContent::kCardRecords,
       0},
      {"READ BINARY of the ETC file",
       {0x32, 0x26, 0x0C, 0x00, 0xB0, 0x95, 0x00, 0x2B},
       false,
       ReplyContent::kEtcNumber,
       0},
      {"READ BINARY",
       {0x32, 0x26, 0x0C, 0x00, 0xB0, 0x81, 0x00, 0x10},
       false,
       ReplyContent::kPersonal,
       0},
      {"GET DATA",
       {0x32, 0x26, 0x0C, 0x80, 0xCA, 0x9F, 0x79, 0x00},
       false,
       ReplyContent::kPlain,
       0},
      {"VERIFY",
       {0x32, 0x26, 0x0C, 0x00, 0x20, 0x00, 0x80, 0x08, 0x24, 0x12, 0x34},
       true,
       ReplyContent::kPlain,
       7},
      {"UPDATE RECORD",
       {0x32, 0x26, 0x0C, 0x04, 0xDC, 0x01, 0x0C, 0x03, 0x5F, 0x20, 0x00},
       true,
       ReplyContent::kPlain,
       7},
      {"stripe read", {0x32, 0x60, 0x05}, false, ReplyContent::kStripeTracks, 0},
      {"stripe write",
       {0x32, 0x60, 0x06, 0x00, 0x04, 0x00, '6', '2', '2', '2'},
       true,
       ReplyContent::kPlain,
       3},
      {"stripe cycle fetch", {0x32, 0x60, 0x08, 0x03}, false, ReplyContent::kStripeTracks, 0},
      {"stripe cycle status", {0x32, 0x60, 0x08, 0x02}, false, ReplyContent::kPlain, 0},
      {"M1 request", {0x32, 0x41, 0x01, 0x2C}, false, ReplyContent::kPlain, 0},
      {"M1 authenticate",
       {0x32, 0x42, 0x60, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       true,
       ReplyContent::kPlain,
       4},
      {"M1 read block", {0x32, 0x43, 0x04}, false, ReplyContent::kPersonal, 0},
      {"M1 write block",
       {0x32, 0x44, 0x04, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
       true,
       ReplyContent::kPlain,
       3},
      {"M1 increase", {0x32, 0x47, 0x05, 0x00, 0x00, 0x01, 0x00}, true, ReplyContent::kPlain, 3},
  };
  for (const Case& c : cases) {
    for (Framing framing : {Framing::kNibble, Framing::kRaw, Framing::kHex}) {
      // Only card commands have a hex form here, so all other bodies skip that framing. The size
      // check guarantees at least one APDU byte behind 32 26 and the byte after them.
      const bool apdu = c.body.size() > 3 && c.body[0] == 0x32 && c.body[1] == 0x26;
      if (framing == Framing::kHex && !apdu) continue;
      SCOPED_TRACE(std::string(c.name) + " framing " + std::to_string(static_cast<int>(framing)));
      ByteVec body = c.body;
      std::size_t header = c.header;
      if (framing == Framing::kHex) {
        // Turns the framed card command into its hex form: 32 26 0C 00 20 00 80 loses two bytes,
        // then 0C is overwritten, giving 33 00 20 00 80.
        body.erase(body.begin(), body.begin() + 2);
        body[0] = 0x33;
        // The hex body is two bytes shorter ahead of the APDU. A header of 0 wraps around as an
        // unsigned value, but such rows are not personal and leave the loop before it is read.
        header -= 2;
      }
      const ByteVec frame = Framed(framing, body);
      const SentFrame sent = ClassifySent(frame);
      EXPECT_EQ(sent.redaction.personal, c.personal);
      EXPECT_EQ(sent.reply.content, c.reply);
      if (!c.personal) continue;
      // STX and the length take 5 characters of a nibble frame and 3 bytes of a raw one; a hex
      // frame's start, command and count take 5 characters; text frames spend two per byte.
      const std::size_t expected = framing == Framing::kRaw      ? 3 + header
                                   : framing == Framing::kNibble ? 5 + 2 * header
                                                                 : 5 + 2 * (header - 1);
      // VERIFY, with its header of 7, gives 3 + 7 = 10 on raw framing and 5 + 14 = 19 on nibble
      // framing. On hex framing the header is 5 and its command byte is already counted in the
      // prefix, so the result is 5 + 2 * 4 = 13.
      EXPECT_EQ(sent.redaction.shown, expected);
    }
  }
}

// The commands of the card families, from their own headers: each is declared, shown whole or
// with the parts its family says are personal. One that is not declared would come out as
// personal with a personal reply: a change to a command that the classification does not
// follow shows here.
TEST(PersonalDataTest, TheFamiliesCommandsAreDeclared) {
  struct Case {
    const char* name;
    ByteVec body;  // nibble and raw framing
    bool personal;
    ReplyContent reply;
  };
  const auto bytes = [](auto array) { return ByteVec(array.begin(), array.end()); };
  const Case cases[] = {
      {"ID card read", bytes(idcard::kReadCardBody), false, ReplyContent::kPersonal},
      {"ID card read with fingerprint", bytes(idcard::kReadCardFingerprintBody), false,
       ReplyContent::kPersonal},
      {"SAM identity", bytes(idcard::kSamIdentityBody), false, ReplyContent::kPlain},
      {"ID card serial", bytes(idcard::kSerialNumberBody), false, ReplyContent::kPlain},
      {"stripe read", bytes(cardops::kReadBody), false, ReplyContent::kStripeTracks},
      {"stripe cancel", bytes(cardops::kCancelBody), false, ReplyContent::kPlain},
      {"stripe cycle start", bytes(cardops::CycleBody(cardops::kCycleStart)), false,
       ReplyContent::kPlain},
      {"stripe cycle status", bytes(cardops::CycleBody(cardops::kCycleStatus)), false,
       ReplyContent::kPlain},
      {"stripe cycle fetch", bytes(cardops::CycleBody(cardops::kCycleFetch)), false,
       ReplyContent::kStripeTracks},
      {"stripe cycle stop", bytes(cardops::CycleBody(cardops::kCycleStop)), false,
       ReplyContent::kPlain},
  };
  for (const Case& c : cases) {
    for (Framing framing : {Framing::kNibble, Framing::kRaw}) {
      SCOPED_TRACE(c.name);
      const SentFrame sent = ClassifySent(Framed(framing, c.body));
      EXPECT_EQ(sent.redaction.personal, c.personal);
      EXPECT_EQ(sent.reply.content, c.reply);
    }
  }
  // Frames of their own kinds, and the social-security and health cards' APDUs as a standard
  // reader carries them.
  const std::vector<ByteVec> plain_frames = {bytes(cardops::kEscReset), bytes(cardops::kEscStart),
                                             bytes(frame::ExtensionPortSwitch('A')),
                                             bytes(frame::IdModuleBaudFrame(115200))};
  for (const ByteVec& f : plain_frames) {
    EXPECT_FALSE(ClassifySent(f).redaction.personal) << f.size();
  }
  EXPECT_EQ(ClassifySent(bytes(cardops::kEscStart)).reply.content, ReplyContent::kStripeTracks);
  for (const ByteVec& apdu :
       {bytes(sscard::kSelectSocialSecurity), bytes(sscard::kSelectMasterFile),
        bytes(sscard::kSelectHealthDirectory), bytes(sscard::kSelectEf05),
        bytes(sscard::kSelectEf06)}) {
    const SentFrame sent = ClassifySentApdu(apdu);
    EXPECT_FALSE(sent.redaction.personal);
    EXPECT_EQ(sent.reply.content, ReplyContent::kPlain);
  }
  EXPECT_EQ(ClassifySentApdu(bytes(sscard::ReadRecordApdu(1))).reply.content,
            ReplyContent::kCardRecords);
}

TEST(PersonalDataTest, StripeTracksAreHiddenWithTheirCardNumberMasked) {
  // The 16 digits before '=' are the card number, so six are kept in front, six are starred and
  // four are kept at the end. Only the escape byte and the letter t stay visible.
  const ByteVec write = {0x1B, 't', '6', '2', '2', '2', '0', '2', '9', '9',  '0',  '0',
                         '4',  '4', '5', '5', '6', '6', '=', '2', '9', 0x1D, 0x1B, '\\'};
  const ByteVec start = {0x1B, 'j'};
  const ByteVec version = {0x1B, 'V'};
  const ByteVec extension = {0x1B, '%', 'A'};
  const SentFrame written = ClassifySent(write);
  EXPECT_TRUE(written.redaction.personal);
  EXPECT_EQ(written.redaction.shown, 2u);
  EXPECT_EQ(written.redaction.card_number, "622202******5566");
  EXPECT_EQ(ClassifySent(start).reply.content, ReplyContent::kStripeTracks);
  EXPECT_EQ(ClassifySent(version).reply.content, ReplyContent::kPlain);
  EXPECT_EQ(ClassifySent(extension).reply.content, ReplyContent::kPlain);

  // Track 1 and track 2 as the head answers a read; a digit run without a separator, or one too
  // short for a card number, is no card number.
  struct Case {
    std::string tracks;
    std::string masked;
  };
  // The number ends at '=' on track 2 and at '^' on track 1. The last two rows give an empty mask,
  // yet the tracks must still be hidden in full: failing to find a card number does not make a
  // reply plain.
  const Case cases[] = {{";6222020200112233=30121010000?", "622202******2233"},
                        {"%B6222020012345678^ZHANG/SAN^2512101?", "622202******5678"},
                        {"12345678901234567890123", ""},
                        {"12345=99", ""}};
  for (const Case& c : cases) {
    const Redaction r =
        ClassifyReceived(Ascii(c.tracks), {ReplyFraming::kOpaque, ReplyContent::kStripeTracks});
    EXPECT_TRUE(r.personal) << c.tracks;
    EXPECT_EQ(r.shown, 0u) << c.tracks;
    EXPECT_EQ(r.card_number, c.masked) << c.tracks;
  }
}

// Replies as the receivers hand them over: [length 2][status 2][data][check], raw or in text.
ByteVec RawReply(const ByteVec& data) {
  // The length counts the two status bytes and the data but neither itself nor the check, high
  // byte first: two data bytes give 00 04.
  ByteVec reply = {static_cast<std::uint8_t>((data.size() + 2) >> 8),
                   static_cast<std::uint8_t>(data.size() + 2), 0x00, 0x00};
  reply.insert(reply.end(), data.begin(), data.end());
  // The check skips the two length bytes and covers status and data.
  reply.push_back(frame::XorCheck(std::span(reply).subspan(2)));
  return reply;
}

// The encoder gets room for one byte more than the text, two characters per input byte, and that
// extra byte is dropped before the text is returned.
ByteVec TextReply(frame::TextMode mode, const ByteVec& bytes) {
  std::vector<std::uint8_t> text(2 * bytes.size() + 1);
  EXPECT_EQ(frame::EncodeText(mode, bytes, text), MIREQ_OK);
  text.pop_back();
  return text;
}

TEST(PersonalDataTest, CardNumbersInRecordsAreShownMaskedOnEveryFraming) {
  // 70 { 57 track 2 equivalent, 5F20 name, 5A PAN }, then SW 90 00.
  const ByteVec record = {0x70, 0x1B, 0x57, 0x09, 0x62, 0x28, 0x48, 0x00, 0x00, 0x00, 0x00,
                          0x19, 0xD3, 0x5F, 0x20, 0x03, 'L',  'I',  ' ',  0x5A, 0x08, 0x62,
                          0x28, 0x48, 0x00, 0x00, 0x00, 0x00, 0x19, 0x90, 0x00};
  // With no 5A field the number must come from track 2, where it ends at the nibble D: 62 28 48 00
  // 00 00 00 19 D3 holds the 16 digits 6228480000000019.
  const ByteVec track2_only = {0x77, 0x0B, 0x57, 0x09, 0x62, 0x28, 0x48, 0x00,
                               0x00, 0x00, 0x00, 0x19, 0xD3, 0x90, 0x00};
  // A number of 19 digits fills ten bytes only with a closing F, which must not count as a digit:
  // 19 less the ten kept digits leaves nine stars.
  const ByteVec odd_pan = {0x70, 0x0C, 0x5A, 0x0A, 0x62, 0x28, 0x48, 0x12,
                           0x34, 0x56, 0x78, 0x90, 0x12, 0x3F, 0x90, 0x00};
  const ByteVec no_pan = {0x70, 0x05, 0x5F, 0x20, 0x02, 'L', 'I', 0x90, 0x00};
  // The field announces eight bytes but two follow, so the search has to stop at the end of the
  // data and report no number. The reply is still personal.
  const ByteVec cut_short = {0x70, 0x1C, 0x5A, 0x08, 0x62, 0x28};
  struct Case {
    const ByteVec* data;
    std::string masked;
  };
  const Case cases[] = {{&record, "622848******0019"},
                        {&track2_only, "622848******0019"},
                        {&odd_pan, "622848*********0123"},
                        {&no_pan, ""},
                        {&cut_short, ""}};
  for (const Case& c : cases) {
    const ByteVec raw = RawReply(*c.data);
    // The hex form has one status byte and one length byte, unlike the raw form with two of each.
    // The length counts the data alone, and a zero fills the check's place.
    const ByteVec hex_status = [&] {
      ByteVec b = {0x00, static_cast<std::uint8_t>(c.data->size())};
      b.insert(b.end(), c.data->begin(), c.data->end());
      b.push_back(0x00);
      return b;
    }();
    // The visible part is what precedes the data: four bytes of length and status in raw form, the
    // same four as eight characters in nibble text, and two bytes as four characters in hex.
    const struct {
      ReplyFraming framing;
      ByteVec reply;
      std::size_t shown;
    } forms[] = {{ReplyFraming::kRaw, raw, 4},
                 {ReplyFraming::kNibble, TextReply(frame::TextMode::kNibble, raw), 8},
                 {ReplyFraming::kHex, TextReply(frame::TextMode::kHex, hex_status), 4}};
    for (const auto& form : forms) {
      SCOPED_TRACE(c.masked + " framing " + std::to_string(static_cast<int>(form.framing)));
      const Redaction r = ClassifyReceived(form.reply, {form.framing, ReplyContent::kCardRecords});
      EXPECT_TRUE(r.personal);
      EXPECT_EQ(r.shown, form.shown);
      EXPECT_EQ(r.card_number, c.masked);
    }
  }
}

TEST(PersonalDataTest, TheEtcNumberIsShownMasked) {
  ByteVec file(0x2B, 0x00);
  const std::uint8_t number[] = {0x44, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  // The number starts at offset 10 of a 43-byte file, two digits per byte. Its ten bytes give 20
  // digits, so ten stars stand between 440102 and 0809.
  std::copy(std::begin(number), std::end(number), file.begin() + 10);
  file.push_back(0x90);
  file.push_back(0x00);
  const Redaction r =
      ClassifyReceived(RawReply(file), {ReplyFraming::kRaw, ReplyContent::kEtcNumber});
  EXPECT_TRUE(r.personal);
  EXPECT_EQ(r.card_number, "440102**********0809");
}

// Standard (PC/SC) readers carry bare APDUs and bare answers: the same rules, nothing framed.
TEST(PersonalDataTest, BareApdusFollowTheRulesOfFramedOnes) {
  struct Case {
    ByteVec apdu;
    bool personal;
    std::size_t shown;
    ReplyContent reply;
  };
  const Case cases[] = {
      {{0x00, 0xB2, 0x01, 0x0C, 0x00}, false, 0, ReplyContent::kCardRecords},
      {{0x80, 0xA8, 0x00, 0x00, 0x02, 0x83, 0x00}, false, 0, ReplyContent::kCardRecords},
      {{0x00, 0xB0, 0x95, 0x00, 0x2B}, false, 0, ReplyContent::kEtcNumber},
      {{0xFF, 0xB0, 0x00, 0x04, 0x10}, false, 0, ReplyContent::kPersonal},
      {{0x00, 0x20, 0x00, 0x80, 0x02, 0x12, 0x34}, true, 4, ReplyContent::kPlain},
      {{0xFF, 0xD6, 0x00, 0x04, 0x01, 0x99}, true, 4, ReplyContent::kPlain},
      {{0xFF, 0x82, 0x00, 0x00, 0x06, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5},
       true,
       5,
       ReplyContent::kPlain},
      {{0x00, 0x82, 0x00, 0x00, 0x02, 0x12, 0x34}, false, 0, ReplyContent::kPlain},
      {{0x00, 0xA4, 0x04, 0x00, 0x02, 0xA0, 0x00}, false, 0, ReplyContent::kPlain},
      {{0x00, 0xA4}, true, 2, ReplyContent::kPersonal},  // too short to be declared
  };
  for (const Case& c : cases) {
    const SentFrame sent = ClassifySentApdu(c.apdu);
    EXPECT_EQ(sent.redaction.personal, c.personal);
    EXPECT_EQ(sent.redaction.shown, c.shown);
    EXPECT_EQ(sent.reply.content, c.reply);
    EXPECT_EQ(sent.reply.framing, ReplyFraming::kOpaque);
  }
  const ByteVec answer = {0x70, 0x0A, 0x5A, 0x08, 0x62, 0x28, 0x48,
                          0x00, 0x00, 0x00, 0x00, 0x19, 0x90, 0x00};
  const Redaction r = ClassifyReceived(answer, {ReplyFraming::kOpaque, ReplyContent::kCardRecords});
  EXPECT_TRUE(r.personal);
  EXPECT_EQ(r.shown, 0u);
  EXPECT_EQ(r.card_number, "622848******0019");
}

TEST(PersonalDataTest, WhatIsShownOfACutFrameStaysInsideIt) {
  // M1 authentication in nibble text cut after its command bytes, without ETX: the header it
  // names (command, key type, block) reaches past the frame's end.
  const ByteVec cut = {frame::kStx, '0', '0', '0', '8', '3', '2', '4', '2', '?', '0', '0'};
  const SentFrame sent = ClassifySent(cut);
  EXPECT_TRUE(sent.redaction.personal);
  // The header asks for 5 + 2 * 4 = 13 characters while the cut frame has 12, so the count must be
  // clamped to the frame's size.
  EXPECT_EQ(sent.redaction.shown, cut.size());
}

TEST(PersonalDataTest, PlainRepliesStayWhole) {
  // The framing is the same as in the ETC test; only the expected content differs, and it alone
  // makes the reply plain.
  const Redaction r =
      ClassifyReceived(RawReply({0x3B, 0x6C}), {ReplyFraming::kRaw, ReplyContent::kPlain});
  EXPECT_FALSE(r.personal);
}

TEST(PersonalDataTest, MaskingKeepsTheFirstSixAndTheLastFour) {
  EXPECT_EQ(MaskCardNumber("6228480000000019"), "622848******0019");
  EXPECT_EQ(MaskCardNumber("62284800019"), "622848*0019");
  // Ten digits are exactly the six and four that would be kept, which would reveal the whole
  // number, so all are starred. Eleven digits are the shortest that keep both ends.
  EXPECT_EQ(MaskCardNumber("6228480019"), "**********");
  EXPECT_EQ(MaskCardNumber(""), "");
}

TEST(PersonalDataTest, OnlyTheCardReadsOfTheLibraryArePersonal) {
  EXPECT_TRUE(LibraryOutputIsPersonal("SDT_ReadBaseMsg"));
  EXPECT_TRUE(LibraryOutputIsPersonal("SDT_ReadBaseFPMsg"));
  EXPECT_FALSE(LibraryOutputIsPersonal("SDT_OpenPort"));
  EXPECT_FALSE(LibraryOutputIsPersonal("SDT_GetSAMStatus"));
}

}  // namespace
}  // namespace mireq::trace
