// A whole PBOC transaction through the exports against the simulated reader on a pty (COM3),
// with the simulator's PBOC card in the contact slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "pboc/whole_transaction.h"
#include "session/card_slot.h"
#include "sim/faults.h"
#include "support/simulated_reader.h"

namespace mireq::pboc {
namespace {

class PbocPty : public mireq::testing::SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    card = testing::InsertPbocCard(reader());
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    testing::PowerOnContactCard();
  }
  void TearDown() override {
    session::ResetCardSlots();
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
  testing::RunWholeTransaction(*card, "", [&] {
    // The read ran at 115200 and went back to 9600; the card commands went at the fast speed.
    EXPECT_GT(HeardWith("115200 nibble"), 5u);
    EXPECT_EQ(reader().RateOnceAt(9600, std::chrono::seconds(5)), 9600);
  });
}

// A set-rate reply lost or garbled in the middle of a card information read (the reader moved,
// the module could not know): the read settles the line with the reader, and the calls after it
// talk to the reader at 9600, where both started.
TEST_F(PbocPty, ALostSetRateReplyNeverLeavesTheLineAtAnotherSpeed) {
  char info[MIREQ_CARD_INFO_SIZE] = {};
  int length = 0;
  reader().ClearRecording();
  ASSERT_EQ(ICCardReadInfo(0, 5, "AEGU", info, &length), 0);
  const std::string clean(info);
  std::size_t commands = 0;
  for (const sim::Event& event : reader().Heard()) {
    commands += event.disposition == sim::Disposition::kAnswered;
  }
  ASSERT_GT(commands, 2u);

  struct Case {
    const char* name;
    std::size_t skip;  // commands answered plainly first
    bool garbled;      // else the reply's last byte never comes
  };
  // The read's first command moves the reader to 115200, its last one back to 9600.
  const Case cases[] = {
      {"raise reply garbled", 0, true},
      {"raise reply cut short", 0, false},
      {"restore reply garbled", commands - 1, true},
      {"restore reply cut short", commands - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Faults faults;
    faults.corrupt_check = c.garbled;
    faults.truncate_by = c.garbled ? 0 : 1;
    faults.replies = 1;
    faults.skip = static_cast<int>(c.skip);
    reader().SetFaults(faults);
    std::fill(std::begin(info), std::end(info), '\0');
    EXPECT_EQ(ICCardReadInfo(0, 5, "AEGU", info, &length), 0);
    EXPECT_EQ(info, clean);
    EXPECT_EQ(reader().RateOnceAt(9600, std::chrono::seconds(5)), 9600);
    reader().ClearFaults();

    unsigned char version[256] = {};
    int version_length = 0;
    EXPECT_EQ(Dev_GetFirmVer(version, &version_length), 0);
    reader().ClearRecording();
    EXPECT_EQ(ICCardReadInfo(0, 5, "AEGU", info, &length), 0);
    EXPECT_EQ(info, clean);
    const std::vector<sim::Event> heard = reader().Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().line_rate, 9600);
    EXPECT_EQ(heard.back().line_rate, 115200);
    EXPECT_EQ(reader().RateOnceAt(9600, std::chrono::seconds(5)), 9600);
  }
}

// Texts as host programs send them: separators in the tag list, line ends behind the
// transaction data and the issuer's answer. The card checks the ARPC and the script's MAC, so
// it accepts only the bytes the host meant.
TEST_F(PbocPty, TextsWithLineEndsAndSeparatorsReachTheCardAsMeant) {
  static char info[MIREQ_CARD_INFO_SIZE];
  int length = 0;
  ASSERT_EQ(ICCardReadInfo(0, 5, "A,G\n", info, &length), 0);
  EXPECT_STREQ(info, "A0166212345678901234,000G012000000010000\n000");

  const std::string transaction = std::string(testing::kWholeTransaction) + "\r\n";
  char field55[MIREQ_ARQC_SIZE];
  ASSERT_EQ(ICCardGenARQC(0, 5, transaction.c_str(), field55, &length), 0);
  EXPECT_EQ(card->last_cdol1_data().size(), 52u);
  const std::string text = field55;
  const auto arqc = testing::Hex(text.substr(6, 16));
  const std::uint8_t approved[2] = {'0', '0'};
  const auto arpc = card->IssuerArpc(arqc, approved);
  const std::string issuer = "910A" + testing::ToHex({arpc.begin(), arpc.end()}) + "3030" +
                             "7218"
                             "9F180400000001"
                             "860F84DA9F790A00000002000011223344"
                             "\r\n";
  char result[MIREQ_SCRIPT_RESULT_SIZE] = {};
  ASSERT_EQ(ICCardExecScript(0, 5, (std::string(testing::kWholeTransaction) + "\n").c_str(),
                             issuer.c_str(), nullptr, nullptr, result),
            0);
  EXPECT_STREQ(result, "DF31052000000001");
  EXPECT_EQ(card->script_commands_run(), 1u);
}

TEST_F(PbocPty, NullArgumentsAndRefusedInput) {
  char info[16];
  int length = -1;
  EXPECT_EQ(ICCardReadInfo(0, 5, nullptr, info, &length), -21);
  EXPECT_EQ(ICCardReadInfo(0, 5, std::string(64, 'A').c_str(), info, &length), -11);
  EXPECT_EQ(length, 0);
  char field55[MIREQ_ARQC_SIZE];
  EXPECT_EQ(ICCardGenARQC(0, 5, nullptr, field55, &length), -39);
  EXPECT_EQ(ICCardExecScript(0, 5, testing::kWholeTransaction, "9108", nullptr, nullptr, nullptr),
            -21);
}

}  // namespace
}  // namespace mireq::pboc
