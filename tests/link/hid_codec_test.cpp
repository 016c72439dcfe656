/*
 * Checks the HID codec on fixed bytes, with no device or clock. On the way out, a body becomes a
 * frame of STX, a two-byte length with the high byte first, the body, an XOR check byte and ETX,
 * and the frame is then cut into output reports behind an ID byte. On the way back, report
 * payloads go in arrival order into an assembler that works in an area owned by the caller, and
 * what it yields, length through check byte, is the input the parser splits into status and data.
 * The helpers build such frames, reports and payloads, so that the tests can compare both
 * directions byte by byte.
 */
#include "link/hid_codec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

namespace mireq::link::hid {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAreArray;

// EXPECT is used because ASSERT needs a function that returns void. If the build fails and leaves
// length at 0, the result is an empty frame and the calling test fails on its contents.
Bytes Frame(const Bytes& body) {
  Bytes out(body.size() + kFrameOverhead);
  std::size_t length = 0;
  EXPECT_EQ(BuildFrame(body, out, length), MIREQ_OK);
  out.resize(length);
  return out;
}

// --- builders -----------------------------------------------------------------------------

TEST(HidBuild, ThreeBodyFormsGiveExactFrames) {
  // One buffer serves all three builds. Comparing just the first `length` bytes keeps the tail of
  // a longer earlier frame out of the next check.
  std::array<std::uint8_t, kMaxFrame> out{};
  std::size_t length = 0;
  const std::uint8_t data[] = {0xAA, 0x55};

  // The length 5 counts 0x32, both command bytes and two data bytes. The check byte covers the
  // same five bytes and leaves out the length field: 0x32 ^ 0x11 ^ 0x22 ^ 0xAA ^ 0x55 = 0xFE.
  ASSERT_EQ(BuildCommand(0x11, 0x22, data, out, length), MIREQ_OK);
  EXPECT_THAT(std::span(out.data(), length),
              ElementsAreArray({0x02, 0x00, 0x05, 0x32, 0x11, 0x22, 0xAA, 0x55,
                                0x32 ^ 0x11 ^ 0x22 ^ 0xAA ^ 0x55, 0x03}));

  // Without the second command byte the length drops to 4 and the check becomes 0x8C.
  ASSERT_EQ(BuildCommandNoSub(0x41, data, out, length), MIREQ_OK);
  EXPECT_THAT(std::span(out.data(), length),
              ElementsAreArray(
                  {0x02, 0x00, 0x04, 0x32, 0x41, 0xAA, 0x55, 0x32 ^ 0x41 ^ 0xAA ^ 0x55, 0x03}));

  // The card form puts a fixed 0x26 before the command byte. Empty data is valid and leaves a
  // three-byte body with check 0x18.
  ASSERT_EQ(BuildCardCommand(0x0C, {}, out, length), MIREQ_OK);
  EXPECT_THAT(std::span(out.data(), length),
              ElementsAreArray({0x02, 0x00, 0x03, 0x32, 0x26, 0x0C, 0x32 ^ 0x26 ^ 0x0C, 0x03}));
}

// The output has exactly 3 + 5 = 8 bytes, so this also proves that a buffer with no spare room is
// accepted.
TEST(HidBuild, FirmwareQueryFrame) {
  const std::uint8_t body[] = {0x31, 0x11, 0x00};
  std::array<std::uint8_t, 8> out{};
  std::size_t length = 0;
  ASSERT_EQ(BuildFrame(body, out, length), MIREQ_OK);
  EXPECT_THAT(out, ElementsAreArray({0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03}));
}

// A body of 508 bytes is 0x01FC, which needs both length bytes. The fill values wrap after 255,
// which is harmless here.
TEST(HidBuild, LongBodyCarriesTwoByteLength) {
  Bytes body(kMaxBody);
  std::iota(body.begin(), body.end(), 0);
  const Bytes frame = Frame(body);
  ASSERT_EQ(frame.size(), kMaxFrame);
  EXPECT_EQ(frame[1], 0x01);
  EXPECT_EQ(frame[2], 0xFC);
  EXPECT_EQ(frame.back(), kEtx);
}

TEST(HidBuild, OversizeBodyOrShortOutputIsRefusedWithoutWriting) {
  // The buffer is larger than the biggest frame, so an oversize body has to be refused for its own
  // length and not for lack of room.
  std::array<std::uint8_t, kMaxFrame + 8> out;
  out.fill(0xEE);
  std::size_t length = 77;
  const Bytes too_long(kMaxBody + 1);
  EXPECT_EQ(BuildFrame(too_long, out, length), MIREQ_E_MESSAGE_TOO_LONG);
  // 3 prefix bytes + 506 data bytes = 509 > 508.
  EXPECT_EQ(BuildCommand(1, 2, Bytes(kMaxBody - 2), out, length), MIREQ_E_MESSAGE_TOO_LONG);
  // The card form has three prefix bytes too, 0x32, 0x26 and the command, so the limit is crossed
  // at the same data size. The form below has two, so it takes one more data byte: 2 + 507 = 509.
  EXPECT_EQ(BuildCardCommand(1, Bytes(kMaxBody - 2), out, length), MIREQ_E_MESSAGE_TOO_LONG);
  EXPECT_EQ(BuildCommandNoSub(1, Bytes(kMaxBody - 1), out, length), MIREQ_E_MESSAGE_TOO_LONG);
  // The frame needs 3 prefix + 4 data + 5 overhead = 12 bytes, one more than the span offers.
  EXPECT_EQ(BuildCommand(1, 2, Bytes(4), std::span(out.data(), 11), length),
            MIREQ_E_BUFFER_TOO_SMALL);
  // The odd start value 77 and the 0xEE fill show that none of the refused calls touched the
  // length or the output.
  EXPECT_EQ(length, 77u);
  for (std::uint8_t b : out) ASSERT_EQ(b, 0xEE);
}

// --- reply parser ---------------------------------------------------------------------------

struct ParseCase {
  const char* name;
  Bytes reply;
  Result result;
  // Signed, because it is the length field less the two status bytes, and a field of 0 or 1 gives
  // -2 or -1.
  int data_count;
};

// The count follows the length field even when the parse fails: 0x0100 claims 256 bytes and yields
// 254 although two arrived. With fewer than two length bytes there is no field to read and the
// count stays 0.
TEST(HidParse, ResultsByRule) {
  const ParseCase cases[] = {
      {"length 2, status 00 00, no data", {0x00, 0x02, 0x00, 0x00, 0x00}, MIREQ_OK, 0},
      {"status and data",
       {0x00, 0x04, 0x90, 0x01, 0xAB, 0xCD, 0x90 ^ 0x01 ^ 0xAB ^ 0xCD},
       MIREQ_OK,
       2},
      {"check byte wrong", {0x00, 0x02, 0x00, 0x00, 0x01}, MIREQ_E_CHECK_BYTE_WRONG, 0},
      {"length field 1", {0x00, 0x01, 0x00, 0x00}, MIREQ_E_BAD_COMMAND_SET, -1},
      {"length field 0", {0x00, 0x00, 0x00}, MIREQ_E_BAD_COMMAND_SET, -2},
      {"length claims more than arrived",
       {0x01, 0x00, 0x00, 0x00, 0x00},
       MIREQ_E_CHECK_BYTE_WRONG,
       254},
      {"nothing arrived", {}, MIREQ_E_CHECK_BYTE_WRONG, 0},
      {"only one length byte", {0x00}, MIREQ_E_CHECK_BYTE_WRONG, 0},
  };
  for (const ParseCase& c : cases) {
    // A fresh Reply for each case, so a count left by the case before cannot hide one that was not
    // set.
    Reply reply;
    EXPECT_EQ(ParseReply(c.reply, reply), c.result) << c.name;
    EXPECT_EQ(reply.data_count, c.data_count) << c.name;
  }
}

TEST(HidParse, SplitsStatusAndData) {
  // The length 5 covers two status bytes and three data bytes. The zero status bytes do not change
  // the XOR, so the check can be written from the data alone.
  const Bytes bytes = {0x00, 0x05, 0x00, 0x00, 'V', '1', '2', 'V' ^ '1' ^ '2'};
  Reply reply;
  ASSERT_EQ(ParseReply(bytes, reply), MIREQ_OK);
  EXPECT_EQ(reply.status[0], 0);
  EXPECT_EQ(reply.status[1], 0);
  EXPECT_THAT(reply.data, ElementsAreArray({'V', '1', '2'}));
}

// Every prefix of a good reply is parsed from an exact-size copy, so a read past the end
// shows up under the sanitizers.
TEST(HidParse, NoPrefixReadsPastItsEnd) {
  const Bytes bytes = {0x00, 0x06, 0x00, 0x00, 1, 2, 3, 4, 1 ^ 2 ^ 3 ^ 4};
  // The range includes both ends, from an empty vector to the whole nine bytes: two of length, six
  // of body and one check byte.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    std::vector<std::uint8_t> exact(bytes.begin(), bytes.begin() + n);
    Reply reply;
    const Result r = ParseReply(exact, reply);
    if (r == MIREQ_OK) {
      // On success the data must end inside the input that was handed in. The pointers may be
      // compared because `exact` is still alive here.
      EXPECT_LE(reply.data.data() + reply.data.size(), exact.data() + exact.size()) << n;
    }
  }
}

