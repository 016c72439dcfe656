// The record reads' policy on the card port over the reader's links: how long each step waits,
// and the time a silent reader costs a whole read, on a fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "session/card_slot.h"
#include "session/slot_link.h"
#include "sscard/card_files.h"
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

TEST(RecordReadPort, PowerOffWaitsAsTheRouteSays) {
  const WaitCase cases[] = {
      {"serial, nibble frames: the receiver's 10 s", Route::kSerial, session::kCommandSetNibble,
       10},
      {"serial, '&' hex frames", Route::kSerial, session::kCommandSetAmp, 10},
      {"serial, '(' hex frames", Route::kSerial, session::kCommandSetParen, 10},
      {"HID: as ICCardPowerOff", Route::kHid, session::kCommandSetNibble,
       session::kFixedWaitSeconds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    session::ResetCardSlots();
    ScriptedCommandPort port(c.route);
    port.Then(ScriptedReply::Ok({0x3B, 0x00})).Then(ScriptedReply::Ok());
    session::LinkCardPort card(port, port, c.selector, kRecordReadPolicy);
    std::array<std::uint8_t, session::kPowerOnDataSize> atr{};
    std::size_t atr_length = 0;
    ASSERT_EQ(card.PowerOn(session::kCardTypeContact, 1, atr, atr_length), MIREQ_OK);
    card.PowerOff();
    card.Close();
    ASSERT_EQ(port.sent.size(), 2u);
    EXPECT_EQ(port.sent[0].wait.serial.timeout, 1);
    EXPECT_EQ(port.sent[1].wait.serial.timeout, c.power_off_wait);
    EXPECT_EQ(port.sent[1].wait.hid.timeout, c.power_off_wait);
  }
  session::ResetCardSlots();
}

TEST(RecordReadPort, SilentSerialReaderCostsThePowerOnAndTheTenSecondPowerOff) {
  testing::FakeLine line;
  const link::SerialPolicy policy{false, 3, 9600, '0'};
  link::SerialCommandPort port(line, policy);
  link::SerialCommandPort power_off_port(line, policy);
  session::LinkCardPort card(port, power_off_port, session::kCommandSetNibble, kRecordReadPolicy);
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
