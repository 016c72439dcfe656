// A whole PBOC transaction through the exports over the simulator's virtual HID device, with the
// simulator's PBOC card in the contact slot (time on a fake clock).
#include <gtest/gtest.h>

#include <memory>

#include "Mireq_GetCardInfo.h"
#include "pboc/whole_transaction.h"
#include "platform/fake_clock.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace mireq::pboc {
namespace {

class PbocHid : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();
    card = testing::InsertPbocCard(simulator);
    session::Hid().Attach(device, clock);
    testing::PowerOnContactCard();
  }
  void TearDown() override {
    session::ResetCardSlots();
    session::ResetReaderContext();
  }

  platform::FakeClock clock;
  sim::Simulator simulator;
  sim::VirtualHid device{simulator, clock};
  std::shared_ptr<sim::PbocCard> card;
};

TEST_F(PbocHid, WholeTransaction) {
  // Over HID the issuer's text starts at its fourth character.
  testing::RunWholeTransaction(*card, "XYZ", [] {});
  EXPECT_GT(device.output_reports().size(), 20u);  // every step went over the HID device
}

TEST_F(PbocHid, UnpluggedDeviceFailsTheReadAndTheNextReadWorksAgain) {
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  device.Unplug();
  EXPECT_NE(ICCardReadInfo(0, 5, "A", info, &info_length), 0);
  device.Plug();
  testing::PowerOnContactCard();
  ASSERT_EQ(ICCardReadInfo(0, 5, "A", info, &info_length), 0);
  EXPECT_STREQ(info, "A0166212345678901234");
}

}  // namespace
}  // namespace mireq::pboc
