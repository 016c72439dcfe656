// The IC card exports over the PC/SC route, against a PC/SC service in the test process whose
// readers hold the simulator's cards: the same answers as the reader routes give, and the
// reader routes' codes when readers, cards or the service are missing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "core/last_error.h"
#include "link/trace.h"
#include "pboc/application.h"
#include "pboc/whole_transaction.h"
#include "session/reader_context.h"
#include "sim/m1_card_model.h"
#include "sim/record_cards.h"
#include "support/fake_pcsc.h"

namespace mireq::pboc {
namespace {

using mireq::testing::FakePcsc;

constexpr char kContactReader[] = "Contact Reader 00 00";
constexpr char kFieldReader[] = "Field Reader 00 00";

class PcscRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();
    ProcessPbocState() = PbocState{};
    session::Context().pcsc.UseService(service);
  }
  void TearDown() override { session::ResetReaderContext(); }

  void Use(const std::string& setting) { ASSERT_EQ(session::UsePcscSetting(setting), MIREQ_OK); }
  std::shared_ptr<sim::PbocCard> AddPbocCard(const std::string& reader) {
    auto card = std::make_shared<sim::PbocCard>();
    service.Add(reader, sim::MakeVpcdCpuCard(card, true));
    return card;
  }
  int PowerOn(int card_type, std::string* atr_hex = nullptr) {
    std::array<unsigned char, 128> atr{};
    int length = 0;
    const int r = ICCardPowerOn(card_type, 5, atr.data(), &length);
    if (atr_hex != nullptr && r == 0) *atr_hex = testing::ToHex({atr.data(), atr.data() + length});
    return r;
  }
  std::string Send(const std::string& apdu_hex, int* result = nullptr) {
    const auto apdu = testing::Hex(apdu_hex);
    std::array<unsigned char, 512> response{};
    int length = 0;
    const int r =
        ICCardSendCommand(0, apdu.data(), static_cast<int>(apdu.size()), response.data(), &length);
    if (result != nullptr) *result = r;
    return r == 0 ? testing::ToHex({response.data(), response.data() + length}) : "";
  }
  // Why the last export failed, as Mireq_GetLastErrorText gives it.
  static std::string LastError() { return LastErrorText(); }

  FakePcsc service;
};

TEST_F(PcscRoute, UnsetSettingLeavesTheReaderRoutes) {
  AddPbocCard(kContactReader);
  EXPECT_EQ(session::CurrentRoute(session::Operation::kIcCard), Route::kHid);
  ASSERT_EQ(session::UsePcscSetting(kContactReader), MIREQ_OK);
  EXPECT_EQ(session::CurrentRoute(session::Operation::kIcCard), Route::kPcsc);
  EXPECT_EQ(session::CurrentRoute(session::Operation::kOther), Route::kHid);
  ASSERT_EQ(session::UsePcscSetting(""), MIREQ_OK);
  EXPECT_EQ(session::CurrentRoute(session::Operation::kIcCard), Route::kHid);
}