// --- output reports -------------------------------------------------------------------------

std::vector<Bytes> Reports(const Bytes& frame, std::size_t report_length) {
  // `report_length` includes the ID byte. Reports start filled with 0xEE, so padding that the
  // codec failed to write would show up as something other than zero.
  std::vector<Bytes> reports;
  for (std::size_t i = 0; i < OutputReportCount(frame.size(), report_length); ++i) {
    Bytes report(report_length, 0xEE);
    EXPECT_EQ(FillOutputReport(frame, i, report), MIREQ_OK);
    reports.push_back(report);
  }
  return reports;
}

// One ID byte, ten frame bytes and 54 zeros make up the 65.
TEST(HidReports, TenBytesMakeOneZeroPaddedReport) {
  Bytes frame(10);
  std::iota(frame.begin(), frame.end(), 1);
  const auto reports = Reports(frame, 65);
  ASSERT_EQ(reports.size(), 1u);
  Bytes expected = {0x00};
  expected.insert(expected.end(), frame.begin(), frame.end());
  expected.resize(65, 0x00);
  EXPECT_EQ(reports[0], expected);
}

TEST(HidReports, OneHundredThirtyBytesMakeSixtyFourSixtyFourTwo) {
  Bytes frame(130);
  std::iota(frame.begin(), frame.end(), 1);
  const auto reports = Reports(frame, 65);
  ASSERT_EQ(reports.size(), 3u);
  Bytes joined;
  for (const Bytes& report : reports) {
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(report[0], kReportId);
    // Skips the ID byte so that the joined payloads line up with the frame. They come to 192
    // bytes, so the comparison below runs over the frame's 130 and leaves the padding to the last
    // check.
    joined.insert(joined.end(), report.begin() + 1, report.end());
  }
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), joined.begin()));
  // The last report holds bytes 129 and 130, then zeros only.
  EXPECT_EQ(reports[2][1], 129);
  EXPECT_EQ(reports[2][2], 130);
  EXPECT_TRUE(std::all_of(reports[2].begin() + 3, reports[2].end(), [](auto b) { return b == 0; }));
}

