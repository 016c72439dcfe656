/*
 * Drives the reply receivers with bytes scripted to arrive at set milliseconds of a fake clock, so
 * time-outs of many seconds cost no real time and the moment of return can be checked exactly.
 * Small factories bind each receiver's settings and give them all one signature, which lets Run
 * play a table row: schedule the pieces, call the receiver, then compare result, length, output
 * and elapsed time. The single tests cover limits, failing ports and hang-ups. The last one sends
 * random frames in random pieces through a receiver and then the matching parser.
 */
#include "link/receivers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "platform/fake_clock.h"
#include "support/bytes.h"
#include "support/scripted_byte_source.h"

namespace mireq::link {
namespace {

using mireq::testing::ScriptedByteSource;
using testing::ByteVec;

constexpr std::uint8_t STX = 0x02, ETX = 0x03, ESC = 0x1B, FS = 0x1C;
// Preset into the length before a call, and larger than any length the tables expect, so a
// receiver that writes the length when it should not is noticed.
constexpr std::size_t kUntouched = 7777;

using testing::B;
using testing::Cat;

// The encoder is given one character more than the text needs, and that character is removed
// again, so the result is exactly two digits per byte.
std::string HexOf(const ByteVec& bytes) {
  std::string text(2 * bytes.size() + 1, '\0');
  frame::EncodeText(frame::TextMode::kHex, bytes, std::span<char>(text));
  text.pop_back();
  return text;
}
// Status 00, length 00, 256 data bytes beginning with first, and the check, as Hex text.
std::string HexReply256(std::uint8_t first) {
  // Length 00 under status 00 stands for 256 data bytes, a count that one length byte cannot hold.
  // With the check this makes 259 bytes, or 518 characters, and the closing M is the 519th.
  ByteVec bytes = {0x00, 0x00, first};
  // The filler runs through A0 to AF, so the caller's first byte alone decides whether the data
  // begin with the digit 0.
  for (int i = 1; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(0xA0 + i % 16));
  bytes.push_back(frame::XorCheck(bytes));
  return HexOf(bytes);
}

using Receive = std::function<Result(ByteSource&, std::span<std::uint8_t>, std::size_t&)>;

// The settings are captured by value because the returned function is stored in a table row and
// runs after this call has ended. The same holds for the factories below that take arguments.
Receive Text(std::size_t capacity, std::int32_t timeout_s, FramePair pair, TextOptions options) {
  return [=](ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
    return ReceiveTextFrame(port, capacity, out, length, timeout_s, pair, options);
  };
}
// The time-out is in milliseconds here, whereas the neighbouring factories take seconds.
Receive Ms(std::size_t capacity, std::int32_t timeout_ms, FramePair pair) {
  return [=](ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
    return ReceiveFrameMs(port, capacity, out, length, timeout_ms, pair);
  };
}
Receive Raw(std::int32_t timeout_s, FramePair pair) {
  return [=](ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
    return ReceiveRawFrame(port, out, length, timeout_s, pair);
  };
}
Receive ShortRaw() {
  return [](ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
    return ReceiveShortRawFrame(port, out, length);
  };
}
Receive Counted(std::size_t count, std::int32_t timeout_s) {
  return [=](ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
    return ReceiveCounted(port, count, out, length, timeout_s);
  };
}
Receive TwoSeconds(std::size_t count) {
  return [=](ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
    return ReceiveCountedTwoSeconds(port, count, out, length);
  };
}
// This receiver gets exactly its own buffer size, cut from the larger one Run supplies. The cut
// requires an output of at least that size, so this wrapper cannot be called with an empty span as
// the others can.
Receive Stripe(std::int32_t timeout_s) {
  return [=](ByteSource& port, std::span<std::uint8_t> out, std::size_t& length) {
    return ReceiveStripeReply(port, out.first(kStripeReplySize), length, timeout_s);
  };
}

// Bytes that become available together. Splitting a reply over several pieces tests that a
// receiver keeps its progress between reads.
struct Piece {
  std::int64_t at_ms;
  ByteVec bytes;
};

struct Case {
  const char* name;
  Receive receive;
  std::vector<Piece> script;
  Result result;
  std::size_t length;  // kUntouched: the length output is not written
  // Compared as a prefix, so a row can include the terminating zero after the frame, and an empty
  // list leaves the output unchecked.
  ByteVec data;        // the first bytes of the output
  std::int64_t ends_at_ms;
};

// Each row gets its own clock and port, so no time or unread bytes carry over from the row before.
void Run(const Case& c) {
  SCOPED_TRACE(c.name);
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  for (const auto& piece : c.script) port.Arrive(piece.at_ms, piece.bytes);
  // The fill value EE makes the zeros in a row's expected data meaningful: they must have been
  // written by the receiver.
  ByteVec out(kReceiveCapacity + 1, 0xEE);
  std::size_t length = kUntouched;
  EXPECT_EQ(c.receive(port, std::span(out).first(kReceiveCapacity), length), c.result);
  EXPECT_EQ(length, c.length);
  EXPECT_EQ(ByteVec(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(c.data.size())), c.data);
  // An exact match catches both a receiver that lingers after the last byte and one that gives up
  // before its budget ends.
  EXPECT_EQ(port.elapsed(), c.ends_at_ms) << "the receiver returned at the wrong time";
  // Checked only on success, because a receiver may have to sleep when the port cannot be waited
  // on.
  if (c.result == MIREQ_OK) {
    EXPECT_EQ(clock.slept(), 0) << "a receiver waits on the port instead of sleeping";
  }
}

void RunAll(std::initializer_list<Case> cases) {
  for (const auto& c : cases) Run(c);
}

// ---------------------------------------------------------------------------------------------

TEST(TextFrameReceiver, AssemblesFramesAndReturnsWithTheLastByte) {
  // The length field sets how many characters to expect: 0002 means two body bytes, so 4 + 4 + 2 =
  // 10 before the end character, and 000: means ten, so 4 + 20 + 2 = 26. An end character counts
  // only at that position. The budget is T * 1000 + 300 ms, hence 1300, 2300 and 3300, while zero
  // or negative T gives a flat 10000. On a time-out the length stays untouched, except when a
  // stray end character comes before the start: that returns at once with length 0.
  RunAll({
      {"nibble reply in three pieces",
       Text(4096, 3, kStxEtx, kFrameOptions),
       {{10, {STX, '0', '0'}}, {250, B("0200")}, {900, Cat({B("0000"), {ETX}})}},
       MIREQ_OK,
       10,
       Cat({B("0002000000"), {0}}),
       900},
      {"noise before the start and bytes after the end are dropped",
       Text(4096, 3, kStxEtx, kFrameOptions),
       {{5, Cat({B("zz"), {0x55, STX}, B("0002000000"), {ETX}, B("0002")})}},
       MIREQ_OK,
       10,
       Cat({B("0002000000"), {0}}),
       5},
      {"nibble length decoded from nibble text",
       Text(4096, 3, kStxEtx, kFrameOptions),
       {{1, Cat({{STX}, B("000:"), B("00000000000000000000"), B("00"), {ETX}})}},
       MIREQ_OK,
       26,
       Cat({B("000:"), B("00000000000000000000"), B("00"), {0}}),
       1},
      {"an end character short of the expected count does not end the frame",
       Text(4096, 3, kStxEtx, kFrameOptions),
       {{1, Cat({{STX}, B("0002"), {ETX}})}, {2, Cat({B("000000"), {ETX}})}},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       3300},
      {"stray end before the start ends at once",
       Text(4096, 5, kStxEtx, kFrameOptions),
       {{40, {ETX, STX}}},
       MIREQ_E_REPLY_TIMEOUT,
       0,
       {0, 0, 0, 0},
       40},
      {"hex reply without data ends at M",
       Text(4096, 1, kParenM, kFrameOptions),
       {{3, B("(000000M")}},
       MIREQ_OK,
       6,
       Cat({B("000000"), {0}}),
       3},
      {"hex reply with data",
       Text(4096, 1, kAmpM, kFrameOptions),
       {{3, B("&6A0212344EM")}},
       MIREQ_OK,
       10,
       Cat({B("6A0212344E"), {0}}),
       3},
      {"hex 256-byte reply is 519 characters",
       Text(4096, 1, kParenM, kFrameOptions),
       {{3, Cat({B("("), B(HexReply256(0xA1)), B("M")})}},
       MIREQ_OK,
       518,
       Cat({B(HexReply256(0xA1)), {0}}),
       3},
      {"hex 256-byte reply whose data begin with a 0 digit",
       Text(4096, 1, kParenM, kFrameOptions),
       {{3, Cat({B("("), B(HexReply256(0x01)), B("M")})}},
       MIREQ_OK,
       518,
       Cat({B(HexReply256(0x01)), {0}}),
       3},
      {"hex length 00 with status other than 00 is 7 characters",
       Text(4096, 1, kParenM, kFrameOptions),
       {{3, B("(6B006BM")}},
       MIREQ_OK,
       6,
       Cat({B("6B006B"), {0}}),
       3},
      {"stop at capacity 11 returns the first 11 bytes",
       Text(11, 2, kStxEtx, kFixedSizeOptions),
       {{5, B("AAAAAA")}, {70, B("AAAAABBB")}},
       MIREQ_OK,
       11,
       B("AAAAAAAAAAA"),
       70},
      {"stop at capacity counts stored bytes",
       Text(10, 2, kStxEtx, kFixedSizeOptions),
       {{5, Cat({{STX}, B("0123456789ABC")})}},
       MIREQ_OK,
       10,
       Cat({{STX}, B("012345678")}),
       5},
      // Bytes before the start use up the capacity as well.
      {"noise uses up the capacity",
       Text(10, 2, kStxEtx, kFrameAtCapacityOptions),
       {{5, Cat({B("xx"), {STX}, B("0123456789ABC")})}},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       B("0123456"),
       2300},
      {"timeout leaves the length alone",
       Text(4096, 2, kStxEtx, kFrameOptions),
       {{5, Cat({{STX}, B("0002"), B("00")})}},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       B("000200"),
       2300},
      {"no time-out given waits 10 s",
       Text(4096, 0, kStxEtx, kFrameOptions),
       {},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {0, 0, 0, 0},
       10000},
      {"negative time-out waits 10 s",
       Text(4096, -4, kStxEtx, kFrameOptions),
       {},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       10000},
      {"a byte after the budget is too late",
       Text(4096, 1, kStxEtx, kFrameOptions),
       {{1301, Cat({{STX}, B("0002000000"), {ETX}})}},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       1300},
      {"a reply completing on the last millisecond is taken",
       Text(4096, 1, kStxEtx, kFrameOptions),
       {{1299, Cat({{STX}, B("0002000000"), {ETX}})}},
       MIREQ_OK,
       10,
       {},
       1299},
  });
}

TEST(TextFrameReceiver, NeverReadsMoreThanItsCapacity) {
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  // 0010 announces 16 body bytes, so the frame would need 4 + 32 + 2 = 38 characters and cannot
  // complete within a capacity of 8.
  port.Arrive(1, Cat({{STX}, B("0010")}));
  port.Arrive(2, B("0123456789012345678901234567890123456789"));
  ByteVec out(8, 0xEE);  // exactly the capacity: an overrun shows under the sanitizers
  std::size_t length = kUntouched;
  EXPECT_EQ(ReceiveTextFrame(port, 8, out, length, 1, kStxEtx, kFrameOptions),
            MIREQ_E_REPLY_TIMEOUT);
  // Reading stops for good once 8 bytes are taken, noise or not, and the limit also holds for the
  // size of each single request.
  EXPECT_EQ(port.taken(), 8u);
  EXPECT_LE(port.largest_request(), 8u);
  EXPECT_EQ(port.elapsed(), 1300) << "the budget still runs out in full";
  EXPECT_EQ(length, kUntouched);
}

TEST(TextFrameReceiver, CapacityMustFitTheOutput) {
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  ByteVec out(10);
  std::size_t length = kUntouched;
  // The claimed capacity of 11 exceeds the 10 bytes supplied, and must be refused before anything
  // is stored.
  EXPECT_EQ(ReceiveTextFrame(port, 11, out, length, 1, kStxEtx, kFrameOptions),
            MIREQ_E_BUFFER_TOO_SMALL);
  ByteVec big(5000);
  // Here the output is large enough, but 4097 is over the receiver's own limit; 4096 is accepted
  // in the tables above.
  EXPECT_EQ(ReceiveTextFrame(port, 4097, big, length, 1, kStxEtx, kFrameOptions),
            MIREQ_E_BUFFER_TOO_SMALL);
}

TEST(OtherFrameReceivers, KeepTheirBudgetsAndLengthRules) {
  // Body with STX and ETX inside: only the expected count ends a raw frame.
  const ByteVec raw_reply = {0x00, 0x04, 0x00, 0x00, ETX, STX, 0x01};
  // The length 00 04 covers 00 00 03 02, and with two length bytes and the check the frame is 7
  // bytes; the 03 inside is data, and the receiver waits until 40 ms for the real end. Budgets
  // differ by receiver: T + 500 in milliseconds, T * 1000 + 500 for raw frames, and a fixed 1500
  // for the short one. A millisecond time-out of 50 therefore still accepts a reply at 530.
  RunAll({
      {"millisecond receiver: budget T + 500",
       Ms(255, 100, kStxEtx),
       {},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       600},
      {"millisecond receiver: 10 s without a time-out",
       Ms(255, 0, kStxEtx),
       {},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       10000},
      {"millisecond receiver: nibble reply",
       Ms(255, 50, kStxEtx),
       {{530, Cat({{STX}, B("0002000000"), {ETX}})}},
       MIREQ_OK,
       10,
       B("0002000000"),
       530},
      {"raw receiver: length as plain bytes, body may hold ETX",
       Raw(1, kStxEtx),
       {{20, Cat({{0x7F, STX}, raw_reply})}, {40, {ETX}}},
       MIREQ_OK,
       7,
       Cat({raw_reply, {0}}),
       40},
      {"raw receiver: budget T * 1000 + 500",
       Raw(2, kStxEtx),
       {},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       2500},
      {"raw receiver: hex frames use the text rule",
       Raw(1, kAmpM),
       {{9, B("&000000M")}},
       MIREQ_OK,
       6,
       B("000000"),
       9},
      {"short raw receiver: fixed 1500 ms",
       ShortRaw(),
       {},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       1500},
      {"short raw receiver: firmware reply",
       ShortRaw(),
       {{1499, Cat({{STX}, {0x00, 0x03, 0x00, 0x00, 0x56, 0x56}, {ETX}})}},
       MIREQ_OK,
       6,
       {0x00, 0x03, 0x00, 0x00, 0x56, 0x56, 0x00},
       1499},
  });
}

TEST(CountedReceivers, CollectExactlyTheCount) {
  // These receivers know no start or end character, so the count alone ends them, and the xyz
  // behind the twelfth byte is not part of the result. Their budgets have no extra allowance: 2000
  // ms flat, or T * 1000. A partial reply is a time-out and leaves the length unwritten.
  RunAll({
      {"two-second receiver: 12 bytes in two pieces",
       TwoSeconds(12),
       {{300, B("ABCDE")}, {1700, B("FGHIJKLxyz")}},
       MIREQ_OK,
       12,
       B("ABCDEFGHIJKL"),
       1700},
      {"two-second receiver: 11 of 12 bytes",
       TwoSeconds(12),
       {{300, B("ABCDEFGHIJK")}},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       2000},
      {"counted receiver: budget T * 1000",
       Counted(3, 3),
       {{2999, B("pq")}},
       MIREQ_E_REPLY_TIMEOUT,
       kUntouched,
       {},
       3000},
      {"counted receiver: 10 s without a time-out",
       Counted(3, 0),
       {{9999, B("abc")}},
       MIREQ_OK,
       3,
       B("abc"),
       9999},
  });
}

TEST(CountedReceivers, NeverReadPastTheCount) {
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  port.Arrive(1, B("0123456789"));
  ByteVec out(4);
  std::size_t length = 0;
  ASSERT_EQ(ReceiveCountedTwoSeconds(port, 4, out, length), MIREQ_OK);
  // The six surplus bytes must stay on the port, where a later read can still get them.
  EXPECT_EQ(port.taken(), 4u);
  EXPECT_EQ(port.left(), 6u);
}

TEST(Receivers, CheckPortAndBufferFirst) {
  const Receive receivers[] = {Text(16, 1, kStxEtx, kFrameOptions),
                               Ms(16, 1, kStxEtx),
                               Raw(1, kStxEtx),
                               ShortRaw(),
                               Counted(4, 1),
                               TwoSeconds(4)};
  for (const auto& receive : receivers) {
    platform::FakeClock clock;
    ScriptedByteSource port(clock);
    port.set_open(false);
    ByteVec out(kReceiveCapacity, 0xEE);
    std::size_t length = kUntouched;
    EXPECT_EQ(receive(port, out, length), MIREQ_E_PORT_NOT_OPEN);
    // The first four bytes are cleared even though the port is closed, and the fifth shows that
    // the clearing goes no further. A caller that ignores the error thus finds zeros at the front
    // instead of an older reply.
    EXPECT_THAT(ByteVec(out.begin(), out.begin() + 5), ::testing::ElementsAre(0, 0, 0, 0, 0xEE));
    port.set_open(true);
    // Empty braces make a span with a null pointer and no size. The port is open again, so the
    // error can come only from the buffer.
    EXPECT_EQ(receive(port, {}, length), MIREQ_E_NULL_POINTER);
    EXPECT_EQ(length, kUntouched);
  }
}

TEST(Receivers, FailedReadCountsAsAnEmptyPoll) {
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  port.Arrive(10, B("ABCD"));
  // The first read fails although bytes are due; the receiver has to poll again within its two
  // seconds and then gets all four.
  port.FailNextRead();
  ByteVec out(4);
  std::size_t length = 0;
  EXPECT_EQ(ReceiveCountedTwoSeconds(port, 4, out, length), MIREQ_OK);
  EXPECT_EQ(out, B("ABCD"));
}

TEST(Receivers, PortInErrorDoesNotMakeThemSpin) {
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  port.FailWaits();
  ByteVec out(64);
  std::size_t length = 0;
  EXPECT_EQ(ReceiveTextFrame(port, 64, out, length, 1, kStxEtx, kFrameOptions),
            MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(port.elapsed(), 1300);
  // 1300 ms at one look per 10 ms allows at most 130 waits. The budget must still run out in full,
  // even though waiting on the port fails.
  EXPECT_LE(port.waits(), 130) << "a port in error is looked at every 10 ms, not in a loop";
}

// A port that hung up will bring nothing more: every receiver takes what came before the
// hang-up, then gives up at once with the code of a reply that never came.
TEST(Receivers, HungUpPortEndsTheWaitAtOnce) {
  using Receive = std::function<Result(ScriptedByteSource&, std::span<std::uint8_t>, std::size_t&)>;
  // The alias above hides the one used by the tables, so these lambdas take the scripted port
  // itself. All have a 20 s time-out, long enough that any waiting would show in the elapsed time.
  const std::pair<const char*, Receive> receivers[] = {
      {"text frame",
       [](auto& p, auto out, auto& n) {
         return ReceiveTextFrame(p, 64, out, n, 20, kStxEtx, kFrameOptions);
       }},
      {"raw frame",
       [](auto& p, auto out, auto& n) { return ReceiveRawFrame(p, out, n, 20, kStxEtx); }},
      {"counted", [](auto& p, auto out, auto& n) { return ReceiveCounted(p, 28, out, n, 20); }},
      {"stripe", [](auto& p, auto out, auto& n) { return ReceiveStripeReply(p, out, n, 20); }},
  };
  for (const auto& [name, receive] : receivers) {
    SCOPED_TRACE(name);
    platform::FakeClock clock;
    ScriptedByteSource port(clock);
    // The literal is split because a hex escape takes in all hex digits that follow it, so
    // "\x020008" would be one oversized character. The five bytes complete a reply for none of the
    // four receivers.
    port.Arrive(0, B("\x02"
                     "0008"));
    port.HangUp();
    ByteVec out(kReceiveCapacity);
    std::size_t length = 0;
    EXPECT_EQ(receive(port, out, length), MIREQ_E_REPLY_TIMEOUT);
    EXPECT_EQ(port.elapsed(), 0) << "none of the 20 s budget is waited out";
    EXPECT_EQ(port.taken(), 5u) << "what came before the hang-up is read";
  }
}

// ---------------------------------------------------------------------------------------------

TEST(StripeReplyReceiver, FollowsTheEscapeProtocol) {
  const ByteVec data = B(";1234567890=12?");
  // A reply is ESC, s, the data up to ? or FS, then ESC and at most four bytes, among which p
  // means success and q failure. The data and their length are delivered even when the ending is q
  // or too long, and a time-out with nothing collected writes length 0 instead of leaving it
  // untouched. The budget is T * 1000 without an allowance and runs only while no data are being
  // collected, so the slow reply may take 4500 ms with T = 1.
  RunAll({
      {"data up to ? and p",
       Stripe(5),
       {{100, Cat({{ESC}, B("s1234?"), {ESC}, B("xyp")})}},
       MIREQ_OK,
       4,
       Cat({B("1234"), {0}}),
       100},
      {"data up to FS, q",
       Stripe(5),
       {{100, Cat({{ESC}, B("s98"), {FS, ESC}, B("q")})}},
       MIREQ_E_OPEN_PORT_FAILED,
       2,
       Cat({B("98"), {0}}),
       100},
      {"p as the fourth byte after the second ESC",
       Stripe(5),
       {{1, Cat({{ESC}, B("s1?"), {ESC}, B("abcp")})}},
       MIREQ_OK,
       1,
       B("1"),
       1},
      {"a fifth byte is too long even if it is p",
       Stripe(5),
       {{1, Cat({{ESC}, B("s1?"), {ESC}, B("abcdp")})}},
       MIREQ_E_MESSAGE_TOO_LONG,
       1,
       B("1"),
       1},
      {"bytes before the first ESC and before s are ignored",
       Stripe(5),
       {{1, Cat({B("zzsp"), {ESC}, B("xs77?"), {ESC}, B("p")})}},
       MIREQ_OK,
       2,
       B("77"),
       1},
      {"nothing comes", Stripe(3), {}, MIREQ_E_REPLY_TIMEOUT, 0, {}, 3000},
      {"no time-out given waits 10 s", Stripe(0), {}, MIREQ_E_REPLY_TIMEOUT, 0, {}, 10000},
      // Collected bytes do not use up the budget, so a reply that keeps coming is taken whole.
      {"slow data is not charged",
       Stripe(1),
       {{10, {ESC, 's'}},
        {900, B("1")},
        {1800, B("2")},
        {2700, B("?")},
        {3600, {ESC}},
        {4500, B("p")}},
       MIREQ_OK,
       2,
       B("12"),
       4500},
      // Noise before the first ESC is charged: 600 + 600 ms of waiting exceed 1 s.
      {"noise is charged",
       Stripe(1),
       {{600, B("z")}, {1200, Cat({{ESC}, B("s1?"), {ESC, 'p'}})}},
       MIREQ_E_REPLY_TIMEOUT,
       0,
       {},
       1000},
  });
}

TEST(StripeReplyReceiver, RefusesDataBeyondItsBuffer) {
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  port.Arrive(1, Cat({{ESC, 's'}, ByteVec(600, '5'), {'?', ESC, 'p'}}));
  ByteVec out(kStripeReplySize);  // exact size: an overrun shows under the sanitizers
  std::size_t length = 0;
  EXPECT_EQ(ReceiveStripeReply(port, out, length, 1), MIREQ_E_MESSAGE_TOO_LONG);
  // The length tells how many data bytes were stored before the refusal. One byte of the buffer is
  // reserved for the terminating zero, which is why 511 is also the largest reply that succeeds
  // below.
  EXPECT_EQ(length, kStripeReplySize - 1);
  EXPECT_EQ(out.back(), 0) << "the data stay zero-terminated";

  // 511 data bytes still fit.
  ScriptedByteSource fits(clock);
  fits.Arrive(1, Cat({{ESC, 's'}, ByteVec(511, '5'), {'?', ESC, 'p'}}));
  EXPECT_EQ(ReceiveStripeReply(fits, out, length, 1), MIREQ_OK);
  EXPECT_EQ(length, 511u);
}

TEST(StripeReplyReceiver, ClearsItsBufferThenChecksThePort) {
  platform::FakeClock clock;
  ScriptedByteSource port(clock);
  port.set_open(false);
  ByteVec out(kStripeReplySize, 0xEE);
  std::size_t length = kUntouched;
  EXPECT_EQ(ReceiveStripeReply(port, out, length, 1), MIREQ_E_PORT_NOT_OPEN);
  // The whole buffer is cleared, not just four bytes as in the frame receivers, and this happens
  // before the port is found closed. The length stays as it was on this path.
  EXPECT_EQ(out, ByteVec(kStripeReplySize, 0));
  EXPECT_EQ(length, kUntouched);
}

// ---------------------------------------------------------------------------------------------
// Frames as the builders make them, cut at arbitrary points, come back whole through the
// receivers and the parsers.

struct Framed {
  ByteVec line;  // on the wire
  Receive receive;
  // Takes what the receiver delivers: the frame without its start and end characters but still
  // with length and check. It must match the framing of the line.
  std::function<Result(Bytes, MutableBytes, frame::Reply&)> parse;
};

// The body begins with two status bytes, as in the raw variant below. The line is sized exactly by
// the codec, so the count the builder returns is not needed.
Framed NibbleReply(const ByteVec& body) {
  ByteVec line(frame::NibbleFrameSize(body.size()));
  std::size_t n = 0;
  EXPECT_EQ(frame::BuildNibbleFrame(body, line, n), MIREQ_OK);
  return {line, Text(4096, 1, kStxEtx, kFrameOptions), frame::ParseNibbleReply};
}
Framed RawReply(const ByteVec& body) {
  ByteVec line(frame::RawFrameSize(body.size()));
  std::size_t n = 0;
  EXPECT_EQ(frame::BuildRawFrame(body, line, n), MIREQ_OK);
  return {line, Raw(1, kStxEtx), frame::ParseRawReply};
}
Framed HexReply(const ByteVec& body) {  // body: status, then data
  // The status byte moves ahead of the length, which counts only the data behind it. With 256 data
  // bytes the cast turns the length into 00. The body needs at least its status byte.
  ByteVec bytes = {body[0], static_cast<std::uint8_t>(body.size() - 1)};
  bytes.insert(bytes.end(), body.begin() + 1, body.end());
  bytes.push_back(frame::XorCheck(bytes));
  return {Cat({B("("), B(HexOf(bytes)), B("M")}), Text(4096, 1, kParenM, kFrameOptions),
          frame::ParseHexReply};
}

TEST(ReceiversAndParsers, BuiltRepliesSurviveAnySplit) {
  // A fixed seed makes all 300 rounds the same on each run, so the round number in a failure
  // message is enough to reproduce it.
  std::uint32_t seed = 12345;
  // A linear congruential generator whose unsigned product wraps at 32 bits by definition. The low
  // eight bits are shifted out because they repeat after short periods. The bound must not be
  // zero.
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    // The three framings take turns, 100 rounds each: 0 is nibble, 1 is raw and 2 is hex.
    const int family = round % 3;
    // Hex replies carry 0..255 data bytes or 256 with status 00; the others up to 1000 bytes.
    std::size_t size = family == 2 ? 1 + next(257) : 2 + next(1000);
    // A hex body has 1 to 257 bytes, one of them the status. The others start at 2 bytes, their
    // two status bytes, so replies without any data occur in all three families.
    ByteVec body(size);
    // All byte values can appear, including 02 and 03, so raw frames will often hold start and end
    // characters inside their data.
    for (auto& b : body) b = static_cast<std::uint8_t>(next(256));
    // A length of 00 means 256 bytes only under status 00; with another status the receiver would
    // expect a reply without data.
    if (family == 2 && size == 257) body[0] = 0;
    // A lone status is kept away from 00, since status 00 with length 00 is also how a 256-byte
    // reply begins.
    if (family == 2 && size == 1) body[0] = static_cast<std::uint8_t>(1 + next(255));
    const Framed framed = family == 0   ? NibbleReply(body)
                          : family == 1 ? RawReply(body)
                                        : HexReply(body);
    SCOPED_TRACE(::testing::Message()
                 << "round " << round << " family " << family << " size " << size);
    platform::FakeClock clock;
    ScriptedByteSource port(clock);
    std::size_t at = 0;
    std::int64_t when = 0;
    while (at < framed.line.size()) {
      // Pieces are 1 to 40 bytes long, and the last is shortened to what remains. With gaps of 0
      // to 2 ms, even the longest nibble line of about 2010 bytes typically arrives in some 100
      // ms, well inside the budget.
      const std::size_t piece = std::min<std::size_t>(1 + next(40), framed.line.size() - at);
      // The running time grows inside the call, so after the loop it holds the arrival of the
      // final piece, which is compared with the time of return below.
      port.Arrive(when += next(3),
                  ByteVec(framed.line.begin() + static_cast<std::ptrdiff_t>(at),
                          framed.line.begin() + static_cast<std::ptrdiff_t>(at + piece)));
      at += piece;
    }
    ByteVec out(kReceiveCapacity);
    std::size_t length = 0;
    ASSERT_EQ(framed.receive(port, out, length), MIREQ_OK);
    // Only the start and end characters are removed, whatever the framing.
    ASSERT_EQ(length, framed.line.size() - 2);
    EXPECT_EQ(port.elapsed(), when);
    ByteVec data(300 + 1000);
    frame::Reply reply;
    // The parser sees just the received part; the rest of the output buffer is not reply text.
    ASSERT_EQ(framed.parse(Bytes(out).first(length), data, reply), MIREQ_OK);
    const std::size_t status_bytes = family == 2 ? 1 : 2;
    EXPECT_EQ(reply.status[0], body[0]);
    if (status_bytes == 2) {
      EXPECT_EQ(reply.status[1], body[1]);
    }
    // The data must equal the body after its status bytes, one for hex and two for the others,
    // which also proves that the length field was decoded correctly.
    EXPECT_EQ(ByteVec(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(reply.data_count)),
              ByteVec(body.begin() + static_cast<std::ptrdiff_t>(status_bytes), body.end()));
  }
}

}  // namespace
}  // namespace mireq::link
