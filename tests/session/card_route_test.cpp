// The chooser: the route and ports each kind of operation gets from the Reader context. The IC
// card operations asked the rule with an operation of their own (to hear of PC/SC) and then the
// serial or HID route of "other" operations; their rule now says it once: on the library's
// port numbers a card operation goes over the serial line, never to the library.
#include "session/card_route.h"

#include <gtest/gtest.h>

#include "session/slot_link.h"

namespace mireq::session {
namespace {

class CardRouteTest : public ::testing::Test {
 protected:
  void TearDown() override { ResetReaderContext(); }
};

TEST_F(CardRouteTest, EachOperationTakesTheRouteOfThePortNumber) {
  struct Case {
    std::int32_t port;
    Operation operation;
    Route route;
  };
  const Case cases[] = {
      {3, Operation::kIcCard, Route::kSerial},
      {3, Operation::kIdCardRead, Route::kSerial},
      {1001, Operation::kIcCard, Route::kSerial},
      {1001, Operation::kOther, Route::kSerial},
      {1001, Operation::kIdCardRead, Route::kLibrary},
      {2000, Operation::kConnection, Route::kLibrary},
      {2001, Operation::kIcCard, Route::kHid},
      {2001, Operation::kIdCardRead, Route::kHid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    Context().port_number = c.port;
    const CardRoute chosen = ChooseCardRoute(c.operation);
    EXPECT_EQ(chosen.route, c.route);
    if (c.route == Route::kLibrary) {
      EXPECT_EQ(chosen.card, nullptr);
      EXPECT_EQ(chosen.link, nullptr);
      continue;
    }
    // The card port and the command port are of the same link.
    ASSERT_NE(chosen.card, nullptr);
    ASSERT_NE(chosen.link, nullptr);
    EXPECT_EQ(chosen.card->route(), c.route);
    EXPECT_EQ(chosen.link->kind(), c.route);
  }
}

TEST_F(CardRouteTest, ThePolicyGoesWithThePortUntilTheNextChoice) {
  Context().port_number = 2001;
  CardPort& slots = *ChooseCardRoute(Operation::kIcCard, kSlotCommandPolicy).card;
  EXPECT_EQ(slots.policy().target, CardPolicy::Target::kActiveOrSecondContact);
  EXPECT_TRUE(slots.policy().raw_as_given);
  CardPort& application = *ChooseCardRoute(Operation::kIcCard).card;
  EXPECT_EQ(application.policy().target, CardPolicy::Target::kActiveSlot);
  EXPECT_FALSE(application.policy().raw_as_given);
}

}  // namespace
}  // namespace mireq::session
