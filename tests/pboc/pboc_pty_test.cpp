// A whole PBOC transaction through the exports against the simulated reader on a pty (COM3),
// with the simulator's PBOC card in the contact slot.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "pboc/whole_transaction.h"
#include "session/card_slot.h"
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
    EXPECT_EQ(reader().Rate(), 9600);
  });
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
