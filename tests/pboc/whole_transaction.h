// One whole transaction through the exports with the simulator's PBOC card in the contact slot:
// the same steps and the same expected texts whichever transport carries the commands.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "pboc/application.h"
#include "pboc/hex.h"
#include "session/card_slot.h"
#include "sim/ic_slots.h"
#include "sim/pboc_card.h"
#include "sim/simulator.h"

namespace mireq::pboc::testing {

inline constexpr char kWholeTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004CAFE";

// Fresh slots and transaction state, and a new card in the contact slot (not yet powered).
inline std::shared_ptr<sim::PbocCard> InsertPbocCard(sim::Simulator& simulator) {
  session::ResetCardSlots();
  ProcessPbocState() = PbocState{};
  auto card = std::make_shared<sim::PbocCard>();
  simulator.WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(card); });
  return card;
}

inline void PowerOnContactCard() {
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
}

// Reads the card, asks for the ARQC, runs the issuer's script with the ARPC the card expects,
// reads both logs and powers the card off. issuer_prefix goes before the issuer's text (the
// HID route skips three characters); after_read runs the transport's own checks of the read.
inline void RunWholeTransaction(sim::PbocCard& card, const std::string& issuer_prefix,
                                const std::function<void()>& after_read) {
  using ::testing::HasSubstr;
  using ::testing::StartsWith;

  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  ASSERT_EQ(ICCardReadInfo(0, 5, "AEGU", info, &info_length), 0);
  EXPECT_STREQ(info,
               "A0166212345678901234E0386212345678901234=30122010000012345000F"
               "G012000000010000U0049000");
  EXPECT_EQ(info_length, static_cast<int>(std::strlen(info)));
  after_read();

  char field55[MIREQ_ARQC_SIZE];
  int field55_length = 0;
  ASSERT_EQ(ICCardGenARQC(0, 5, kWholeTransaction, field55, &field55_length), 0);
  const std::string text = field55;
  ASSERT_THAT(text, StartsWith("9F2608"));
  EXPECT_THAT(text, HasSubstr("9F270180"));
  EXPECT_EQ(card.last_cdol1_data().size(), 52u);

  const auto arqc = Hex(text.substr(6, 16));
  const std::uint8_t approved[2] = {'0', '0'};
  const auto arpc = card.IssuerArpc(arqc, approved);
  const std::string issuer = issuer_prefix + "910A" + ToHex({arpc.begin(), arpc.end()}) + "3030" +
                             "7218"
                             "9F180400000001"
                             "860F84DA9F790A00000002000011223344";
  char result[MIREQ_SCRIPT_RESULT_SIZE] = {};
  ASSERT_EQ(ICCardExecScript(0, 5, kWholeTransaction, issuer.c_str(), nullptr, nullptr, result), 0);
  EXPECT_STREQ(result, "DF31052000000001");
  EXPECT_EQ(ToHex(card.balance()), "000000020000");

  static char log[MIREQ_CARD_INFO_SIZE];
  int log_length = 0;
  ASSERT_EQ(ICCardGetTransDetail(0, 5, 3, log, &log_length), 0);
  EXPECT_THAT(std::string(log), HasSubstr("X00500015|P012"));
  ASSERT_EQ(ICCardGetLoadLog(0, 5, 3, log, &log_length), 0);
  EXPECT_THAT(std::string(log), StartsWith("R0040156S006241201"));
  EXPECT_EQ(ICCardPowerOff(), 0);
}

}  // namespace mireq::pboc::testing
