#include "link/frame_codec.h"
#include "support/bytes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mireq::frame {
namespace {

using ::testing::ElementsAreArray;

using testing::ByteVec;

using testing::B;
using testing::Cat;

std::string HexText(const ByteVec& bytes) {
  std::string text(2 * bytes.size() + 1, '\0');
  EXPECT_EQ(EncodeText(TextMode::kHex, bytes, std::span<char>(text)), MIREQ_OK);
  text.pop_back();
  return text;
}

// ---------------------------------------------------------------------------------------------
// Text encodings

struct EncodeCase {
  const char* name;
  TextMode mode;
  ByteVec bytes;
  std::string text;
};

TEST(TextEncoding, EncodesEachByteAsTwoCharacters) {
  const EncodeCase cases[] = {
      {"nibble uses : to ? above 9", TextMode::kNibble, {0x00, 0x0A, 0xFF}, "000:??"},
      {"hex is upper case", TextMode::kHex, {0x00, 0x0A, 0xFF}, "000AFF"},
      {"nibble A5", TextMode::kNibble, {0xA5}, ":5"},
      {"nibble 3F", TextMode::kNibble, {0x3F}, "3?"},
      {"hex A5", TextMode::kHex, {0xA5}, "A5"},
      {"empty", TextMode::kHex, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One spare byte: the encoder terminates the text when there is room.
    ByteVec out(c.text.size() + 1, 0xEE);
    ASSERT_EQ(EncodeText(c.mode, c.bytes, out), MIREQ_OK);
    EXPECT_EQ(std::string(out.begin(), out.end() - 1), c.text);
    EXPECT_EQ(out.back(), 0);
  }
}

TEST(TextEncoding, ExactSizeOutputIsFilledWithoutTerminatorAndShortOutputIsRefused) {
  const ByteVec bytes = {0x12, 0x34};
  ByteVec exact(4);
  EXPECT_EQ(EncodeText(TextMode::kHex, bytes, exact), MIREQ_OK);
  EXPECT_EQ(std::string(exact.begin(), exact.end()), "1234");
  ByteVec small(3, 0xEE);
  EXPECT_EQ(EncodeText(TextMode::kHex, bytes, small), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_THAT(small, ElementsAreArray({0xEE, 0xEE, 0xEE}));
}

struct DecodeCase {
  const char* name;
  TextMode mode;
  std::string text;
  ByteVec bytes;
};

TEST(TextEncoding, DecodesByTheReadersRules) {
  const DecodeCase cases[] = {
      {"hex reads nibble text", TextMode::kHex, "0:", {0x0A}},
      {"hex reads all of nibble text", TextMode::kHex, "000:??", {0x00, 0x0A, 0xFF}},
      {"nibble keeps only low bits", TextMode::kNibble, "0A", {0x01}},
      {"nibble round trip", TextMode::kNibble, "000:??", {0x00, 0x0A, 0xFF}},
      {"hex lower case", TextMode::kHex, "a5fe", {0xA5, 0xFE}},
      {"hex upper case", TextMode::kHex, "A5FE", {0xA5, 0xFE}},
      {"odd last character ignored", TextMode::kHex, "A5F", {0xA5}},
      {"single character gives nothing", TextMode::kNibble, "7", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec out(c.bytes.size() + 1, 0xEE);
    std::size_t count = 99;
    ASSERT_EQ(DecodeText(c.mode, c.text, out, count), MIREQ_OK);
    EXPECT_EQ(count, c.bytes.size());
    EXPECT_EQ(ByteVec(out.begin(), out.begin() + count), c.bytes);
    EXPECT_EQ(out[count], 0);
  }
}

TEST(TextEncoding, DecodeRefusesShortOutput) {
  ByteVec out(1);
  std::size_t count = 99;
  EXPECT_EQ(DecodeText(TextMode::kHex, "1234", out, count), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 99u);
}

TEST(XorCheckTest, CoversEveryByteFromZero) {
  EXPECT_EQ(XorCheck({}), 0x00);
  EXPECT_EQ(XorCheck(ByteVec{0x30, 0x01, 0x00, 0x04}), 0x35);
  EXPECT_EQ(XorCheck(ByteVec{0x5A, 0x5A}), 0x00);
}

// ---------------------------------------------------------------------------------------------
// Builders

struct BuildCase {
  const char* name;
  std::function<Result(MutableBytes, std::size_t&)> build;
  ByteVec frame;
};

TEST(FrameBuilders, ProduceTheFramesTheReaderExpects) {
  const ByteVec kNoData;
  const BuildCase cases[] = {
      {"set-rate command, two given bytes",
       [](MutableBytes out, std::size_t& n) {
         return BuildNibbleTwoBytes(0x30, 0x01, ByteVec{0x04}, out, n);
       },
       Cat({{kStx}, B("00043001000435"), {kEtx}})},
      {"command without sub-command",
       [](MutableBytes out, std::size_t& n) {
         return BuildNibbleCommandNoSub(0x56, ByteVec{0x00, 0x00}, out, n);
       },
       Cat({{kStx}, B("00043256000064"), {kEtx}})},
      {"command with sub-command, nibble digits above 9",
       [](MutableBytes out, std::size_t& n) {
         return BuildNibbleCommand(0x21, 0x0A, ByteVec{0xFF}, out, n);
       },
       // body 32 21 0A FF, check 32^21^0A^FF = 0xE6
       Cat({{kStx},
            B("000432210:?"
              "?>6"),
            {kEtx}})},
      {"hex frame with (",
       [&](MutableBytes out, std::size_t& n) { return BuildHexFrame('(', 0x22, kNoData, out, n); },
       B("(220022M")},
      {"hex frame with &",
       [&](MutableBytes out, std::size_t& n) { return BuildHexFrame('&', 0x22, kNoData, out, n); },
       B("&220022M")},
      {"hex frame with data",
       [](MutableBytes out, std::size_t& n) {
         return BuildHexFrame('&', 0xA0, ByteVec{0x00, 0xA4, 0x04}, out, n);
       },
       // A0 03 00 A4 04, check A0^03^A4^04 = 0x03
       B("&A00300A40403M")},
      {"raw frame of the firmware query",
       [](MutableBytes out, std::size_t& n) {
         return BuildRawFrame(ByteVec{0x31, 0x11, 0x00}, out, n);
       },
       ByteVec{0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03}},
      {"nibble frame of an empty body",
       [&](MutableBytes out, std::size_t& n) { return BuildNibbleFrame(kNoData, out, n); },
       Cat({{kStx}, B("000000"), {kEtx}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec out(c.frame.size() + 1, 0xEE);
    std::size_t length = 0;
    ASSERT_EQ(c.build(out, length), MIREQ_OK);
    ASSERT_EQ(length, c.frame.size());
    EXPECT_EQ(ByteVec(out.begin(), out.begin() + length), c.frame);
    EXPECT_EQ(out[length], 0) << "frame is zero-terminated when there is room";
    // And the exact size is enough.
    ByteVec exact(c.frame.size());
    ASSERT_EQ(c.build(exact, length), MIREQ_OK);
    EXPECT_EQ(exact, c.frame);
    // One byte less is refused without writing.
    ByteVec small(c.frame.size() - 1, 0xEE);
    EXPECT_EQ(c.build(small, length), MIREQ_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, ByteVec(c.frame.size() - 1, 0xEE));
  }
}

TEST(FrameBuilders, CommandBodiesAreLimitedTo252Bytes) {
  ByteVec out(kMaxCommandFrame + 16);
  std::size_t length = 0;
  // Each builder at its longest data and one byte over (the body adds its header bytes).
  EXPECT_EQ(BuildNibbleCommand(1, 2, ByteVec(249), out, length), MIREQ_OK);
  EXPECT_EQ(length, kMaxCommandFrame);
  EXPECT_EQ(BuildNibbleCommand(1, 2, ByteVec(250), out, length), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(BuildNibbleCommandNoSub(1, ByteVec(250), out, length), MIREQ_OK);
  EXPECT_EQ(length, kMaxCommandFrame);
  EXPECT_EQ(BuildNibbleCommandNoSub(1, ByteVec(251), out, length), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(BuildNibbleTwoBytes(1, 2, ByteVec(249), out, length), MIREQ_OK);
  EXPECT_EQ(BuildNibbleTwoBytes(1, 2, ByteVec(250), out, length), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(BuildHexFrame('(', 1, ByteVec(252), out, length), MIREQ_OK);
  EXPECT_EQ(length, kMaxCommandFrame);
  EXPECT_EQ(BuildHexFrame('(', 1, ByteVec(253), out, length), MIREQ_E_INVALID_INPUT);
  // Replies built by the simulator may be longer.
  ByteVec big(NibbleFrameSize(2000));
  EXPECT_EQ(BuildNibbleFrame(ByteVec(2000), big, length), MIREQ_OK);
  EXPECT_EQ(length, big.size());
}

TEST(FrameBuilders, HexFrameRefusesOtherStartCharacters) {
  ByteVec out(16);
  std::size_t length = 0;
  EXPECT_EQ(BuildHexFrame(kStx, 0x22, {}, out, length), MIREQ_E_INVALID_INPUT);
}

TEST(IdModuleFrame, BaudCommandCarriesRateCodeAndCheck) {
  struct Case {
    std::int32_t baud;
    std::uint8_t code;
    std::uint8_t check;
  };
  const Case cases[] = {{9600, 0x00, 0x9B},  {19200, 0x01, 0x9A},  {38400, 0x02, 0x99},
                        {57600, 0x03, 0x98}, {115200, 0x04, 0x9F}, {4800, 0x00, 0x9B}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    const auto frame = IdModuleBaudFrame(c.baud);
    const std::array<std::uint8_t, 11> expected = {0xAA, 0xAA, 0xAA, 0x96,   0x69,   0x00,
                                                   0x04, 0x60, 0xFF, c.code, c.check};
    EXPECT_EQ(frame, expected);
  }
  // The reply the module waits for is a frame of the same family.
  ByteVec out(kIdModuleBaudReply.size());
  std::size_t length = 0;
  ASSERT_EQ(BuildIdModuleFrame(ByteVec{0x00, 0x00, 0x90}, out, length), MIREQ_OK);
  EXPECT_THAT(out, ElementsAreArray(kIdModuleBaudReply));
}

TEST(ExtensionPortSwitch, IsSentOnlyForAtoSmallK) {
  EXPECT_THAT(ExtensionPortSwitch('B'), ElementsAreArray({0x1B, 0x25, 0x42}));
  for (char c : {'A', 'Z', 'a', 'k'}) EXPECT_TRUE(IsExtensionPort(c)) << c;
  for (char c : {'0', '@', 'l', 'z', '\0'}) EXPECT_FALSE(IsExtensionPort(c)) << c;
}

// ---------------------------------------------------------------------------------------------
// Parsers

enum class Family { kNibble, kRaw, kHex };

Result Parse(Family family, const ByteVec& input, MutableBytes data, Reply& reply) {
  switch (family) {
    case Family::kNibble:
      return ParseNibbleReply(input, data, reply);
    case Family::kRaw:
      return ParseRawReply(input, data, reply);
    case Family::kHex:
      return ParseHexReply(input, data, reply);
  }
  return MIREQ_E_EXECUTION_FAILED;
}

struct ParseCase {
  const char* name;
  Family family;
  ByteVec input;
  Result result;
  std::array<std::uint8_t, 2> status{};
  ByteVec data{};
};

ByteVec HexReplyWith256() {
  ByteVec bytes = {0x00, 0x00};
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i + 1));
  bytes.push_back(XorCheck(bytes));
  return B(HexText(bytes));
}

TEST(ReplyParsers, CheckLengthAndCheckByte) {
  const ParseCase cases[] = {
      {"nibble: no data", Family::kNibble, B("0002000000"), MIREQ_OK, {0, 0}},
      {"nibble: status and data",
       Family::kNibble,
       B("00046:8312:853"),
       MIREQ_OK,
       {0x6A, 0x83},
       {0x12, 0xA8}},
      {"nibble: wrong check", Family::kNibble, B("0002000001"), MIREQ_E_CHECK_BYTE_WRONG},
      {"nibble: length 1 with a right check", Family::kNibble, B("00010000"),
       MIREQ_E_CHECK_BYTE_WRONG},
      {"nibble: length 0", Family::kNibble, B("0000"), MIREQ_E_CHECK_BYTE_WRONG},
      {"nibble: nothing", Family::kNibble, B(""), MIREQ_E_CHECK_BYTE_WRONG},
      {"nibble: length claims more than received", Family::kNibble, B("0005000000"),
       MIREQ_E_CHECK_BYTE_WRONG},
      {"nibble: bytes after the check are not data",
       Family::kNibble,
       B("000200000000"),
       MIREQ_OK,
       {0, 0}},
      {"raw: status and data",
       Family::kRaw,
       {0x00, 0x03, 0x00, 0x00, 0x42, 0x42},
       MIREQ_OK,
       {0, 0},
       {0x42}},
      {"raw: wrong check",
       Family::kRaw,
       {0x00, 0x03, 0x00, 0x00, 0x42, 0x00},
       MIREQ_E_CHECK_BYTE_WRONG},
      {"raw: length 1", Family::kRaw, {0x00, 0x01, 0x00, 0x00}, MIREQ_E_CHECK_BYTE_WRONG},
      {"raw: length claims more than received",
       Family::kRaw,
       {0x01, 0x00, 0x00, 0x00, 0x42, 0x42},
       MIREQ_E_CHECK_BYTE_WRONG},
      {"raw: one byte", Family::kRaw, {0x02}, MIREQ_E_CHECK_BYTE_WRONG},
      {"hex: status 00, no data", Family::kHex, B("000000"), MIREQ_OK, {0, 0}},
      {"hex: status and data", Family::kHex, B("6A0212344E"), MIREQ_OK, {0x6A, 0}, {0x12, 0x34}},
      {"hex: lower-case digits", Family::kHex, B("00011f1e"), MIREQ_OK, {0, 0}, {0x1F}},
      {"hex: wrong check", Family::kHex, B("00021234FF"), MIREQ_E_CHECK_BYTE_WRONG},
      {"hex: length claims more than received", Family::kHex, B("00050005"),
       MIREQ_E_CHECK_BYTE_WRONG},
      {"hex: nothing", Family::kHex, B(""), MIREQ_E_CHECK_BYTE_WRONG},
      {"hex: status only", Family::kHex, B("00"), MIREQ_E_CHECK_BYTE_WRONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteVec data(300, 0xEE);
    Reply reply{{0xEE, 0xEE}, 999};
    ASSERT_EQ(Parse(c.family, c.input, data, reply), c.result);
    if (c.result != MIREQ_OK) {
      EXPECT_EQ(reply.data_count, 999u) << "outputs untouched on failure";
      continue;
    }
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(ByteVec(data.begin(), data.begin() + reply.data_count), c.data);
  }
}

TEST(ReplyParsers, HexLengthZeroWithMoreBytesMeans256) {
  ByteVec data(256);
  Reply reply;
  ASSERT_EQ(ParseHexReply(HexReplyWith256(), data, reply), MIREQ_OK);
  EXPECT_EQ(reply.data_count, 256u);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[255], 0);  // 256 & 0xFF
}

TEST(ReplyParsers, RefuseDataLargerThanTheCallersBuffer) {
  ByteVec data(1);
  Reply reply;
  EXPECT_EQ(ParseNibbleReply(B("00046:8312:853"), data, reply), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(ParseRawReply(ByteVec{0x00, 0x04, 0x00, 0x00, 0x01, 0x02, 0x03}, data, reply),
            MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(ParseHexReply(HexReplyWith256(), data, reply), MIREQ_E_BUFFER_TOO_SMALL);
}

// Every prefix of a valid reply, parsed from a buffer of exactly its size, must fail cleanly:
// under the sanitizers this shows that no parser reads past its input.
TEST(ReplyParsers, EveryCutShortReplyFailsWithoutReadingPastIt) {
  const std::pair<Family, ByteVec> replies[] = {
      {Family::kNibble, B("00046:8312:853")},
      {Family::kRaw, {0x00, 0x04, 0x00, 0x00, 0x01, 0x02, 0x03}},
      {Family::kHex, HexReplyWith256()},
  };
  for (const auto& [family, reply_bytes] : replies) {
    ByteVec data(256);
    for (std::size_t n = 0; n < reply_bytes.size(); ++n) {
      SCOPED_TRACE(n);
      const ByteVec prefix(reply_bytes.begin(), reply_bytes.begin() + n);  // exact-size heap
      Reply reply;
      const Result result = Parse(family, prefix, data, reply);
      // A cut-off nibble or hex text can only succeed on a whole number of bytes that happens
      // to check; none of these prefixes does.
      EXPECT_NE(result, MIREQ_OK);
    }
  }
}

TEST(ReplyParsers, ReadTheRepliesTheBuildersMake) {
  const ByteVec body = {0x00, 0x00, 0x01, 0x02, 0x03};
  ByteVec frame(NibbleFrameSize(body.size()));
  std::size_t length = 0;
  ASSERT_EQ(BuildNibbleFrame(body, frame, length), MIREQ_OK);
  ByteVec data(8);
  Reply reply;
  ASSERT_EQ(ParseNibbleReply(Bytes(frame).subspan(1, length - 2), data, reply), MIREQ_OK);
  EXPECT_TRUE(StatusOk(reply));
  EXPECT_EQ(ByteVec(data.begin(), data.begin() + reply.data_count), ByteVec({1, 2, 3}));

  ByteVec raw(RawFrameSize(body.size()));
  ASSERT_EQ(BuildRawFrame(body, raw, length), MIREQ_OK);
  ASSERT_EQ(ParseRawReply(Bytes(raw).subspan(1, length - 2), data, reply), MIREQ_OK);
  EXPECT_EQ(reply.data_count, 3u);
}

// Random input of every length, each in a buffer of exactly its size: the parsers answer with
// one of their codes and never read or write outside the buffers (checked under the sanitizers).
TEST(ReplyParsers, SurviveArbitraryInput) {
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<std::uint8_t>(seed >> 24);
  };
  for (int round = 0; round < 3000; ++round) {
    ByteVec input(static_cast<std::size_t>(round % 600));
    // Mostly characters of the text encodings, so the checks are passed now and then.
    for (auto& b : input) b = round % 2 ? next() : static_cast<std::uint8_t>('0' + next() % 16);
    if (input.size() >= 4 && round % 4 == 1) input[0] = input[1] = '0';
    ByteVec data(static_cast<std::size_t>(next()) + 1);
    for (Family family : {Family::kNibble, Family::kRaw, Family::kHex}) {
      Reply reply;
      const Result result = Parse(family, input, data, reply);
      ASSERT_TRUE(result == MIREQ_OK || result == MIREQ_E_CHECK_BYTE_WRONG ||
                  result == MIREQ_E_BUFFER_TOO_SMALL)
          << result;
      if (result == MIREQ_OK) {
        ASSERT_LE(reply.data_count, data.size());
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Field helpers

TEST(FieldHelpers, PlaceValuesInClearedFields) {
  EXPECT_THAT(ByteField(0x9F), ElementsAreArray({0x9F, 0x00, 0x00}));
  EXPECT_THAT(U16Field(0x1234), ElementsAreArray({0x12, 0x34, 0x00, 0x00}));
}

TEST(FieldHelpers, RemoveCharsKeepsTheRestInOrder) {
  struct Case {
    const char* text;
    const char* remove;
    const char* kept;
  };
  const Case cases[] = {
      {"12 34 56", " ", "123456"}, {"9F26|08,", "|,", "9F2608"}, {"   ", " ", ""}, {"", " ", ""},
      {"ABC", "", "ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<char, 16> out;
    out.fill('x');
    std::size_t length = 99;
    ASSERT_EQ(RemoveChars(c.text, c.remove, out, length), MIREQ_OK);
    EXPECT_EQ(length, std::string_view(c.kept).size());
    EXPECT_STREQ(out.data(), c.kept);
    EXPECT_EQ(out.back(), '\0') << "the rest of the output is cleared";
  }
  std::array<char, 4> small;
  std::size_t length = 99;
  EXPECT_EQ(RemoveChars("12345", "", small, length), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 99u);
  EXPECT_EQ(RemoveChars("1 2 3", " ", small, length), MIREQ_OK) << "three kept and a zero fit";
}

}  // namespace
}  // namespace mireq::frame
