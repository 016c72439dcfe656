#include "cardops/etc_card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "session/card_slot.h"
#include "session/slot_link.h"
#include "support/scripted_command_port.h"

namespace mireq::cardops {
namespace {

using Bytes = std::vector<std::uint8_t>;
using link::PortReply;
using mireq::Route;
using session::Slot;
using ::testing::ElementsAre;
using testing::ScriptedCommandPort;
using testing::ScriptedReply;

// The ETC read over the card port of a scripted link, with ETC's policy as the export uses it.
Result ReadEtcCardNumber(ScriptedCommandPort& port, std::int32_t timeout_s,
                         std::span<char, kEtcNumberSize> number) {
  session::LinkCardPort card(port, port, session::kCommandSetNibble, kEtcPolicy);
  return cardops::ReadEtcCardNumber(card, timeout_s, number);
}

// Builds the 43 file bytes that the READ asks for (0x2B), followed by the status word 90 00. Byte
// i holds 0xA0 + i, so the value of each byte in the result tells which position it was taken
// from.
Bytes FileWithStatusWord() {
  Bytes data;
  for (int i = 0; i < 43; ++i) data.push_back(static_cast<std::uint8_t>(0xA0 + i));
  data.push_back(0x90);
  data.push_back(0x00);
  return data;
}

class EtcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetCardSlots();
    // The filler makes it visible whether a failed read has touched the caller's buffer.
    number.fill('#');
  }
  void TearDown() override { session::ResetCardSlots(); }
  // Reads up to the terminator, so it may be used only after a successful read; the '#' filler has
  // none.
  std::string Number() const { return std::string(number.data()); }

  std::array<char, kEtcNumberSize> number{};
};

// Bytes 10 to 19 hold 0xAA to 0xB3, which gives twenty hexadecimal digits, with the terminator at
// index 20.
TEST_F(EtcTest, NumberIsFileBytesTenToNineteen) {
  for (Route kind : {Route::kSerial, Route::kHid}) {
    ScriptedCommandPort port(kind);
    // The first reply answers the SELECT and the second the READ, so the order of these two
    // matters.
    port.Then(ScriptedReply::Ok({0x90, 0x00})).Then(ScriptedReply::Ok(FileWithStatusWord()));
    ASSERT_EQ(ReadEtcCardNumber(port, 4, number), MIREQ_OK);
    EXPECT_EQ(Number(), "AAABACADAEAFB0B1B2B3");
    EXPECT_EQ(number[20], '\0');
    ASSERT_EQ(port.sent.size(), 2u);
    // The wait has a serial and a HID half. Both are filled in whichever route is used, so they
    // are checked on both.
    EXPECT_EQ(port.sent[0].wait.serial.capacity, 255u);
    EXPECT_EQ(port.sent[0].wait.serial.timeout, 4);
    EXPECT_EQ(port.sent[1].wait.hid.exchange, link::HidWaitKind::Exchange::kPlain);
    EXPECT_EQ(port.sent[1].wait.hid.timeout, 4);
  }
}

// The card's own status word isn't judged here: 6A 82 after the SELECT doesn't stop the read. The
// second reply is too short to hold bytes 10 to 19, and each missing byte comes out as "00".
TEST_F(EtcTest, StatusWordAloneGivesTwentyZeros) {
  ScriptedCommandPort port(Route::kSerial);
  port.Then(ScriptedReply::Ok({0x6A, 0x82})).Then(ScriptedReply::Ok({0x6A, 0x82}));
  ASSERT_EQ(ReadEtcCardNumber(port, 2, number), MIREQ_OK);
  EXPECT_EQ(Number(), "00000000000000000000");
}

