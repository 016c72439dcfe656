// The simulator's stripe head on its own: escape sequences cut from a byte stream, and the
// framed commands in raw frames (the form HID reports carry) answered from the head's state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/reader.h"
#include "sim/scanner.h"
#include "sim/stripe_head.h"
#include "support/bytes.h"

namespace mireq::sim {
namespace {

using testing::B;
using testing::Cat;

// Feeds bytes as heard on a line and returns what the reader sends back, all frames joined.
Bytes Hear(Reader& reader, FrameScanner& scanner, const Bytes& bytes) {
  Bytes out;
  for (const ScannedFrame& frame : scanner.Feed(bytes, reader.recognizers())) {
    const Outcome outcome = reader.Take(frame, 9600);
    for (const OutPiece& p : outcome.pieces) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  }
  return out;
}

// A raw frame command and its raw reply body [status 2][data].
Bytes Raw(Reader& reader, const Bytes& body) {
  const Outcome outcome = reader.Take({Family::kRaw, EncodeRawFrame(body).wire}, std::nullopt);
  if (outcome.pieces.empty()) return {};
  const Bytes& w = outcome.pieces.front().bytes;
  return Bytes(w.begin() + 3, w.end() - 2);
}

const StripeCard kCard = {"T1", "2222=33", "999"};

TEST(SimStripeHead, EscapeReadAnswersTheSelectedTracksOnceACardIsSwiped) {
  struct Case {
    const char* select;
    Bytes answer;
  };
  const Case cases[] = {
      {"\x1b]", Cat({B("\x1bs2222=33?\x1c\x1bp")})},
      {"\x1bT]", Cat({B("\x1bsA999?\x1c\x1bp")})},
      {"\x1b"
       "B]",
       Cat({B("\x1bs2222=33A999?\x1c\x1bp")})},
  };
  for (const auto& c : cases) {
    Reader reader;
    FrameScanner scanner;
    reader.state().stripe.swiped = kCard;
    EXPECT_TRUE(Hear(reader, scanner,
                     Cat({B("\x1b"
                            "0"),
                          B(c.select)}))
                    .empty());
    EXPECT_EQ(Hear(reader, scanner, B("\x1bj")), c.answer) << c.select;
    EXPECT_FALSE(reader.state().stripe.swiped);
  }
}

TEST(SimStripeHead, EscapeWriteStoresTheTracksAndAnswersByTrackCount) {
  Reader reader;
  FrameScanner scanner;
  reader.state().stripe.swiped = kCard;
  // The write command arrives in pieces, as a slow line delivers it.
  EXPECT_TRUE(Hear(reader, scanner,
                   B("\x1b"
                     "0\x1bt12"))
                  .empty());
  EXPECT_TRUE(Hear(reader, scanner, B("34A56\x1d\x1b\\")).empty());
  EXPECT_EQ(Hear(reader, scanner, B("\x1bj")), B("\x1b"
                                                 "00p"));
  ASSERT_TRUE(reader.state().stripe.written);
  EXPECT_EQ(reader.state().stripe.written->track2, "1234");
  EXPECT_EQ(reader.state().stripe.written->track3, "56");

  reader.state().stripe.swiped = kCard;
  Hear(reader, scanner, B("\x1bt77\x1d\x1b\\"));
  EXPECT_EQ(Hear(reader, scanner, B("\x1bj")), B("\x1b"
                                                 "0p"));
}

TEST(SimStripeHead, WithoutSwipeTheHeadStaysSilent) {
  Reader reader;
  FrameScanner scanner;
  EXPECT_TRUE(Hear(reader, scanner,
                   B("\x1b"
                     "0\x1b]\x1bj"))
                  .empty());
  EXPECT_TRUE(Raw(reader, {0x32, 0x60, 0x05}).empty());
}

TEST(SimStripeHead, FramedReadAndWriteInRawFrames) {
  Reader reader;
  reader.state().stripe.swiped = kCard;
  EXPECT_EQ(Raw(reader, {0x32, 0x60, 0x05}), Cat({{0, 0, 2, 7, 3}, B("T12222=33999")}));

  reader.state().stripe.swiped = kCard;
  EXPECT_EQ(Raw(reader, Cat({{0x32, 0x60, 0x06, 0x00, 2, 1}, B("12"), B("3")})), Bytes({0, 0}));
  EXPECT_EQ(reader.state().stripe.written->track2, "12");
  EXPECT_EQ(reader.state().stripe.written->track3, "3");
  // Lengths that do not match the data are refused.
  reader.state().stripe.swiped = kCard;
  EXPECT_EQ(Raw(reader, Cat({{0x32, 0x60, 0x06, 0x00, 5, 1}, B("12")})), Bytes({0x6F, 0x01}));
}

TEST(SimStripeHead, ReadCycleStates) {
  Reader reader;
  auto step = [&](std::uint8_t s) { return Raw(reader, {0x32, 0x60, 0x08, s}); };
  EXPECT_EQ(step(0x02), Bytes({0x6A, 0x00}));  // not armed
  EXPECT_EQ(step(0x01), Bytes({0x00, 0x00}));
  EXPECT_EQ(reader.state().stripe.cycle, CycleState::kArmed);
  EXPECT_EQ(step(0x02), Bytes({0x00, 0x00}));  // armed, nothing swiped
  EXPECT_EQ(step(0x03), Bytes({0x6A, 0x01}));  // nothing to fetch
  reader.state().stripe.swiped = kCard;
  EXPECT_EQ(step(0x02), Bytes({0x00, 0x01}));
  EXPECT_EQ(reader.state().stripe.cycle, CycleState::kSwiped);
  EXPECT_EQ(step(0x03), Cat({{0, 0, 2, 7, 3}, B("T12222=33999")}));
  EXPECT_EQ(reader.state().stripe.cycle, CycleState::kFetched);
  EXPECT_EQ(step(0x04), Bytes({0x00, 0x00}));
  EXPECT_EQ(reader.state().stripe.cycle, CycleState::kIdle);
}

TEST(SimStripeHead, StandingCardIsSwipedWheneverTheHeadWaits) {
  Reader reader;
  reader.state().stripe.standing = kCard;
  EXPECT_FALSE(Raw(reader, {0x32, 0x60, 0x05}).empty());
  EXPECT_FALSE(Raw(reader, {0x32, 0x60, 0x05}).empty());
  // A write changes the standing card.
  Raw(reader, Cat({{0x32, 0x60, 0x06, 0x00, 1, 0}, B("5")}));
  EXPECT_EQ(reader.state().stripe.standing->track2, "5");
}

}  // namespace
}  // namespace mireq::sim