// The count is the frame size divided by the report length less one, rounded up: 65 bytes at 64 a
// report need 2. A report length of 1 or 0 leaves no room for payload and gives 0 instead of a
// division by zero.
TEST(HidReports, CountsForOtherLengths) {
  struct Case {
    std::size_t frame, report, count;
  } cases[] = {{0, 65, 0}, {64, 65, 1}, {65, 65, 2}, {128, 65, 2}, {5, 2, 5}, {5, 1, 0}, {5, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(OutputReportCount(c.frame, c.report), c.count) << c.frame << "/" << c.report;
  }
  // A one-byte report could hold the ID but no frame bytes, so filling it is refused.
  Bytes report(1);
  EXPECT_EQ(FillOutputReport(Bytes(5), 0, report), MIREQ_E_INVALID_INPUT);
  // Five bytes need one report, so index 1 is already past the end.
  Bytes full(65);
  EXPECT_EQ(FillOutputReport(Bytes(5), 1, full), MIREQ_E_INVALID_INPUT);
}

// --- reply assembly -------------------------------------------------------------------------

// Cuts a frame into 64-byte payloads, zero padded, as input reports deliver it.
std::vector<Bytes> Payloads(const Bytes& frame, std::size_t size = 64) {
  std::vector<Bytes> out;
  for (std::size_t at = 0; at < frame.size(); at += size) {
    // The minimum clips the last slice to the frame, and the resize then pads it to a full
    // payload.
    Bytes payload(frame.begin() + at, frame.begin() + std::min(frame.size(), at + size));
    payload.resize(size, 0);
    out.push_back(payload);
  }
  return out;
}

TEST(HidAssembler, ReassemblesAcrossReportsAndIgnoresFiller) {
  // The frame is 205 bytes, so the fourth payload carries 13 of them and 51 bytes of filler.
  Bytes body(200);
  std::iota(body.begin(), body.end(), 7);
  const Bytes frame = Frame(body);
  std::vector<std::uint8_t> area(kReplyArea);
  ReplyAssembler assembler(area);
  const auto payloads = Payloads(frame);
  ASSERT_EQ(payloads.size(), 4u);
  for (std::size_t i = 0; i < payloads.size(); ++i) {
    // Checked before each Add, so completion may not be reported until the last payload is in.
    EXPECT_FALSE(assembler.complete()) << i;
    ASSERT_EQ(assembler.Add(payloads[i]), MIREQ_OK) << i;
  }
  ASSERT_TRUE(assembler.complete());
  // Length hi through check: everything but STX and ETX.
  EXPECT_THAT(assembler.Reply(), ElementsAreArray(frame.begin() + 1, frame.end() - 1));
}

TEST(HidAssembler, CompleteOnceCheckByteIsInEvenWithoutEtx) {
  // The frame is seven bytes with ETX. The assembler needs the length plus 4, here six: STX, two
  // length bytes, two body bytes and the check.
  const Bytes frame = Frame({0x00, 0x00});
  std::vector<std::uint8_t> area(kReplyArea);
  ReplyAssembler assembler(area);
  ASSERT_EQ(assembler.Add(Bytes(frame.begin(), frame.end() - 1)), MIREQ_OK);
  EXPECT_TRUE(assembler.complete());
  EXPECT_THAT(assembler.Reply(), ElementsAreArray({0x00, 0x02, 0x00, 0x00, 0x00}));
}

// A report with nothing after its ID is an empty payload, possibly without storage (found by
// fuzzing: the copy of zero bytes from no storage is undefined behaviour).
TEST(HidAssembler, EmptyPayloadsBetweenReportsChangeNothing) {
  const Bytes frame = Frame({0x00, 0x00, 0x31});
  std::vector<std::uint8_t> area(kReplyArea);
  ReplyAssembler assembler(area);
  EXPECT_EQ(assembler.Add(std::span<const std::uint8_t>{}), MIREQ_OK);
  EXPECT_EQ(assembler.filled(), 0u);
  // The cut falls between the two length bytes, so the assembler must keep half a length field
  // across the empty payload.
  ASSERT_EQ(assembler.Add(Bytes(frame.begin(), frame.begin() + 2)), MIREQ_OK);
  EXPECT_EQ(assembler.Add(std::span<const std::uint8_t>{}), MIREQ_OK);
  ASSERT_EQ(assembler.Add(Bytes(frame.begin() + 2, frame.end())), MIREQ_OK);
  EXPECT_TRUE(assembler.complete());
  EXPECT_THAT(assembler.Reply(), ElementsAreArray(frame.begin() + 1, frame.end() - 1));
}

struct AssemblyFault {
  const char* name;
  std::vector<Bytes> payloads;
  Result result;
};

TEST(HidAssembler, FaultsByRule) {
  Bytes corrupt = Frame({0x00, 0x00, 0x31});
  // The byte before ETX is the check. Flipping one bit turns 0x31 into 0x71 while length and
  // framing stay valid.
  corrupt[corrupt.size() - 2] ^= 0x40;
  const AssemblyFault cases[] = {
      {"first byte not STX",
       {{0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03}},
       MIREQ_E_TRANSMISSION_ERROR},
      {"STX test waits for four bytes, then fails",
       {{0x07, 0x00}, {0x02}, {0x00}},
       MIREQ_E_TRANSMISSION_ERROR},
      {"corrupt check byte", {corrupt}, MIREQ_E_CHECK_BYTE_WRONG},
      {"length beyond the reply area", {{0x02, 0x20, 0x00, 0x00}}, MIREQ_E_MESSAGE_TOO_LONG},
  };
  // Payloads are fed until one is refused. The last case fails on its header alone: 0x2000 is
  // 8192, and with 4 more bytes it cannot fit an area of 8192.
  for (const AssemblyFault& c : cases) {
    std::vector<std::uint8_t> area(kReplyArea);
    ReplyAssembler assembler(area);
    Result last = MIREQ_OK;
    for (const Bytes& payload : c.payloads) {
      last = assembler.Add(payload);
      if (last != MIREQ_OK) break;
    }
    EXPECT_EQ(last, c.result) << c.name;
  }
}

TEST(HidAssembler, LargestFrameThatFitsTheAreaIsTaken) {
  // L + 4 = 8192 exactly; the last report's filler runs past the area and is dropped.
  Bytes body(kReplyArea - 4, 0);
  // One nonzero byte makes the check 0x5A, so zero filler could not pass for it.
  body[0] = 0x5A;
  // Built by hand because the body is far above the limit of BuildFrame. ETX is left out, which
  // brings the frame to the size of the area.
  Bytes frame = {kStx, static_cast<std::uint8_t>(body.size() >> 8),
                 static_cast<std::uint8_t>(body.size() & 0xFF)};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(XorCheck(body));
  ASSERT_EQ(frame.size(), kReplyArea);
  std::vector<std::uint8_t> area(kReplyArea);
  ReplyAssembler assembler(area);
  // Payloads of 64 would divide 8192 evenly and leave no filler. At 60 there are 137 payloads,
  // 8220 bytes in all, so 28 run past the area.
  for (const Bytes& payload : Payloads(frame, 60)) ASSERT_EQ(assembler.Add(payload), MIREQ_OK);
  EXPECT_TRUE(assembler.complete());
  EXPECT_EQ(assembler.Reply().size(), kReplyArea - 1);
}

// A zero body passes the XOR check at every length: were the missing bytes handed on as zeros
// from the cleared area, the parser would accept data that never arrived.
TEST(HidAssembler, PartialReplyHoldsOnlyWhatArrived) {
  Bytes body(100, 0x00);
  const Bytes frame = Frame(body);
  std::vector<std::uint8_t> area(kReplyArea);
  ReplyAssembler assembler(area);
  EXPECT_TRUE(assembler.Reply().empty());
  ASSERT_EQ(assembler.Add(Payloads(frame)[0]), MIREQ_OK);
  EXPECT_FALSE(assembler.complete());
  // The first payload's 64 bytes less STX. The length field asks for 2 + 100 + 1 = 103, so the
  // parser has to refuse the shorter span.
  EXPECT_EQ(assembler.Reply().size(), 63u);
  Reply reply;
  EXPECT_EQ(ParseReply(assembler.Reply(), reply), MIREQ_E_CHECK_BYTE_WRONG);
}

}  // namespace
}  // namespace mireq::link::hid
