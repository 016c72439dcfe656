// The card read, SAM and serial number operations over the HID route of a fake reader on a
// fake clock: how many attempts, how long, and how replies are judged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "idcard/id_card_read.h"
#include "idcard/fake_id_hid.h"
#include "link/hid_link.h"
#include "platform/fake_clock.h"

namespace mireq::idcard {
namespace {

using testing::FakeIdHid;

class HidRoute : public ::testing::Test {
 protected:
  platform::FakeClock clock_;
  FakeIdHid reader_{clock_};
  link::HidLink link_{reader_, clock_};
  HidIdPort port_{link_};

  // A card reply of `frame_size` delivered bytes (length bytes, body, check).
  static std::vector<std::uint8_t> CardFrame(std::size_t frame_size, std::uint8_t s1 = 0,
                                             std::uint8_t s2 = 0) {
    std::vector<std::uint8_t> data(frame_size - 5);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    return FakeIdHid::Reply(s1, s2, data);
  }
  int exchanges() const { return static_cast<int>(reader_.bodies().size()); }
};

TEST_F(HidRoute, NoCardWithThreeAttemptsMakesThreeExchanges) {
  CardReply card;
  // A silent reader: every exchange waits out its time.
  EXPECT_EQ(ReceiveCard(port_, false, 0, 3, card), MIREQ_E_NO_ID_CARD);
  EXPECT_EQ(exchanges(), 3);
  for (const auto& body : reader_.bodies()) EXPECT_THAT(body, ::testing::ElementsAre(0x32, 0x50));
  // Three exchanges of 1000 ms and three pauses.
  EXPECT_EQ(port_.Finish(MIREQ_E_NO_ID_CARD), MIREQ_E_NO_ID_CARD);
}

TEST_F(HidRoute, NoCardWithATimeoutAttemptsForAboutItsBudget) {
  // The reader says "no card" at once with a short reply; the attempts then go on for the
  // 2500 ms budget of a 2 s time-out.
  reader_.AnswerAlways(FakeIdHid::Reply(0x00, 0x01, {0x80}));
  const std::int64_t start = clock_.NowMs();
  CardReply card;
  EXPECT_EQ(ReceiveCard(port_, false, 2, 0, card), MIREQ_E_NO_ID_CARD);
  const std::int64_t took = clock_.NowMs() - start;
  EXPECT_GE(took, 2500);
  EXPECT_LT(took, 2500 + kAttemptPauseMs);
  EXPECT_EQ(exchanges(), 9);
}

TEST_F(HidRoute, ASilentReaderWithATimeoutGetsOneAttempt) {
  // Each exchange waits (2 + 1) x 1000 ms, more than the budget.
  CardReply card;
  EXPECT_EQ(ReceiveCard(port_, false, 2, 0, card), MIREQ_E_NO_ID_CARD);
  EXPECT_EQ(exchanges(), 1);
}

TEST_F(HidRoute, ReplySizeDecidesWhetherACardIsThere) {
  struct Case {
    std::size_t size;
    Result result;
    int exchanges;
  };
  const Case cases[] = {{1293, MIREQ_E_NO_ID_CARD, 2}, {1294, MIREQ_OK, 1}, {1500, MIREQ_OK, 1}};
  for (const Case& c : cases) {
    platform::FakeClock clock;
    FakeIdHid reader(clock);
    link::HidLink link(reader, clock);
    HidIdPort port(link);
    reader.AnswerAlways(CardFrame(c.size));
    CardReply card;
    EXPECT_EQ(ReceiveCard(port, false, 1, 2, card), c.result) << c.size;
    EXPECT_EQ(static_cast<int>(reader.bodies().size()), c.exchanges) << c.size;
    if (c.result == MIREQ_OK) {
      // Data byte i is i: the text starts after 9 bytes, the photo after 265.
      EXPECT_EQ(card.text[0], 9);
      EXPECT_EQ(card.photo[0], static_cast<std::uint8_t>(265));
    }
  }
}

TEST_F(HidRoute, AFailingStatusIsJudgedAfterTheSize) {
  reader_.AnswerAlways(CardFrame(1294, 0x00, 0x01));
  CardReply card;
  EXPECT_EQ(ReceiveCard(port_, false, 1, 1, card), MIREQ_E_STATUS_NOT_ZERO);
}

TEST_F(HidRoute, AFingerprintReadSendsD007AndTakesTheFingerprintData) {
  reader_.AnswerAlways(CardFrame(kFingerprintReplySize));
  CardReply card;
  ASSERT_EQ(ReceiveCard(port_, true, 1, 1, card), MIREQ_OK);
  EXPECT_THAT(reader_.bodies().at(0), ::testing::ElementsAre(0xD0, 0x07));
  EXPECT_EQ(card.text[0], 11);
  EXPECT_EQ(card.fingerprint.size(), kFingerprintSize);
  EXPECT_EQ(card.fingerprint[0], static_cast<std::uint8_t>(11 + 256 + 1024));
}

TEST_F(HidRoute, AFingerprintReplyTooShortForItsLayoutIsADataError) {
  // A card by size, but without room for the fingerprint data.
  reader_.AnswerAlways(CardFrame(1294));
  CardReply card;
  EXPECT_EQ(ReceiveCard(port_, true, 1, 1, card), MIREQ_E_CHECK_BYTE_WRONG);
}

TEST_F(HidRoute, NoReaderIsMinusOneBeforeAnyAttempt) {
  reader_.set_present(false);
  CardReply card;
  EXPECT_EQ(ReceiveCard(port_, false, 1, 3, card), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_EQ(exchanges(), 0);
  EXPECT_EQ(port_.Finish(MIREQ_E_NO_ID_CARD), MIREQ_E_OPEN_PORT_FAILED);
}

TEST_F(HidRoute, EachReadReopensTheDevice) {
  reader_.AnswerAlways(CardFrame(1294));
  CardReply card;
  ASSERT_EQ(ReceiveCard(port_, false, 1, 1, card), MIREQ_OK);
  ASSERT_EQ(ReceiveCard(port_, false, 1, 1, card), MIREQ_OK);
  EXPECT_EQ(reader_.opens(), 2);
}

TEST_F(HidRoute, SamIdentity) {
  // 05 00, 01 00, then 20110516, 3061574, 2132802125 little-endian.
  reader_.AnswerNext(FakeIdHid::Reply(0, 0,
                                      {0x05, 0x00, 0x01, 0x00, 0xB4, 0xDC, 0x32, 0x01, 0x46, 0xB7,
                                       0x2E, 0x00, 0x4D, 0xFA, 0x1F, 0x7F}));
  std::uint8_t length = 0;
  char text[37];
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(ReadSamIdentity(port_, &length, text), MIREQ_OK);
  EXPECT_EQ(length, 36);
  EXPECT_STREQ(text, "05.01-20110516-0003061574-2132802125");
  EXPECT_THAT(reader_.bodies().at(0), ::testing::ElementsAre(0x32, 0x51));
}

TEST_F(HidRoute, SamIdentityFailures) {
  struct Case {
    std::vector<std::uint8_t> reply;  // empty: silent reader
    Result result;
  };
  const Case cases[] = {
      {FakeIdHid::Reply(0x00, 0x01, std::vector<std::uint8_t>(16, 1)), MIREQ_E_STATUS_NOT_ZERO},
      {FakeIdHid::Reply(0x00, 0x00, std::vector<std::uint8_t>(15, 1)), MIREQ_E_CHECK_BYTE_WRONG},
      {{}, MIREQ_E_REPLY_TIMEOUT},
  };
  for (const Case& c : cases) {
    platform::FakeClock clock;
    FakeIdHid reader(clock);
    link::HidLink link(reader, clock);
    HidIdPort port(link);
    if (!c.reply.empty()) reader.AnswerNext(c.reply);
    std::uint8_t length = 0xEE;
    char text[37] = "unchanged";
    EXPECT_EQ(ReadSamIdentity(port, &length, text), c.result);
    EXPECT_EQ(length, 0xEE);
    EXPECT_STREQ(text, "unchanged");
  }
}

TEST_F(HidRoute, SerialNumber) {
  reader_.AnswerNext(FakeIdHid::Reply(0, 0, {0x12, 0x34, 0x56, 0x78, 0x90, 0x00}));
  std::uint8_t length = 0;
  char text[kSerialTextSize];
  ASSERT_EQ(ReadSerialNumber(port_, &length, text), MIREQ_OK);
  EXPECT_EQ(length, 8);
  EXPECT_STREQ(text, "12345678");
  EXPECT_THAT(reader_.bodies().at(0), ::testing::ElementsAre(0x32, 0x52));
}

TEST_F(HidRoute, NullOutputsAreRefusedBeforeAnyExchange) {
  std::uint8_t length = 0;
  char text[kSerialTextSize];
  EXPECT_EQ(ReadSerialNumber(port_, nullptr, text), MIREQ_E_NULL_POINTER);
  EXPECT_EQ(ReadSerialNumber(port_, &length, nullptr), MIREQ_E_NULL_POINTER);
  EXPECT_EQ(ReadSamIdentity(port_, nullptr, text), MIREQ_E_NULL_POINTER);
  EXPECT_EQ(exchanges(), 0);
}

}  // namespace
}  // namespace mireq::idcard
