// The IC card exports over the PC/SC route through a real pcscd, whose vpcd readers hold the
// simulator's cards; each answer is checked against the same card over the serial line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "pboc/whole_transaction.h"
#include "session/reader_context.h"
#include "sim/m1_card_model.h"
#include "sim/record_cards.h"
#include "support/pcsc_daemon.h"
#include "support/simulated_reader.h"

namespace mireq {
namespace {

using testing::kVpcdReader0;
using testing::kVpcdReader1;
using testing::VpcdCardInReader;

class PcscDaemonRoute : public testing::SimulatedReaderTest {
 protected:
  static void SetUpTestSuite() {
    daemon_ = new testing::PcscDaemon;
    skip_ = daemon_->Start();
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    SimulatedReaderTest::SetUp();
    ::unsetenv("MIREQ_PCSC");
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  }
  void TearDown() override {
    ::unsetenv("MIREQ_PCSC");
    if (skip_.empty()) SimulatedReaderTest::TearDown();
  }

  // What an unchanged program does: the setting in its environment, read on first use.
  void SetPcscVariable(const char* value) {
    ::setenv("MIREQ_PCSC", value, 1);
    session::Context().pcsc_configured = false;
  }
  void Serial() {
    ::unsetenv("MIREQ_PCSC");
    session::Context().pcsc_configured = false;
  }
  std::unique_ptr<VpcdCardInReader> Insert(std::unique_ptr<sim::VpcdCard> card,
                                           sim::VpcdOptions options = {}) {
    auto in_reader = std::make_unique<VpcdCardInReader>(*daemon_, std::move(card), options);
    EXPECT_TRUE(in_reader->ready());
    return in_reader;
  }
  std::shared_ptr<sim::ApduCard> ContactCard() {
    return reader().WithReader([](sim::Reader& r) { return r.state().ic.contact.card; });
  }

  static int PowerOn(int card_type, std::string& atr) {
    std::array<unsigned char, 128> bytes{};
    int length = 0;
    const int r = ICCardPowerOn(card_type, 5, bytes.data(), &length);
    atr = r == 0 ? pboc::testing::ToHex({bytes.data(), bytes.data() + length}) : "";
    return r;
  }
  static std::string Send(const std::string& apdu_hex) {
    const auto apdu = pboc::testing::Hex(apdu_hex);
    std::array<unsigned char, 512> response{};
    int length = 0;
    const int r =
        ICCardSendCommand(0, apdu.data(), static_cast<int>(apdu.size()), response.data(), &length);
    return r == 0 ? pboc::testing::ToHex({response.data(), response.data() + length})
                  : std::to_string(r);
  }

  // What a program sees of why its last call failed.
  static std::string LastErrorText() {
    std::array<char, MIREQ_LAST_ERROR_TEXT_SIZE> text{};
    EXPECT_EQ(Mireq_GetLastErrorText(text.data(), static_cast<int>(text.size())), 0);
    return text.data();
  }

  static testing::PcscDaemon* daemon_;
  static std::string skip_;
};

testing::PcscDaemon* PcscDaemonRoute::daemon_ = nullptr;
std::string PcscDaemonRoute::skip_;

TEST_F(PcscDaemonRoute, WholeTransactionAsOverTheSerialLine) {
  auto card = pboc::testing::InsertPbocCard(reader());
  auto in_reader = Insert(sim::MakeVpcdCpuCard(card, true));
  SetPcscVariable(kVpcdReader0);
  pboc::testing::PowerOnContactCard();
  pboc::testing::RunWholeTransaction(*card, "", [] {});
}

// SELECT of a T=0 card asks for GET RESPONSE, GET DATA with Le 00 for the right length: the
// same answers as the multi-function reader hands over.
TEST_F(PcscDaemonRoute, ApduAnswersAndAnswerToResetAsOverTheSerialLine) {
  pboc::testing::InsertPbocCard(reader());
  const char* commands[] = {"00A4040008A000000333010101", "80CA9F3600", "80CA9F1300"};
  std::string serial_atr;
  ASSERT_EQ(PowerOn(0, serial_atr), 0);
  std::vector<std::string> serial;
  for (const char* c : commands) serial.push_back(Send(c));

  auto in_reader = Insert(sim::MakeVpcdCpuCard(ContactCard(), true));
  SetPcscVariable(kVpcdReader0);
  std::string atr;
  ASSERT_EQ(PowerOn(0, atr), 0);
  EXPECT_EQ(atr, serial_atr);
  for (std::size_t i = 0; i < serial.size(); ++i) EXPECT_EQ(Send(commands[i]), serial[i]);
  EXPECT_THAT(serial[0], ::testing::EndsWith("9000"));
  EXPECT_EQ(ICCardPowerOff(), 0);
}

TEST_F(PcscDaemonRoute, SocialSecurityAndHealthRecordsAsOverTheSerialLine) {
  const auto card = sim::MakeSocialSecurityAndHealthCard();
  reader().WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(card); });
  using Read = int (*)(char*, int);
  const Read reads[] = {GetEF05data, GetEF06data, Get_Ht_EF05data};
  std::vector<std::string> serial;
  for (Read read : reads) {
    std::array<char, 1000> data{};
    ASSERT_EQ(read(data.data(), 5), 0);
    serial.emplace_back(data.data(), data.size());
  }
  auto in_reader = Insert(sim::MakeVpcdCpuCard(card, true));
  SetPcscVariable(kVpcdReader0);
  for (std::size_t i = 0; i < serial.size(); ++i) {
    std::array<char, 1000> data{};
    ASSERT_EQ(reads[i](data.data(), 5), 0) << i;
    EXPECT_EQ(std::string(data.data(), data.size()), serial[i]) << i;
  }
}

