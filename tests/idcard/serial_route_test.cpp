// The ID module operations on the serial route, against the simulated reader on a real pty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "idcard/id_card_read.h"
#include "idcard/id_text.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"
#include "support/simulated_reader.h"

namespace mireq::idcard {
namespace {

// Each test starts with an open link on kComPort at 9600 baud and an empty recording. Tests then
// set up the simulated reader's state and compare both the call's result and the exact frames the
// reader heard.
class SerialRoute : public testing::SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    // Connecting may itself leave frames in the recording; dropping them here lets the exact-match
    // checks on HeardLines see just what the test body sends.
    reader().ClearRecording();
  }

  // A failed ASSERT returns from this helper alone, so the test body would go on with no new card
  // in the reader.
  void PutCard(const std::string& fixture) {
    sim::VirtualIdCard card;
    std::string error;
    ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/" + fixture, card, error)) << error;
    reader().WithReader([&](sim::Reader& r) { r.state().id.card = card; });
  }
  void Change(const std::function<void(sim::IdModuleState&)>& change) {
    reader().WithReader([&](sim::Reader& r) { change(r.state().id); });
  }

  SerialIdPort Port() { return SerialIdPort(session::Serial(), {kComPort, 9600}); }
};

TEST_F(SerialRoute, SamIdentityTravelsAsANibbleFrame) {
  unsigned char length = 0;
  char text[37];
  // Filling with 'x' leaves no zero byte behind, so the string comparison can pass only if the
  // call writes its own terminator: 36 characters plus one zero fill the 37 bytes.
  std::memset(text, 'x', sizeof text);
  ASSERT_EQ(IDCardReadSam(&length, text), 0);
  EXPECT_EQ(length, 36);
  EXPECT_STREQ(text, "05.01-20110516-0003061574-2132802125");
  // Between 02 and 03 each byte travels as two: 30 30 30 32 is the length 0002, 33 32 35 31 the
  // command 32 51, and 36 33 the check byte 63, which is 32 xor 51.
  EXPECT_THAT(HeardLines(),
              ::testing::ElementsAre("9600 nibble 02 30 30 30 32 33 32 35 31 36 33 03"));
}

TEST_F(SerialRoute, SerialNumber) {
  PutCard("resident_id.card");
  // This dereferences the card, so PutCard has to come first.
  Change([](sim::IdModuleState& id) { id.card->serial_number = {0x12, 0x34, 0x56, 0x78}; });
  unsigned char length = 0;
  char text[65];
  ASSERT_EQ(IDCardReadSerialNum(&length, text), 0);
  // The length counts text characters, not card bytes: four serial bytes become eight hex digits.
  EXPECT_EQ(length, 8);
  EXPECT_STREQ(text, "12345678");
  EXPECT_THAT(HeardLines(),
              ::testing::ElementsAre("9600 nibble 02 30 30 30 32 33 32 35 32 36 30 03"));
}

TEST_F(SerialRoute, SerialNumberWithoutACardIsNot9000) {
  // Both outputs start with marker values, which shows that a failed call leaves them untouched.
  unsigned char length = 0xEE;
  char text[65] = "unchanged";
  EXPECT_EQ(IDCardReadSerialNum(&length, text), MIREQ_E_NOT_9000);
  EXPECT_EQ(length, 0xEE);
  EXPECT_STREQ(text, "unchanged");
}

TEST_F(SerialRoute, ACardReplyIsReceivedWholeAndSplit) {
  PutCard("resident_id.card");
  SerialIdPort port = Port();
  CardReply card;
  ASSERT_EQ(ReceiveCard(port, false, 1, 1, card), MIREQ_OK);
  ResidentRecordTexts texts;
  ASSERT_EQ(DecodeResidentRecord(card.text, texts), MIREQ_OK);
  EXPECT_EQ(TextOf(texts.id_number), "110101199001051239");
  // On the raw route the same layout is sent unsplit: length 00 02, command 32 50, check byte 62 =
  // 32 xor 50.
  EXPECT_THAT(HeardLines(), ::testing::ElementsAre("9600 raw 02 00 02 32 50 62 03"));
}

// A reply of the wrong size counts as no card and is tried again, while a full-sized reply with a
// bad status ends the loop at once. With two attempts allowed, that gives two frames heard against
// one.
TEST_F(SerialRoute, ReplySizeAndStatusAreJudged) {
  struct Case {
    std::size_t short_by;
    std::array<std::uint8_t, 2> status;
    Result result;
    std::size_t frames_heard;
  };
  const Case cases[] = {
      {1, {0, 0}, MIREQ_E_NO_ID_CARD, 2},       // 1293 bytes: no card, every attempt made
      {0, {0, 1}, MIREQ_E_STATUS_NOT_ZERO, 1},  // a card-sized reply with a failing status
      {0, {0, 0}, MIREQ_OK, 1},
  };
  PutCard("resident_id.card");
  for (const Case& c : cases) {
    Change([&](sim::IdModuleState& id) {
      id.card_data_short_by = c.short_by;
      id.card_status = c.status;
    });
    // The recording is emptied per case because frames_heard counts the frames of one ReceiveCard
    // call.
    reader().ClearRecording();
    SerialIdPort port = Port();
    CardReply card;
    EXPECT_EQ(ReceiveCard(port, false, 1, 2, card), c.result) << c.short_by;
    EXPECT_EQ(Heard().size(), c.frames_heard);
  }
}

TEST_F(SerialRoute, AReplyShorterThanItsLengthFieldIsNoCard) {
  // The receiver waits for the bytes the length field promises; they never come.
  PutCard("resident_id.card");
  sim::Faults faults;
  faults.truncate_by = 40;
  reader().SetFaults(faults);
  SerialIdPort port = Port();
  CardReply card;
  EXPECT_EQ(ReceiveCard(port, false, 1, 1, card), MIREQ_E_NO_ID_CARD);
}

TEST_F(SerialRoute, AFailedOpenIsReturnedAndTheLinkReopenedAtTheEnd) {
  SerialIdPort port(session::Serial(), {kComPort, 9600});
  // Both ports share the session's link, so it is closed here to make ReceiveCard on the bad port
  // attempt an open.
  session::Serial().Close();
  // A port number that cannot open.
  SerialIdPort bad(session::Serial(), {0, 9600});
  CardReply card;
  EXPECT_EQ(ReceiveCard(bad, false, 1, 1, card), MIREQ_E_BAD_PORT_NUMBER);
  EXPECT_FALSE(session::Serial().IsOpen());
  // Finish hands back the result it was given, so the earlier error survives, and reopens the link
  // as a side effect.
  EXPECT_EQ(port.Finish(MIREQ_E_NO_ID_CARD), MIREQ_E_NO_ID_CARD);
  EXPECT_TRUE(session::Serial().IsOpen());
}

}  // namespace
}  // namespace mireq::idcard
