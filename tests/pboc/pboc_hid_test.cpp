// A whole PBOC transaction through the exports over the simulator's virtual HID device, with the
// simulator's PBOC card in the contact slot (time on a fake clock).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "link/card_slot.h"
#include "link/reader_context.h"
#include "pboc/application.h"
#include "pboc/hex.h"
#include "platform/fake_clock.h"
#include "sim/ic_slots.h"
#include "sim/pboc_card.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace mireq::pboc {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004CAFE";

class PbocHid : public ::testing::Test {
 protected:
  void SetUp() override {
    link::ResetReaderContext();
    link::ResetCardSlots();
    ProcessPbocState() = PbocState{};
    link::Hid().Attach(device, clock);
    card = std::make_shared<sim::PbocCard>();
    simulator.WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(card); });
    std::array<unsigned char, 128> atr{};
    int atr_length = 0;
    ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
  }
  void TearDown() override {
    link::ResetCardSlots();
    link::ResetReaderContext();
  }

  platform::FakeClock clock;
  sim::Simulator simulator;
  sim::VirtualHid device{simulator, clock};
  std::shared_ptr<sim::PbocCard> card;
};

TEST_F(PbocHid, WholeTransaction) {
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  ASSERT_EQ(ICCardReadInfo(0, 5, "AEGU", info, &info_length), 0);
  EXPECT_STREQ(info,
               "A0166212345678901234E0386212345678901234=30122010000012345000F"
               "G012000000010000U0049000");

  char field55[MIREQ_ARQC_SIZE];
  int field55_length = 0;
  ASSERT_EQ(ICCardGenARQC(0, 5, kTransaction, field55, &field55_length), 0);
  const std::string text = field55;
  ASSERT_THAT(text, StartsWith("9F2608"));

  const auto arqc = testing::Hex(text.substr(6, 16));
  const std::uint8_t approved[2] = {'0', '0'};
  const auto arpc = card->IssuerArpc(arqc, approved);
  // Over HID the issuer's text starts at its fourth character.
  const std::string issuer = "XYZ910A" + testing::ToHex({arpc.begin(), arpc.end()}) + "3030" +
                             "7218"
                             "9F180400000001"
                             "860F84DA9F790A00000002000011223344";
  char result[MIREQ_SCRIPT_RESULT_SIZE] = {};
  ASSERT_EQ(ICCardExecScript(0, 5, kTransaction, issuer.c_str(), nullptr, nullptr, result), 0);
  EXPECT_STREQ(result, "DF31052000000001");
  EXPECT_EQ(testing::ToHex(card->balance()), "000000020000");

  static char log[MIREQ_CARD_INFO_SIZE];
  int log_length = 0;
  ASSERT_EQ(ICCardGetTransDetail(0, 5, 3, log, &log_length), 0);
  EXPECT_THAT(std::string(log), HasSubstr("X00500015|P012"));
  ASSERT_EQ(ICCardGetLoadLog(0, 5, 3, log, &log_length), 0);
  EXPECT_THAT(std::string(log), StartsWith("R0040156S006241201"));
  EXPECT_EQ(ICCardPowerOff(), 0);
  EXPECT_GT(device.output_reports().size(), 20u);  // every step went over the HID device
}

TEST_F(PbocHid, UnpluggedDeviceFailsTheReadAndTheNextReadWorksAgain) {
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  device.Unplug();
  EXPECT_NE(ICCardReadInfo(0, 5, "A", info, &info_length), 0);
  device.Plug();
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
  ASSERT_EQ(ICCardReadInfo(0, 5, "A", info, &info_length), 0);
  EXPECT_STREQ(info, "A0166212345678901234");
}

}  // namespace
}  // namespace mireq::pboc
