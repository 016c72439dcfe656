// The stripe exports on the HID route against the simulator's virtual HID device, on a fake
// clock: the time-outs and the cancel that follows them cost no real time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "platform/fake_clock.h"
#include "session/reader_context.h"
#include "sim/stripe_head.h"
#include "sim/virtual_hid.h"

namespace mireq::testing {
namespace {

using ::testing::ElementsAre;
using ByteVec = std::vector<std::uint8_t>;

// Runs the stripe exports over the HID route and checks three things: the return code, the
// caller's buffers and the frames that reached the virtual device. SetUp clears the shared reader
// context, then attaches this fixture's device and fake clock to the HID session. That order
// matters, since the reset selects the HID port the exports will use. Tests put a card or a head
// fault into the simulator through Swipe and Head, call an export, and read back what was sent
// with Bodies.
class StripeHidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();  // port 2001: HID
    session::Hid().Attach(device, clock);
  }
  void TearDown() override { session::ResetReaderContext(); }

  void Swipe(const sim::StripeCard& card) { sim::SwipeStripe(simulator, card); }
  template <typename Fn>
  void Head(Fn&& fn) {
    simulator.WithReader([&](sim::Reader& r) { fn(r.state().stripe); });
  }
  // The command bodies sent, one per frame (reports hold whole frames here: all are short).
  std::vector<ByteVec> Bodies() {
    std::vector<ByteVec> bodies;
    for (const auto& report : device.output_reports()) {
      // Bytes 2 and 3 hold the body length, high byte first, and the body starts at byte 4: a
      // length of 00 03 yields the three bytes 32 60 05.
      const std::size_t length = report[2] * 256u + report[3];
      bodies.emplace_back(report.begin() + 4, report.begin() + 4 + length);
    }
    return bodies;
  }

  platform::FakeClock clock;
  sim::Simulator simulator;
  // Declared after the simulator and the clock because it is constructed from both, and members
  // are built in declaration order.
  sim::VirtualHid device{simulator, clock};
  std::array<char, 256> t1{};
  std::array<char, 1024> t2{};
  std::array<char, 1024> t3{};
};

const ByteVec kRead = {0x32, 0x60, 0x05};
const ByteVec kCancel = {0x32, 0x60, 0x07};

TEST_F(StripeHidTest, ReadCopiesTracksTwoAndThreeWhateverTheSelection) {
  Swipe({"T1", "6222=2512", "99"});
  t2.fill('.');
  t3.fill('.');
  ASSERT_EQ(MagStripeReadInfo(5, 0, t2.data(), t3.data(), 3), 0);
  // The nine characters of track 2 are followed by the filler dot, so the copy wrote no zero after
  // them.
  EXPECT_EQ(std::string(t2.data(), 10), "6222=2512.");  // no terminator of its own
  EXPECT_EQ(std::string(t3.data(), 3), "99.");
  EXPECT_THAT(Bodies(), ElementsAre(kRead));
}

TEST_F(StripeHidTest, TrackLengthsMustAddUpToTheReply) {
  const sim::StripeCard card{"", std::string(37, '2'), ""};
  struct Case {
    int extra_length;
    int result;
  };
  // Track 2 has 37 characters; a stated length one too long or one too short gives -5, and the
  // zeroed buffer stays empty.
  for (const Case c : {Case{0, 0}, Case{1, -5}, Case{-1, -5}}) {
    Swipe(card);
    Head([&](sim::StripeHeadState& h) { h.extra_length = c.extra_length; });
    t2.fill(0);
    t3.fill('.');
    EXPECT_EQ(MagStripeReadInfo(23, 0, t2.data(), t3.data(), 3), c.result) << c.extra_length;
    EXPECT_EQ(std::string(t2.data()), c.result == 0 ? card.track2 : "");
    EXPECT_EQ(t3[0], '.');  // an empty track 3 is never copied
  }
}

TEST_F(StripeHidTest, ReadWithoutSwipeTimesOutAndCancels) {
  EXPECT_EQ(MagStripeReadInfo(23, 0, t2.data(), t3.data(), 2), -3);
  EXPECT_THAT(Bodies(), ElementsAre(kRead, kCancel));
  EXPECT_EQ(t2[0], 0);
}

TEST_F(StripeHidTest, ThreeTrackReadDoesNothing) {
  Swipe({"T1", "22", "33"});
  t1.fill('.');
  EXPECT_EQ(MagStripeReadInfo_T(t1.data(), t2.data(), t3.data(), 2), 0);
  // The call reports success, yet no report goes out and the filler in the track 1 buffer
  // survives.
  EXPECT_TRUE(device.output_reports().empty());
  EXPECT_EQ(t1[0], '.');
}

TEST_F(StripeHidTest, WriteSendsBothTracksWhateverTheSelection) {
  Swipe({"T1", "22", "33"});
  char track2[] = "6228=3012";
  char track3[] = "996228";
  ASSERT_EQ(MagStripeWriteInfo(2, 0, track2, track3, 3), 0);
  const auto written = sim::LastWrittenStripe(simulator);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->track2, track2);
  EXPECT_EQ(written->track3, track3);
  // The 9 and 6 are the lengths of the two tracks; their characters follow back to back with no
  // separator, so the lengths alone divide them.
  const ByteVec body = {0x32, 0x60, 0x06, 0x00, 9,   6,   '6', '2', '2', '8', '=',
                        '3',  '0',  '1',  '2',  '9', '9', '6', '2', '2', '8'};
  EXPECT_THAT(Bodies(), ElementsAre(body));
}

TEST_F(StripeHidTest, WriteWithoutSwipeTimesOutAfterTheCancel) {
  char track2[] = "22";
  EXPECT_EQ(MagStripeWriteInfo(23, 0, track2, nullptr, 2), -3);
  // A null track 3 is accepted: the write frame still goes out, and the cancel follows as the
  // second frame.
  ASSERT_EQ(Bodies().size(), 2u);
  EXPECT_EQ(Bodies()[1], kCancel);
}

TEST_F(StripeHidTest, ReadCycle) {
  int status = 9;
  EXPECT_EQ(Mag_GetStatus(&status), 0);  // not armed: 6A 00 leaves the value
  EXPECT_EQ(status, 9);
  ASSERT_EQ(Mag_StartReadCard(), 0);
  ASSERT_EQ(Mag_GetStatus(&status), 0);
  EXPECT_EQ(status, 0);
  Swipe({"T1", "22", "333"});
  ASSERT_EQ(Mag_GetStatus(&status), 0);
  EXPECT_EQ(status, 1);
  int l1 = 0, l2 = 0, l3 = 0;
  ASSERT_EQ(Mag_GetMagData(t1.data(), t2.data(), t3.data(), &l1, &l2, &l3), 0);
  // The returned length bounds the string, so this check does not depend on a terminator.
  EXPECT_EQ(std::string(t3.data(), l3), "333");
  EXPECT_EQ(l1, 2);
  ASSERT_EQ(Mag_StopReadMag(), 0);
  EXPECT_EQ(sim::StripeCycle(simulator), sim::CycleState::kIdle);
}

TEST_F(StripeHidTest, NoReaderIsMinusOne) {
  device.Unplug();
  // Closing after the unplug drops the session's open connection too, so neither export can go on
  // using it.
  session::Hid().Close();
  EXPECT_EQ(MagStripeReadInfo(23, 0, t2.data(), t3.data(), 2), -1);
  EXPECT_EQ(Mag_StartReadCard(), -1);
}

}  // namespace
}  // namespace mireq::testing