TEST_F(EtcTest, SlotCodeIsZeroOnlyForTheContactSlot) {
  const std::pair<Slot, std::uint8_t> cases[] = {{Slot::kContact, 0x00},
                                                 {Slot::kContactless, 0xFF},
                                                 {Slot::kSecondContact, 0xFF},
                                                 {Slot::kNone, 0xFF}};
  for (Route kind : {Route::kSerial, Route::kHid}) {
    for (auto [slot, code] : cases) {
      // The reset clears the slot left by the previous pass before the new one is set for this
      // route.
      session::ResetCardSlots();
      session::ActiveSlot(kind) = slot;
      ScriptedCommandPort port(kind);
      port.Then(ScriptedReply::Ok({0x90, 0x00})).Then(ScriptedReply::Ok(FileWithStatusWord()));
      ASSERT_EQ(ReadEtcCardNumber(port, 2, number), MIREQ_OK);
      // The slot code is the third byte, and the card command follows it. Here that is the SELECT,
      // with a length of 2 and the file identifier 10 01.
      EXPECT_THAT(port.sent[0].body,
                  ElementsAre(0x32, 0x26, code, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01));
      EXPECT_THAT(port.sent[1].body, ElementsAre(0x32, 0x26, code, 0x00, 0xB0, 0x95, 0x00, 0x2B));
      // Reading the number must not change which slot is active, since later card calls depend on
      // it.
      EXPECT_EQ(session::ActiveSlot(kind), slot);
    }
  }
}

TEST_F(EtcTest, FailuresPerLink) {
  struct Case {
    const char* name;
    Route kind;
    std::vector<ScriptedReply> replies;
    Result result;
    // The number of commands sent shows at which step the read gave up: 1 after the SELECT, 2
    // after the READ.
    std::size_t sent;
  };
  // A non-zero reader status gives MIREQ_E_STATUS_NOT_ZERO on serial but MIREQ_E_APDU_FAILED on
  // HID. A time-out of the SELECT ends the serial read, while on HID the READ still goes out and
  // its outcome decides; other HID failures of the SELECT end it at once.
  const Case cases[] = {
      {"serial SELECT status",
       Route::kSerial,
       {ScriptedReply::Status(0x00, 0x01)},
       MIREQ_E_STATUS_NOT_ZERO,
       1},
      {"serial READ status",
       Route::kSerial,
       {ScriptedReply::Ok(), ScriptedReply::Status(0x01, 0x00)},
       MIREQ_E_STATUS_NOT_ZERO,
       2},
      {"serial SELECT time-out ends it",
       Route::kSerial,
       {ScriptedReply::Timeout()},
       MIREQ_E_REPLY_TIMEOUT,
       1},
      {"hid SELECT status",
       Route::kHid,
       {ScriptedReply::Status(0x00, 0x01)},
       MIREQ_E_APDU_FAILED,
       1},
      {"hid READ status",
       Route::kHid,
       {ScriptedReply::Ok(), ScriptedReply::Status(0x01, 0x00)},
       MIREQ_E_APDU_FAILED,
       2},
      {"hid SELECT time-out goes on",
       Route::kHid,
       {ScriptedReply::Timeout(), ScriptedReply::Ok(FileWithStatusWord())},
       MIREQ_OK,
       2},
      {"hid READ time-out decides",
       Route::kHid,
       {ScriptedReply::Timeout(), ScriptedReply::Timeout()},
       MIREQ_E_REPLY_TIMEOUT,
       2},
      {"hid no reader",
       Route::kHid,
       {ScriptedReply::Fail(MIREQ_E_OPEN_PORT_FAILED, PortReply::Stage::kNotSent)},
       MIREQ_E_OPEN_PORT_FAILED,
       1},
      {"hid SELECT corrupt",
       Route::kHid,
       {ScriptedReply::Fail(MIREQ_E_BAD_COMMAND_SET, PortReply::Stage::kParse)},
       MIREQ_E_BAD_COMMAND_SET,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCommandPort port(c.kind);
    for (const auto& r : c.replies) port.Then(r);
    // The buffer is shared by all cases and one of them succeeds, so it is filled again before
    // each.
    number.fill('#');
    EXPECT_EQ(ReadEtcCardNumber(port, 2, number), c.result);
    EXPECT_EQ(port.sent.size(), c.sent);
    if (c.result != MIREQ_OK) {
      EXPECT_EQ(number[0], '#');  // written only on success
    }
  }
}

}  // namespace
}  // namespace mireq::cardops
