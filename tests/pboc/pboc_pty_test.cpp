// A whole PBOC transaction through the exports against the simulated reader on a pty (COM3),
// with the simulator's PBOC card in the contact slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "link/card_slot.h"
#include "pboc/application.h"
#include "pboc/hex.h"
#include "sim/ic_slots.h"
#include "sim/pboc_card.h"
#include "support/simulated_reader.h"

namespace mireq::pboc {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004CAFE";

class PbocPty : public mireq::testing::SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    link::ResetCardSlots();
    ProcessPbocState() = PbocState{};
    card = std::make_shared<sim::PbocCard>();
    reader().WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(card); });
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    std::array<unsigned char, 128> atr{};
    int atr_length = 0;
    ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
  }
  void TearDown() override {
    link::ResetCardSlots();
    SimulatedReaderTest::TearDown();
  }
  // Heard lines whose text holds needle.
  std::size_t HeardWith(const std::string& needle) {
    std::size_t n = 0;
    for (const auto& line : HeardLines()) n += line.find(needle) != std::string::npos;
    return n;
  }

  std::shared_ptr<sim::PbocCard> card;
};

TEST_F(PbocPty, WholeTransactionOverTheSerialLine) {
  reader().ClearRecording();
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  ASSERT_EQ(ICCardReadInfo(0, 5, "AEGU", info, &info_length), 0);
  EXPECT_STREQ(info,
               "A0166212345678901234E0386212345678901234=30122010000012345000F"
               "G012000000010000U0049000");
  EXPECT_EQ(info_length, static_cast<int>(std::strlen(info)));
  // The read ran at 115200 and went back to 9600; the card commands went at the fast speed.
  EXPECT_GT(HeardWith("115200 nibble"), 5u);
  EXPECT_EQ(reader().Rate(), 9600);

  char field55[MIREQ_ARQC_SIZE];
  int field55_length = 0;
  ASSERT_EQ(ICCardGenARQC(0, 5, kTransaction, field55, &field55_length), 0);
  const std::string text = field55;
  EXPECT_THAT(text, StartsWith("9F2608"));
  EXPECT_THAT(text, HasSubstr("9F270180"));
  EXPECT_EQ(card->last_cdol1_data().size(), 52u);

  const auto arqc = testing::Hex(text.substr(6, 16));
  const std::uint8_t approved[2] = {'0', '0'};
  const auto arpc = card->IssuerArpc(arqc, approved);
  const std::string issuer = "910A" + testing::ToHex({arpc.begin(), arpc.end()}) + "3030" +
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
}

TEST_F(PbocPty, NullArgumentsAndRefusedInput) {
  char info[16];
  int length = -1;
  EXPECT_EQ(ICCardReadInfo(0, 5, nullptr, info, &length), -21);
  EXPECT_EQ(ICCardReadInfo(0, 5, "a", info, &length), -11);
  EXPECT_EQ(length, 0);
  char field55[MIREQ_ARQC_SIZE];
  EXPECT_EQ(ICCardGenARQC(0, 5, nullptr, field55, &length), -39);
  EXPECT_EQ(ICCardExecScript(0, 5, kTransaction, "9108", nullptr, nullptr, nullptr), -21);
}

}  // namespace
}  // namespace mireq::pboc
