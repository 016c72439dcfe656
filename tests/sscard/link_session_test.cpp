// The card session over the command ports of the reader's links: how long each step waits, and
// the time a silent reader costs a whole read, on a fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "session/card_slot.h"
#include "session/slot_link.h"
#include "sscard/card_files.h"
#include "sscard/link_session.h"
#include "support/fake_line.h"
#include "support/scripted_command_port.h"

namespace mireq::sscard {
namespace {

using testing::ScriptedCommandPort;
using testing::ScriptedReply;

struct WaitCase {
  const char* rule;
  Route route;
  std::int32_t selector;
  std::int32_t power_off_wait;
};

TEST(LinkCardSession, PowerOffWaitsAsTheRouteSays) {
  const WaitCase cases[] = {
      {"serial, nibble frames: the receiver's 10 s", Route::kSerial, session::kSelectorNibble, 10},
      {"serial, '&' hex frames", Route::kSerial, session::kSelectorAmp, 10},
      {"serial, '(' hex frames", Route::kSerial, session::kSelectorParen, 10},
      {"HID: as ICCardPowerOff", Route::kHid, session::kSelectorNibble, session::kFixedWaitSeconds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    session::ResetCardSlots();
    ScriptedCommandPort port(c.route);
    port.Then(ScriptedReply::Ok({0x3B, 0x00})).Then(ScriptedReply::Ok());
    LinkCardSession card(port, port, c.selector);
    ASSERT_EQ(card.PowerOn(1), MIREQ_OK);
    card.PowerOffAndClose();
    ASSERT_EQ(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[0].wait.serial.timeout, 1);
    EXPECT_EQ(port.sent[1].wait.serial.timeout, c.power_off_wait);
    EXPECT_EQ(port.sent[1].wait.hid.timeout, c.power_off_wait);
  }
  session::ResetCardSlots();
}

TEST(LinkCardSession, SilentSerialReaderCostsThePowerOnAndTheTenSecondPowerOff) {
  testing::FakeLine line;
  const link::SerialPolicy policy{false, 3, 9600, '0'};
  link::SerialCommandPort port(line, policy);
  link::SerialCommandPort power_off_port(line, policy);
  LinkCardSession card(port, power_off_port, session::kSelectorNibble);
  std::array<char, 350> data{};
  const std::int64_t start = line.now();
  EXPECT_EQ(ReadSocialSecurityEf05(card, data.data(), 1), kStepPowerOn);
  // 1 s and 10 s, each with the text receiver's 300 ms beyond it.
  EXPECT_EQ(line.now() - start, 1300 + 10300);
  EXPECT_EQ(line.writes.size(), 2u);  // power-on, power-off
  EXPECT_FALSE(line.IsOpen());
  session::ResetCardSlots();
}

}  // namespace
}  // namespace mireq::sscard