TEST_F(PcscDaemonRoute, EtcNumberAsOverTheSerialLine) {
  reader().WithReader([](sim::Reader& r) { sim::InsertDemoCards(r.state().ic); });
  std::string atr;
  ASSERT_EQ(PowerOn(1, atr), 0);
  char serial[21] = {};
  ASSERT_EQ(ETC_ReadCardNum(serial, 5), 0);
  auto field_card = reader().WithReader([](sim::Reader& r) { return r.state().ic.field.card; });
  auto in_reader = Insert(sim::MakeVpcdCpuCard(field_card, false));
  SetPcscVariable((std::string("contactless=") + kVpcdReader0).c_str());
  ASSERT_EQ(PowerOn(2, atr), 0);
  char number[21] = {};
  ASSERT_EQ(ETC_ReadCardNum(number, 5), 0);
  EXPECT_STREQ(number, serial);
  EXPECT_STREQ(number,
               "4401234567"
               "89ABCDEF10");
}

// An M1 card behind a reader with the storage-card commands: what the reader's M1 command set
// gives, block data and values included.
TEST_F(PcscDaemonRoute, M1CardAsOverTheSerialLine) {
  const auto run = [] {
    std::string out;
    unsigned char card_type = 0;
    char uid[21] = {};
    unsigned char uid_length = 0;
    out += std::to_string(M1Card_Request(300, &card_type, uid, &uid_length));
    out += " " + std::to_string(card_type) + " " + uid + " " + std::to_string(uid_length);
    const unsigned char key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    out += " " + std::to_string(M1Card_Authentication(0x60, 1, key));
    out += " " + std::to_string(M1Card_initVal(4, 1000));
    out += " " + std::to_string(M1Card_DecreaseVal(4, 1));
    out += " " + std::to_string(M1Card_Transfer(4));
    int value = 0;
    const int read_value = M1Card_ReadVal(4, &value);
    out += " " + std::to_string(read_value) + " " + std::to_string(value);
    unsigned char block[16] = {};
    unsigned char length = 0;
    const int read_block = M1Card_ReadBlock(4, block, &length);
    out += " " + std::to_string(read_block);
    out += " " + pboc::testing::ToHex({block, block + length});
    return out;
  };
  reader().WithReader([](sim::Reader& r) { sim::InsertDemoCards(r.state().ic); });
  const std::string serial = run();
  EXPECT_EQ(serial, "0 8 DEADBEEF 4 0 0 0 0 0 999 0 E703000018FCFFFFE703000004FB04FB");
  auto m1 = reader().WithReader([](sim::Reader& r) { return r.state().ic.m1; });
  auto in_reader = Insert(sim::MakeVpcdM1Card(m1));
  SetPcscVariable((std::string("contactless=") + kVpcdReader0).c_str());
  EXPECT_EQ(run(), serial);
}

TEST_F(PcscDaemonRoute, CardPulledMidTransactionFailsTheRead) {
  pboc::testing::InsertPbocCard(reader());
  sim::VpcdOptions options;
  options.remove_at_apdu = 3;
  auto in_reader = Insert(sim::MakeVpcdCpuCard(ContactCard(), true), options);
  SetPcscVariable(kVpcdReader0);
  std::string atr;
  ASSERT_EQ(PowerOn(0, atr), 0);
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  EXPECT_EQ(ICCardReadInfo(0, 5, "AEGU", info, &info_length), MIREQ_E_APDU_FAILED);
  EXPECT_THAT(LastErrorText(),
              ::testing::StartsWith(std::string("transmit to \"") + kVpcdReader0 + "\": "));
}

TEST_F(PcscDaemonRoute, UnknownReaderAndASecondReaderWithoutACard) {
  auto in_reader = Insert(sim::MakeVpcdCpuCard(std::make_shared<sim::PbocCard>(), true));
  std::string atr;
  SetPcscVariable("No Such Reader 00 00");
  EXPECT_EQ(PowerOn(0, atr), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(LastErrorText(),
            "connect \"No Such Reader 00 00\": SCARD_E_UNKNOWN_READER (no reader of that name)");

  SetPcscVariable(kVpcdReader1);
  EXPECT_EQ(PowerOn(0, atr), MIREQ_E_POWER_ON_FAILED);
  EXPECT_EQ(LastErrorText(), std::string("connect \"") + kVpcdReader1 +
                                 "\": SCARD_E_NO_SMARTCARD (no card in the reader)");
  int status = 0;
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 5);
  EXPECT_EQ(LastErrorText(), "");

  SetPcscVariable("*");  // the first reader with a card
  ASSERT_EQ(PowerOn(0, atr), 0);
  EXPECT_EQ(session::Pcsc().active_reader(), kVpcdReader0);
  EXPECT_EQ(LastErrorText(), "");
}

// Last: the daemon stops and starts again, as after a restart of the service.
TEST_F(PcscDaemonRoute, NoDaemon) {
  SetPcscVariable(kVpcdReader0);
  daemon_->Stop();
  std::string atr;
  EXPECT_EQ(PowerOn(0, atr), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(LastErrorText(), std::string("connect \"") + kVpcdReader0 +
                                 "\": SCARD_E_NO_SERVICE (the PC/SC service is not running)");
  ASSERT_EQ(daemon_->Start(), "");
  auto in_reader = Insert(sim::MakeVpcdCpuCard(std::make_shared<sim::PbocCard>(), true));
  EXPECT_EQ(PowerOn(0, atr), 0);
  EXPECT_EQ(LastErrorText(), "");
}

}  // namespace
}  // namespace mireq
