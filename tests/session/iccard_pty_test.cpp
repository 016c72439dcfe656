// IC card slot exports against the simulated reader on a pty (COM3): the frames on the wire
// and the answers of the simulator's cards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "session/card_route.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/ic_slots.h"
#include "support/simulated_reader.h"

namespace mireq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A payment-style card: an application with records of 16 bytes and a 254-byte file.
std::shared_ptr<sim::FileCard> MakeCard() {
  auto card = std::make_shared<sim::FileCard>(Bytes{0x3B, 0x6C, 0x00, 0x00, 0x01, 0x02});
  sim::FileCard::Df& app = card->AddDf(0x3F01, {0xA0, 0x00, 0x00, 0x03, 0x33, 0x01, 0x01, 0x01});
  app.fci = {0x6F, 0x08, 0x84, 0x06, 0xA0, 0x00, 0x00, 0x03, 0x33, 0x01};
  app.efs[1].records = {Bytes(16, 0x70)};
  app.efs[2].binary = Bytes(254, 0x5A);
  return card;
}

class IcCardPty : public testing::SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    session::ResetCardSlots();
  }
  void TearDown() override {
    session::ResetCardSlots();
    SimulatedReaderTest::TearDown();
  }
  void Connect(char extension = '0') { ASSERT_EQ(Dev_Connect(kComPort, extension, 9600), 0); }
  void Cards(const std::function<void(sim::IcCards&)>& fn) {
    reader().WithReader([&](sim::Reader& r) { fn(r.state().ic); });
  }
  int PowerOn(int card_type) {
    int length = -1;
    const int r = ICCardPowerOn(card_type, 2, atr.data(), &length);
    atr_length = length;
    return r;
  }
  int Send(const Bytes& apdu) {
    int length = -1;
    const int r =
        ICCardSendCommand(0, apdu.data(), static_cast<int>(apdu.size()), rpdu.data(), &length);
    answer.assign(rpdu.begin(), rpdu.begin() + std::max(length, 0));
    return r;
  }
  std::string LastHeard() {
    const auto lines = HeardLines();
    return lines.empty() ? "" : lines.back();
  }

  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  std::array<unsigned char, 512> rpdu{};
  Bytes answer;
};

const Bytes kSelectApp = {0x00, 0xA4, 0x04, 0x00, 0x08, 0xA0, 0x00,
                          0x00, 0x03, 0x33, 0x01, 0x01, 0x01};

TEST_F(IcCardPty, AutomaticChoiceFindsTheCardInTheFieldAndApdusFollowIt) {
  Cards([](sim::IcCards& ic) { ic.field.Insert(MakeCard()); });
  Connect();
  ASSERT_EQ(PowerOn(2), 0);
  EXPECT_EQ(atr_length, 6);
  EXPECT_EQ(session::CardSlots().serial, session::Slot::kContactless);
  ASSERT_EQ(Send(kSelectApp), 0);
  EXPECT_EQ(answer.size(), 12u);
  EXPECT_THAT(Bytes(answer.end() - 2, answer.end()), ElementsAre(0x90, 0x00));
  // STX, nibble text of 00 10 32 26 FF <select>...
  EXPECT_THAT(LastHeard(), HasSubstr("nibble 02 30 30 31 30 33 32 32 36 3F 3F"));

  // Powered off, the slot stays the field's.
  ASSERT_EQ(ICCardPowerOff(), 0);
  EXPECT_EQ(Send(kSelectApp), -26);  // the card is no longer powered
  EXPECT_THAT(LastHeard(), HasSubstr("32 36 3F 3F"));
}

TEST_F(IcCardPty, CardStatusFollowsTheContactSlot) {
  Connect();
  int status = 0;
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 5);
  Cards([](sim::IcCards& ic) { ic.contact.Insert(MakeCard()); });
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(PowerOn(0), 0);
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 1);

  for (int selector : {26, 28}) {
    ASSERT_EQ(ModifiedCommandselect(selector), 0);
    ASSERT_EQ(ICCardGetCardStatus(&status), 0);
    EXPECT_EQ(status, 1);
  }
  ASSERT_EQ(ModifiedCommandselect(5), 0);
  EXPECT_EQ(ICCardGetCardStatus(&status), -100);
  EXPECT_EQ(status, -100);
}

