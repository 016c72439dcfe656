// The stripe exports on a serial port against the simulated reader's stripe head on a real pty:
// a virtual card swiped through the head, read by the escape protocol and the framed commands,
// written and read back, and the read cycle from arming to disarming.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "sim/stripe_head.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

class StripeSerialTest : public SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    reader().ClearRecording();
  }
  void Swipe(const sim::StripeCard& c) { sim::SwipeStripe(reader(), c); }
  template <typename Fn>
  void Head(Fn&& fn) {
    reader().WithReader([&](sim::Reader& r) { fn(r.state().stripe); });
  }

  std::array<char, 256> t1{};
  std::array<char, 1024> t2{};
  std::array<char, 1024> t3{};
  const sim::StripeCard card = sim::SampleStripeCard();
};

TEST_F(StripeSerialTest, EscapeReadOfBothTracksAppendsToTheCallersText) {
  Swipe(card);
  std::string("2:").copy(t2.data(), 2);
  ASSERT_EQ(MagStripeReadInfo(23, 0, t2.data(), t3.data(), 3), 0);
  EXPECT_EQ(std::string(t2.data()), "2:" + card.track2);
  EXPECT_EQ(std::string(t3.data()), card.track3);
  EXPECT_EQ(HeardLines(), (std::vector<std::string>{"9600 escape 1B 30", "9600 escape 1B 42 5D",
                                                    "9600 escape 1B 6A"}));
}

TEST_F(StripeSerialTest, EscapeReadWithoutSwipeTimesOutAndResetsTheHead) {
  ASSERT_EQ(MagStripeReadInfo(3, 0, t2.data(), t3.data(), 1), -3);
  EXPECT_EQ(t3[0], 0);
  EXPECT_EQ(HeardLinesAtLeast(4).back(), "9600 escape 1B 30");
}

TEST_F(StripeSerialTest, EscapeWriteStoresTheTracksOnTheCard) {
  Swipe(card);
  char track2[] = "6228480000000000001=30121010000000000";
  char track3[] = "996228480000000000001=0000000000000000000000000000000000000000000";
  ASSERT_EQ(MagStripeWriteInfo(23, 0, track2, track3, 3), 0);
  const auto written = sim::LastWrittenStripe(reader());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->track2, track2);
  EXPECT_EQ(written->track3, track3);

  // The written card reads back the same.
  Swipe(*written);
  ASSERT_EQ(MagStripeReadInfo(23, 0, t2.data(), t3.data(), 3), 0);
  EXPECT_EQ(std::string(t2.data()), track2);
  EXPECT_EQ(std::string(t3.data()), track3);
}

TEST_F(StripeSerialTest, EscapeWriteTheHeadRefusesIsNotConfirmed) {
  Swipe(card);
  Head([](sim::StripeHeadState& h) { h.refuse_write = true; });
  char track3[] = "99";
  EXPECT_EQ(MagStripeWriteInfo(3, 0, nullptr, track3, 3), -203);
  EXPECT_FALSE(sim::LastWrittenStripe(reader()));
}

TEST_F(StripeSerialTest, FramedReadGivesAllThreeTracks) {
  Swipe(card);
  ASSERT_EQ(MagStripeReadInfo_T(t1.data(), t2.data(), t3.data(), 3), 0);
  EXPECT_EQ(std::string(t1.data()), card.track1);
  EXPECT_EQ(std::string(t2.data()), card.track2);
  EXPECT_EQ(std::string(t3.data()), card.track3);
  // 60 05 as a nibble frame: 14 bytes on the wire.
  EXPECT_EQ(HeardLines(),
            (std::vector<std::string>{"9600 nibble 02 30 30 30 33 33 32 36 30 30 35 35 37 03"}));
}

TEST_F(StripeSerialTest, ReadCycleFromArmingToDisarming) {
  int status = 7;
  ASSERT_EQ(Mag_StartReadCard(), 0);
  ASSERT_EQ(Mag_GetStatus(&status), 0);
  EXPECT_EQ(status, 0);
  Swipe(card);
  ASSERT_EQ(Mag_GetStatus(&status), 0);
  EXPECT_EQ(status, 1);
  int l1 = -1, l2 = -1, l3 = -1;
  ASSERT_EQ(Mag_GetMagData(t1.data(), t2.data(), t3.data(), &l1, &l2, &l3), 0);
  EXPECT_EQ(std::string(t1.data(), l1), card.track1);
  EXPECT_EQ(std::string(t2.data(), l2), card.track2);
  EXPECT_EQ(std::string(t3.data(), l3), card.track3);
  EXPECT_EQ(sim::StripeCycle(reader()), sim::CycleState::kFetched);
  ASSERT_EQ(Mag_StopReadMag(), 0);
  EXPECT_EQ(sim::StripeCycle(reader()), sim::CycleState::kIdle);

  // Disarmed: the reader's status leaves the caller's value alone; nothing to fetch.
  status = 7;
  EXPECT_EQ(Mag_GetStatus(&status), 0);
  EXPECT_EQ(status, 7);
  EXPECT_EQ(Mag_GetMagData(t1.data(), t2.data(), t3.data(), &l1, &l2, &l3), -58);

  // 60 08 01 as a nibble frame: 16 bytes on the wire.
  EXPECT_EQ(HeardLines().front(), "9600 nibble 02 30 30 30 34 33 32 36 30 30 38 30 31 35 3B 03");
}

}  // namespace
}  // namespace mireq::testing
