// The social-security and health card exports on the HID route against the simulator's virtual
// HID device (fake clock), with the card models in its contact slot.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "platform/fake_clock.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/record_cards.h"
#include "sim/virtual_hid.h"

namespace mireq::testing {
namespace {

// The session state lives outside the fixture, so it is reset before each test attaches its own
// device and clock.
class CardFilesHidTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();
    session::ResetCardSlots();
    session::Hid().Attach(device, clock);
  }
  // Runs before the fixture's members are destroyed, so the context is reset while device and
  // clock still exist.
  void TearDown() override { session::ResetReaderContext(); }

  void Insert(std::shared_ptr<sim::RecordCard> card) {
    simulator.WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(std::move(card)); });
  }
  bool Powered() {
    return simulator.WithReader([](sim::Reader& r) { return r.state().ic.contact.powered; });
  }
  std::string Slot(std::size_t offset) const { return std::string(data.data() + offset); }

  platform::FakeClock clock;
  sim::Simulator simulator;
  // Built from simulator and clock, so it must be declared after both: members are initialised in
  // order of declaration.
  sim::VirtualHid device{simulator, clock};
  std::array<char, 1000> data{};
};

TEST_F(CardFilesHidTest, ReadsPowerOffAndCloseTheLink) {
  Insert(sim::MakeSocialSecurityCard({.without_extended_name = true}));
  ASSERT_EQ(GetEF06data(data.data(), 3), 0);
  EXPECT_EQ(Slot(0), "110101199001011234");
  EXPECT_EQ(Slot(100), "");
  EXPECT_FALSE(Powered());
  EXPECT_FALSE(session::Hid().IsOpen());
  EXPECT_EQ(session::ActiveSlot(mireq::Route::kHid), session::Slot::kNone);

  // A second read in the same test shows that the link opens again after the first one closed it.
  Insert(sim::MakeHealthCard());
  // Clears the first card's text, which could otherwise pass for a result of this read.
  data.fill(0);
  ASSERT_EQ(Get_Ht_EF05data(data.data(), 3), 0);
  EXPECT_EQ(Slot(100),
            std::string(sim::kGbkHealthCommission.begin(), sim::kGbkHealthCommission.end()));
  EXPECT_EQ(Slot(750), "");
  EXPECT_EQ(Slot(950), "110100");
}

// The exports return -1 for the open, -2 for the power-on, -3 for the application and -7 for a
// record. Even a failed read must leave the card unpowered and the link closed.
TEST_F(CardFilesHidTest, StepCodes) {
  struct Case {
    const char* name;
    std::shared_ptr<sim::RecordCard> card;
    int (*read)(char*, int);
    int result;
  };
  const Case cases[] = {
      {"no card: power-on fails", nullptr, GetEF05data, -2},
      {"application refused", sim::MakeSocialSecurityCard({.refuse_application = true}),
       GetEF05data, -3},
      {"EF06 of a health card", sim::MakeHealthCard(), GetEF06data, -3},
      {"no name", sim::MakeSocialSecurityCard({.without_name = true}), GetEF06data, -7},
      {"no city number", sim::MakeHealthCard({.without_city_number = true}), Get_Ht_EF05data, -7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies the shared pointer, as the cases are const. The null one leaves the slot without a
    // card.
    Insert(c.card);
    data.fill(0);
    EXPECT_EQ(c.read(data.data(), 3), c.result);
    EXPECT_FALSE(Powered());
    EXPECT_FALSE(session::Hid().IsOpen());
  }
  // Comes last, because no read can open the link once the device is gone.
  device.Unplug();
  EXPECT_EQ(GetEF05data(data.data(), 3), -1);
}

}  // namespace
}  // namespace mireq::testing
