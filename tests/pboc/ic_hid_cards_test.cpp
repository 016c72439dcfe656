// IC card slot, ETC and M1 exports on the HID route against the simulator's virtual HID device
// (time on a fake clock).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Built once the simulator's virtual HID device is part of the tree.
#if __has_include("sim/virtual_hid.h")
#include "Mireq_GetCardInfo.h"
#include "platform/fake_clock.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/ic_slots.h"
#include "sim/virtual_hid.h"

namespace mireq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const Bytes kEtcNumber = {0x44, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10};

class HidCards : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();
    session::Hid().Attach(device, clock);
  }
  void TearDown() override { session::ResetReaderContext(); }

  void Cards(const std::function<void(sim::IcCards&)>& fn) {
    simulator.WithReader([&](sim::Reader& r) { fn(r.state().ic); });
  }
  // The body of the n-th frame sent (from the first output report: ID, STX, length, body).
  Bytes BodyOf(std::size_t n) {
    const auto& report = device.output_reports().at(n);
    const std::size_t length = report[2] << 8 | report[3];
    return Bytes(report.begin() + 4, report.begin() + 4 + std::min<std::size_t>(length, 60));
  }
  std::size_t Sent() { return device.output_reports().size(); }

  platform::FakeClock clock;
  sim::Simulator simulator;
  sim::VirtualHid device{simulator, clock};
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
};

TEST_F(HidCards, AutomaticChoiceWithACardOnlyInTheFieldSendsLaterApdusToFF) {
  Cards([](sim::IcCards& ic) { ic.field.Insert(sim::MakeEtcCard(kEtcNumber)); });
  ASSERT_EQ(ICCardPowerOn(2, 2, atr.data(), &atr_length), 0);
  EXPECT_EQ(session::CardSlots().hid, session::Slot::kContactless);
  const unsigned char select[] = {0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01};
  std::array<unsigned char, 512> rpdu{};
  int length = 0;
  device.ClearOutputReports();
  ASSERT_EQ(ICCardSendCommand(0, select, sizeof select, rpdu.data(), &length), 0);
  EXPECT_THAT(Bytes(rpdu.begin(), rpdu.begin() + length), ElementsAre(0x90, 0x00));
  EXPECT_THAT(BodyOf(0), ElementsAre(0x32, 0x26, 0xFF, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01));
}

TEST_F(HidCards, PowerOffClearsTheSlotAndASecondOneSendsNothing) {
  Cards([](sim::IcCards& ic) { ic.second.Insert(sim::MakeEtcCard(kEtcNumber)); });
  ASSERT_EQ(ICCardPowerOn(10, 2, atr.data(), &atr_length), 0);
  ASSERT_EQ(ICCardPowerOff(), 0);
  EXPECT_THAT(BodyOf(Sent() - 1), ElementsAre(0x32, 0x23, 0x10));
  const std::size_t sent = Sent();
  EXPECT_EQ(ICCardPowerOff(), 0);
  EXPECT_EQ(Sent(), sent);
  const unsigned char apdu[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  std::array<unsigned char, 512> rpdu{};
  int length = 0;
  EXPECT_EQ(ICCardSendCommand(0, apdu, sizeof apdu, rpdu.data(), &length), -27);
  EXPECT_EQ(Sent(), sent);
  EXPECT_EQ(ICCardPowerOn(16, 2, atr.data(), &atr_length), -1);
}

TEST_F(HidCards, CardStatusFromTheContactSlot) {
  int status = 0;
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 5);
  Cards([](sim::IcCards& ic) { ic.contact.Insert(sim::MakeEtcCard(kEtcNumber)); });
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 1);
}

TEST_F(HidCards, EtcSelectThatTimesOutDoesNotEndTheRead) {
  Cards([](sim::IcCards& ic) { ic.field.Insert(sim::MakeEtcCard(kEtcNumber)); });
  ASSERT_EQ(ICCardPowerOn(1, 2, atr.data(), &atr_length), 0);
  // Select the file first, so the read that follows a lost SELECT still finds it.
  char number[21] = {};
  ASSERT_EQ(ETC_ReadCardNum(number, 1), 0);
  sim::Faults silent;
  silent.silence = true;
  silent.replies = 1;
  simulator.SetFaults(silent);
  std::memset(number, '#', sizeof number);
  EXPECT_EQ(ETC_ReadCardNum(number, 1), 0);
  EXPECT_STREQ(number, "440123456789ABCDEF10");

  sim::Faults always_silent;
  always_silent.silence = true;
  simulator.SetFaults(always_silent);
  EXPECT_EQ(ETC_ReadCardNum(number, 1), -3);
  simulator.ClearFaults();
  Cards([](sim::IcCards& ic) { ic.field.powered = false; });
  EXPECT_EQ(ETC_ReadCardNum(number, 1), -26);
}

TEST_F(HidCards, M1CycleAndNegativeValue) {
  Cards([](sim::IcCards& ic) { ic.m1 = std::make_shared<sim::M1Card>(); });
  unsigned char type = 0, uid_length = 0;
  char uid[21] = {};
  ASSERT_EQ(M1Card_Request(100, &type, uid, &uid_length), 0);
  EXPECT_STREQ(uid, "DEADBEEF");
  const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(M1Card_Authentication(0x61, 1, key), 0);
  ASSERT_EQ(M1Card_initVal(5, -100), 0);
  int value = 0;
  ASSERT_EQ(M1Card_ReadVal(5, &value), 0);
  EXPECT_EQ(value, -100);
  ASSERT_EQ(M1Card_DecreaseVal(5, -1), 0);
  EXPECT_THAT(BodyOf(Sent() - 1), ElementsAre(0x32, 0x48, 0x05, 0xFF, 0xFF, 0xFF, 0xFF));
  ASSERT_EQ(M1Card_Transfer(5), 0);
  ASSERT_EQ(M1Card_ReadVal(5, &value), 0);
  EXPECT_EQ(value, -99);
  EXPECT_EQ(M1Card_ReadVal(4, &value), -26);
}

}  // namespace
}  // namespace mireq

#endif  // __has_include("sim/virtual_hid.h")