TEST_F(PcscRoute, RefusedSettingChangesNothingAndSaysWhy) {
  ASSERT_EQ(Mireq_UsePcscReader(kContactReader), MIREQ_OK);
  EXPECT_EQ(Mireq_UsePcscReader("contcat=x"), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(LastError(),
            "MIREQ_PCSC: unknown slot \"contcat\" (contact, contactless, second-contact)");
  EXPECT_EQ(session::Pcsc().setting().contact, kContactReader);
  ASSERT_EQ(Mireq_UsePcscReader(kFieldReader), MIREQ_OK);
  EXPECT_EQ(LastError(), "");
}

// The whole transaction of the reader routes, word for word. The program connected to the HID
// port (the default), so the issuer's text carries the HID route's three leading characters.
TEST_F(PcscRoute, WholeTransactionAsOverTheReader) {
  auto card = AddPbocCard(kContactReader);
  Use(kContactReader);
  testing::PowerOnContactCard();
  testing::RunWholeTransaction(*card, "XYZ", [] {});
  // The card is let go with a reset: another program may share the reader.
  EXPECT_THAT(service.disconnects, ::testing::ElementsAre(platform::PcscDisposition::kReset));
}

TEST_F(PcscRoute, IssuerTextFollowsTheSerialPortsConventionOnASerialPort) {
  session::Context().port_number = 3;
  auto card = AddPbocCard(kContactReader);
  Use(kContactReader);
  testing::PowerOnContactCard();
  testing::RunWholeTransaction(*card, "", [] {});
}

// The trace of the PC/SC route follows the rules of the reader's links: records by length with
// the card number masked, unless the full level is asked for.
TEST_F(PcscRoute, TraceShowsTheCardNumberMasked) {
  const std::string path =
      std::filesystem::absolute(::testing::TempDir() + "pcsc_trace.log").string();
  std::filesystem::remove(path);
  trace::Configure(path);
  AddPbocCard(kContactReader);
  Use(kContactReader);
  testing::PowerOnContactCard();
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  // "E": track 2 equivalent data, which GET PROCESSING OPTIONS may bring too, through
  // GET RESPONSE on this T=0 card.
  ASSERT_EQ(ICCardReadInfo(0, 5, "AE", info, &info_length), 0);
  ASSERT_THAT(std::string(info), ::testing::StartsWith("A0166212345678901234E038"));
  trace::Configure("");
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::filesystem::remove(path);
  EXPECT_THAT(text.str(), ::testing::HasSubstr("mireq pcsc > 00 B2"));
  EXPECT_THAT(text.str(), ::testing::HasSubstr("card number 621234******1234"));
  EXPECT_THAT(text.str(), ::testing::HasSubstr("mireq pcsc > 00 C0"));
  EXPECT_THAT(text.str(), ::testing::Not(::testing::HasSubstr("62 12 34 56 78 90 12 34")));
}

// A T=0 card answers a command with data by 61xx and a wrong Le by 6Cxx; the host fetches and
// repeats as the multi-function reader does, so the caller gets the data at once.
TEST_F(PcscRoute, SendCommandAnswersFollowUpsOfAT0Card) {
  AddPbocCard(kContactReader);
  Use(kContactReader);
  ASSERT_EQ(PowerOn(0), 0);
  const std::string select = Send("00A4040008A000000333010101");
  EXPECT_THAT(select, ::testing::StartsWith("6F"));
  EXPECT_THAT(select, ::testing::EndsWith("9000"));
  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(testing::ToHex(service.sent[1]).substr(0, 8), "00C00000");  // GET RESPONSE
  service.sent.clear();
  // GET DATA of the ATC with Le 00: the card asks for the right length.
  const std::string atc = Send("80CA9F3600");
  EXPECT_THAT(atc, ::testing::StartsWith("9F3602"));
  EXPECT_THAT(atc, ::testing::EndsWith("9000"));
  EXPECT_EQ(atc.size(), 14u);
  ASSERT_EQ(service.sent.size(), 2u);
  EXPECT_EQ(testing::ToHex(service.sent[1]), "80CA9F3605");
}

TEST_F(PcscRoute, PowerOnPicksTheReaderOfEachSlot) {
  AddPbocCard(kContactReader);
  service.Add(kFieldReader,
              sim::MakeVpcdCpuCard(sim::MakeEtcCard({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), false));
  Use(std::string("contact=") + kContactReader + ";contactless=" + kFieldReader);
  struct {
    int card_type;
    const char* reader;
  } const cases[] = {{0, kContactReader}, {1, kFieldReader}, {2, kContactReader}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card_type);
    ASSERT_EQ(PowerOn(c.card_type), 0);
    EXPECT_EQ(session::Pcsc().active_reader(), c.reader);
  }
  EXPECT_EQ(PowerOn(16), MIREQ_E_OPEN_PORT_FAILED);  // no reader for the second contact slot
  EXPECT_EQ(LastError(), "no PC/SC reader is set for the second-contact slot");
  EXPECT_EQ(PowerOn(7), MIREQ_E_INVALID_INPUT);
}

TEST_F(PcscRoute, AutomaticChoiceMovesOnToTheFieldWhenTheContactSlotIsEmpty) {
  service.Add(kContactReader);
  service.Add(kFieldReader,
              sim::MakeVpcdCpuCard(sim::MakeEtcCard({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), false));
  Use(std::string("contact=") + kContactReader + ";contactless=" + kFieldReader);
  ASSERT_EQ(PowerOn(2), 0);
  EXPECT_EQ(session::Pcsc().active(), session::Slot::kContactless);
  EXPECT_EQ(LastError(), "") << "the empty contact reader is no failure of the call";
  char number[21] = {};
  ASSERT_EQ(ETC_ReadCardNum(number, 5), 0);
  EXPECT_STREQ(number, "0102030405060708090A");
}

TEST_F(PcscRoute, StarTakesTheFirstReaderHoldingACard) {
  service.Add("Empty Reader 00 00");
  AddPbocCard(kContactReader);
  Use("*");
  ASSERT_EQ(PowerOn(0), 0);
  EXPECT_EQ(session::Pcsc().active_reader(), kContactReader);
}

struct FailureCase {
  const char* name;
  bool running;
  bool card;
  const char* setting;
  int power_on;
  const char* error;
};

TEST_F(PcscRoute, PowerOnFailuresKeepTheReaderRoutesCodes) {
  const FailureCase cases[] = {
      {"no service", false, true, kContactReader, MIREQ_E_OPEN_PORT_FAILED,
       "connect \"Contact Reader 00 00\": SCARD_E_NO_SERVICE (the PC/SC service is not running)"},
      {"unknown reader", true, true, "Other 00 00", MIREQ_E_OPEN_PORT_FAILED,
       "connect \"Other 00 00\": SCARD_E_UNKNOWN_READER (no reader of that name)"},
      {"no card", true, false, kContactReader, MIREQ_E_POWER_ON_FAILED,
       "connect \"Contact Reader 00 00\": SCARD_E_NO_SMARTCARD (no card in the reader)"},
      {"no card anywhere", true, false, "*", MIREQ_E_POWER_ON_FAILED,
       "no PC/SC reader holds a card"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    service.readers.clear();
    service.running = c.running;
    if (c.card) {
      AddPbocCard(kContactReader);
    } else {
      service.Add(kContactReader);
    }
    Use(c.setting);
    EXPECT_EQ(PowerOn(0), c.power_on);
    EXPECT_EQ(LastError(), c.error);
    int result = 0;
    Send("0084000008", &result);
    EXPECT_EQ(result, MIREQ_E_POWER_ON_FAILED);  // no card powered, as on HID
  }
}

// A failure has a trace line of its own, as the serial and HID links' failures have; the
// automatic choice meeting the same failure in every slot traces it once.
TEST_F(PcscRoute, FailuresAreTracedOnceOnALineOfTheirOwn) {
  const std::string path =
      std::filesystem::absolute(::testing::TempDir() + "pcsc_failure.log").string();
  std::filesystem::remove(path);
  trace::Configure(path);
  service.running = false;
  Use(kContactReader);
  EXPECT_EQ(PowerOn(2), MIREQ_E_OPEN_PORT_FAILED);
  trace::Configure("");
  std::ifstream in(path);
  std::vector<std::string> failures;
  for (std::string line; std::getline(in, line);) {
    if (line.find(" ! ") != std::string::npos) failures.push_back(line);
  }
  std::filesystem::remove(path);
  EXPECT_THAT(failures, ::testing::ElementsAre("mireq pcsc ! connect \"Contact Reader 00 00\": "
                                               "SCARD_E_NO_SERVICE (the PC/SC service is not "
                                               "running)"));
}

TEST_F(PcscRoute, CardPulledMidCommandFailsTheExchange) {
  AddPbocCard(kContactReader);
  Use(kContactReader);
  ASSERT_EQ(PowerOn(0), 0);
  service.readers[0].second.vanish_on_transmit = 1;
  int result = 0;
  Send("0084000008", &result);
  EXPECT_EQ(result, MIREQ_E_APDU_FAILED);
  EXPECT_EQ(LastError(),
            "transmit to \"Contact Reader 00 00\": the card answered 0 bytes, no status word "
            "(card removed?)");
  static char info[MIREQ_CARD_INFO_SIZE];
  int info_length = 0;
  service.readers[0].second.vanish_on_transmit = 1;
  EXPECT_EQ(ICCardReadInfo(0, 5, "A", info, &info_length), MIREQ_E_APDU_FAILED);
}

TEST_F(PcscRoute, CardStatusAndPowerOff) {
  service.Add(kContactReader);
  Use(kContactReader);
  int status = 0;
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 5);  // no card
  service.readers[0].second.card = sim::MakeVpcdCpuCard(std::make_shared<sim::PbocCard>(), true);
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 2);  // present
  ASSERT_EQ(PowerOn(0), 0);
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 1);  // powered
  EXPECT_EQ(ICCardPowerOff(), 0);
  EXPECT_EQ(ICCardPowerOff(), 0);  // nothing left to power off
  ASSERT_EQ(ICCardGetCardStatus(&status), 0);
  EXPECT_EQ(status, 2);
  service.running = false;
  EXPECT_EQ(ICCardGetCardStatus(&status), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(status, MIREQ_E_OPEN_PORT_FAILED);
}

TEST_F(PcscRoute, SocialSecurityAndHealthRecordsOverTheContactReader) {
  service.Add(kContactReader, sim::MakeVpcdCpuCard(sim::MakeSocialSecurityAndHealthCard(), true));
  Use(kContactReader);
  std::array<char, 1000> ef05{};
  ASSERT_EQ(GetEF05data(ef05.data(), 5), 0);
  EXPECT_NE(ef05[0], '\0');
  std::array<char, 1000> health{};
  ASSERT_EQ(Get_Ht_EF05data(health.data(), 5), 0);
  EXPECT_NE(health[0], '\0');
  // Each read lets its card go.
  EXPECT_EQ(service.disconnects.size(), 2u);
  EXPECT_EQ(session::Pcsc().active(), session::Slot::kNone);
  service.running = false;
  EXPECT_EQ(GetEF05data(ef05.data(), 5), -1);  // the link does not open
}

// M1 cards through the reader's storage-card commands; the value operations on block reads
// and writes in the value-block format.
TEST_F(PcscRoute, M1CardThroughStorageCardCommands) {
  auto card = std::make_shared<sim::M1Card>();
  service.Add(kFieldReader, sim::MakeVpcdM1Card(card));
  Use(std::string("contactless=") + kFieldReader);
  unsigned char card_type = 0;
  char uid[21] = {};
  unsigned char uid_length = 0;
  ASSERT_EQ(M1Card_Request(300, &card_type, uid, &uid_length), 0);
  EXPECT_EQ(card_type, 0x08);
  EXPECT_STREQ(uid, "DEADBEEF");
  EXPECT_EQ(uid_length, 4);
  const unsigned char wrong[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(M1Card_Authentication(0x60, 1, wrong), MIREQ_E_APDU_FAILED);
  const unsigned char transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(M1Card_Authentication(0x60, 1, transport), 0);
  ASSERT_EQ(M1Card_initVal(4, 100), 0);
  int value = 0;
  ASSERT_EQ(M1Card_ReadVal(4, &value), 0);
  EXPECT_EQ(value, 100);
  ASSERT_EQ(M1Card_DecreaseVal(4, 101), 0);
  ASSERT_EQ(M1Card_Transfer(5), 0);
  ASSERT_EQ(M1Card_ReadVal(5, &value), 0);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(card->block(5), sim::M1Card::EncodeValue(-1, 5));
  EXPECT_EQ(M1Card_Transfer(5), MIREQ_E_APDU_FAILED);  // the transfer buffer was used
  ASSERT_EQ(M1Card_IncreaseVal(4, 0x7FFFFFFF), MIREQ_E_APDU_FAILED);  // leaves the range
  const unsigned char data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(M1Card_WriteBlock(6, data), 0);
  unsigned char read[16] = {};
  unsigned char read_length = 0;
  ASSERT_EQ(M1Card_ReadBlock(6, read, &read_length), 0);
  EXPECT_EQ(read_length, 16);
  EXPECT_EQ(0, std::memcmp(read, data, 16));
  EXPECT_EQ(M1Card_ReadVal(6, &value), MIREQ_E_APDU_FAILED);                // not a value block
  EXPECT_EQ(M1Card_ReadBlock(8, read, &read_length), MIREQ_E_APDU_FAILED);  // other sector
}

TEST_F(PcscRoute, M1RequestFailsOnACardWithoutStorageCardCommands) {
  service.Add(kFieldReader,
              sim::MakeVpcdCpuCard(sim::MakeEtcCard({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), false));
  Use(std::string("contactless=") + kFieldReader);
  unsigned char card_type = 0;
  char uid[21] = {};
  unsigned char uid_length = 0;
  EXPECT_EQ(M1Card_Request(300, &card_type, uid, &uid_length), MIREQ_E_APDU_FAILED);
}

}  // namespace
}  // namespace mireq::pboc