TEST_F(IcCardPty, HexCommandSetsFollowSixCAndSixtyOneOnTheContactSlot) {
  Cards([](sim::IcCards& ic) { ic.contact.Insert(MakeCard()); });
  Connect();
  for (int selector : {26, 28}) {
    SCOPED_TRACE(selector);
    ASSERT_EQ(ModifiedCommandselect(selector), 0);
    ASSERT_EQ(PowerOn(0), 0);
    reader().ClearRecording();
    // Through ICCardSendCommand the host sees the card's T=0 answers as they are.
    ASSERT_EQ(Send(kSelectApp), 0);
    EXPECT_THAT(answer, ElementsAre(0x61, 0x0A));
    ASSERT_EQ(Send({0x00, 0xB2, 0x01, 0x0C, 0x00}), 0);
    EXPECT_THAT(answer, ElementsAre(0x6C, 0x10));

    // The card APDU exchange answers them itself.
    std::array<std::uint8_t, 512> response{};
    std::size_t length = 0;
    reader().ClearRecording();
    ASSERT_EQ(session::ChooseCardRoute(session::Operation::kIcCard)
                  .card->ExchangeRaw(2, kSelectApp, response, length),
              0);
    ASSERT_EQ(length, 12u);
    EXPECT_EQ(response[0], 0x6F);
    const auto heard = HeardLines();
    ASSERT_EQ(heard.size(), 2u);
    // '&' or '(' then Hex text of 33 05 00 C0 00 00 0A <check>
    EXPECT_THAT(heard[1], HasSubstr("33 33 30 35 30 30 43 30 30 30 30 30 30 41"));

    reader().ClearRecording();
    ASSERT_EQ(session::ChooseCardRoute(session::Operation::kIcCard)
                  .card->ExchangeRaw(2, Bytes{0x00, 0xB2, 0x01, 0x0C, 0x00}, response, length),
              0);
    EXPECT_EQ(length, 18u);
    ASSERT_EQ(HeardLines().size(), 2u);
    EXPECT_THAT(HeardLines()[1], HasSubstr("30 30 42 32 30 31 30 43 31 30"));  // P3 = 10

    // 254 data bytes and 90 00: the reply's length byte wraps to 0.
    ASSERT_EQ(session::ChooseCardRoute(session::Operation::kIcCard)
                  .card->ExchangeRaw(2, Bytes{0x00, 0xB0, 0x82, 0x00, 0x00}, response, length),
              0);
    ASSERT_EQ(length, 256u);
    EXPECT_EQ(response[253], 0x5A);
    EXPECT_EQ(response[254], 0x90);
    EXPECT_EQ(response[255], 0x00);
    ASSERT_EQ(ICCardPowerOff(), 0);
  }
}

TEST_F(IcCardPty, SerialSlotExportsNeedDevConnect) {
  std::array<unsigned char, 128> data{};
  int length = 0;
  session::Context().port_number = kComPort;
  EXPECT_EQ(ICCardPowerOn(0, 1, data.data(), &length), -20);
  EXPECT_EQ(ICCardPowerOff(), -20);
  int status = 0;
  EXPECT_EQ(ICCardGetCardStatus(&status), -20);
  EXPECT_TRUE(Heard().empty());
}

TEST_F(IcCardPty, OverlongApduIsRefusedBeforeAnythingIsSent) {
  Cards([](sim::IcCards& ic) { ic.field.Insert(MakeCard()); });
  Connect();
  ASSERT_EQ(PowerOn(1), 0);
  reader().ClearRecording();
  Bytes apdu = {0x00, 0xD6, 0x00, 0x00, 0xF5};
  apdu.resize(250, 0x11);
  EXPECT_EQ(Send(apdu), -11);
  EXPECT_TRUE(Heard().empty());
}

}  // namespace
}  // namespace mireq
