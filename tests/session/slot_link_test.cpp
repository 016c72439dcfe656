// Slot rules of both links over a scripted port: which command goes out, what the reply does
// to the active slot, how answers map to Result codes.
#include "session/slot_link.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "support/scripted_command_port.h"

namespace mireq::session {
namespace {

using Bytes = std::vector<std::uint8_t>;
using mireq::Route;
using session::Slot;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::ScriptedCommandPort;
using testing::ScriptedReply;

const Bytes kAtr = {0x3B, 0x6C, 0x00, 0x00};
const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};

class IcSlotTest : public ::testing::Test {
 protected:
  void SetUp() override { session::ResetCardSlots(); }
  void TearDown() override { session::ResetCardSlots(); }

  Result PowerOnWith(ScriptedCommandPort& port, std::int32_t selector, std::int32_t card_type) {
    atr_length = 0;
    return PowerOn(port, selector, card_type, 3, atr, atr_length);
  }
  Result Send(ScriptedCommandPort& port, std::int32_t selector, const Bytes& apdu) {
    return LinkExchangeRaw(port, selector, kSlotCommandPolicy, 0, apdu, response, response_length);
  }
  static std::vector<Bytes> Bodies(const ScriptedCommandPort& port) {
    std::vector<Bytes> out;
    for (const auto& s : port.sent) out.push_back(s.body);
    return out;
  }

  std::array<std::uint8_t, kPowerOnDataSize> atr{};
  std::size_t atr_length = 0;
  std::array<std::uint8_t, kResponseSize> response{};
  std::size_t response_length = 0;
};

TEST_F(IcSlotTest, SerialAutomaticChoiceWithCardOnlyInTheFieldMakesLaterApdusGoToFF) {
  ScriptedCommandPort port(Route::kSerial);
  port.Then(ScriptedReply::Status(0x10, 0x04))  // status query: a card is there
      .Then(ScriptedReply::Status(0x6F, 0x00))  // contact slot: nothing
      .Then(ScriptedReply::Ok(kAtr))            // field: card
      .Then(ScriptedReply::Ok({0x11, 0x22, 0x90, 0x00}));
  ASSERT_EQ(PowerOnWith(port, kCommandSetNibble, kCardTypeAutomatic), MIREQ_OK);
  EXPECT_EQ(session::CardSlots().serial, Slot::kContactless);
  EXPECT_THAT(Bytes(atr.begin(), atr.begin() + atr_length), ElementsAreArray(kAtr));

  ASSERT_EQ(Send(port, kCommandSetNibble, kGetChallenge), MIREQ_OK);
  EXPECT_THAT(Bodies(port),
              ElementsAre(Bytes{0x32, 0x21, 0x00}, Bytes{0x32, 0x22, 0x00, 0x00, 0x00},
                          Bytes{0x32, 0x24, 0x00, 0x00},
                          Bytes{0x32, 0x26, 0xFF, 0x00, 0x84, 0x00, 0x00, 0x08}));
  EXPECT_EQ(port.sent[0].wait.serial.timeout, kAutoStatusWaitSeconds);
  EXPECT_EQ(response_length, 4u);
}

TEST_F(IcSlotTest, SerialAutomaticChoiceStartsAtTheFieldWhenTheStatusQueryFails) {
  ScriptedCommandPort port(Route::kSerial);
  port.Then(ScriptedReply::Timeout())
      .Then(ScriptedReply::Status(0x6F, 0x00))
      .Then(ScriptedReply::Status(0x6F, 0x01));
  EXPECT_EQ(PowerOnWith(port, kCommandSetNibble, kCardTypeAutomatic), MIREQ_E_POWER_ON_FAILED);
  EXPECT_THAT(Bodies(port), ElementsAre(Bytes{0x32, 0x21, 0x00}, Bytes{0x32, 0x24, 0x00, 0x00},
                                        Bytes{0x32, 0x22, 0x00, 0x00, 0x10}));
  EXPECT_EQ(session::CardSlots().serial, Slot::kNone);
}

TEST_F(IcSlotTest, SerialAutomaticChoiceUnderHexSetsTriesContactThenField) {
  ScriptedCommandPort port(Route::kSerial);
  port.Then(ScriptedReply::Timeout()).Then(ScriptedReply::Ok(kAtr));
  ASSERT_EQ(PowerOnWith(port, kCommandSetParen, kCardTypeAutomatic), MIREQ_OK);
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_THAT(port.sent[0].body, ElementsAre(0x32));
  EXPECT_EQ(port.sent[0].framing, link::Framing::kHexParen);
  EXPECT_THAT(port.sent[1].body, ElementsAre(0x32, 0x24, 0x00));
  EXPECT_EQ(port.sent[1].framing, link::Framing::kBody);
  EXPECT_EQ(session::CardSlots().serial, Slot::kContactless);
}

TEST_F(IcSlotTest, SerialPowerOnCommandsPerCardTypeAndSelector) {
  struct Case {
    std::int32_t selector, card_type;
    Bytes body;
    link::Framing framing;
    Slot slot;
  };
  const Case cases[] = {
      {2, 0, {0x32, 0x22, 0x00, 0x00, 0x00}, link::Framing::kBody, Slot::kContact},
      {2, 1, {0x32, 0x24, 0x00}, link::Framing::kBody, Slot::kContactless},
      {2, 16, {0x32, 0x22, 0x00, 0x00, 0x10}, link::Framing::kBody, Slot::kSecondContact},
      {26, 0, {0x32}, link::Framing::kHexAmp, Slot::kContact},
      {28, 0, {0x32}, link::Framing::kHexParen, Slot::kContact},
      {26, 1, {0x32, 0x24, 0x00}, link::Framing::kBody, Slot::kContactless},
      // The hex-frame sets power the field for every CardType but 0 and 2.
      {26, 10, {0x32, 0x24, 0x00}, link::Framing::kBody, Slot::kContactless},
      {28, 16, {0x32, 0x24, 0x00}, link::Framing::kBody, Slot::kContactless},
      {28, 3, {0x32, 0x24, 0x00}, link::Framing::kBody, Slot::kContactless},
      {26, -1, {0x32, 0x24, 0x00}, link::Framing::kBody, Slot::kContactless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.selector << "/" << c.card_type);
    session::ResetCardSlots();
    ScriptedCommandPort port(Route::kSerial);
    port.Then(ScriptedReply::Ok(kAtr));
    ASSERT_EQ(PowerOnWith(port, c.selector, c.card_type), MIREQ_OK);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_THAT(port.sent[0].body, ElementsAreArray(c.body));
    EXPECT_EQ(port.sent[0].framing, c.framing);
    EXPECT_EQ(port.sent[0].wait.serial.timeout, 3);
    EXPECT_EQ(session::CardSlots().serial, c.slot);
  }
}

TEST_F(IcSlotTest, RefusalsSendNothingAndLeaveTheSlot) {
  struct Case {
    Route kind;
    std::int32_t selector, card_type;
    Result result;
  };
  const Case cases[] = {
      {Route::kSerial, 7, 0, MIREQ_E_BAD_COMMAND_SET},
      {Route::kSerial, 0, 1, MIREQ_E_BAD_COMMAND_SET},
      {Route::kSerial, 2, 10, MIREQ_E_INVALID_INPUT},
      {Route::kSerial, 2, 3, MIREQ_E_INVALID_INPUT},
      {Route::kHid, 2, 16, MIREQ_E_OPEN_PORT_FAILED},
      {Route::kHid, 2, 3, MIREQ_E_OPEN_PORT_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.selector << "/" << c.card_type);
    ScriptedCommandPort port(c.kind);
    port.Then(ScriptedReply::Ok(kAtr));
    EXPECT_EQ(PowerOnWith(port, c.selector, c.card_type), c.result);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(session::ActiveSlot(c.kind), Slot::kNone);
  }
  ScriptedCommandPort serial(Route::kSerial);
  std::int32_t status = 0;
  EXPECT_EQ(PowerOff(serial, 27), MIREQ_E_BAD_COMMAND_SET);
  EXPECT_EQ(CardStatus(serial, 27, status), MIREQ_E_BAD_COMMAND_SET);
  EXPECT_EQ(status, MIREQ_E_BAD_COMMAND_SET);
  EXPECT_TRUE(serial.sent.empty());
}

TEST_F(IcSlotTest, NonZeroStatusFailsPowerOnWithTheLinksCode) {
  ScriptedCommandPort serial(Route::kSerial);
  serial.Then(ScriptedReply::Status(0x00, 0x01, kAtr));
  EXPECT_EQ(PowerOnWith(serial, 2, 0), MIREQ_E_POWER_ON_FAILED);
  ScriptedCommandPort hid(Route::kHid);
  hid.Then(ScriptedReply::Status(0x00, 0x01, kAtr));
  EXPECT_EQ(PowerOnWith(hid, 2, 0), MIREQ_E_STATUS_NOT_ZERO);
  EXPECT_EQ(session::CardSlots().serial, Slot::kNone);
  EXPECT_EQ(session::CardSlots().hid, Slot::kNone);
}

TEST_F(IcSlotTest, AnswerToResetLongerThanTheBufferIsRefused) {
  ScriptedCommandPort port(Route::kSerial);
  port.Then(ScriptedReply::Ok(Bytes(129, 0x3B)));
  EXPECT_EQ(PowerOnWith(port, 2, 0), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(session::CardSlots().serial, Slot::kNone);
}

TEST_F(IcSlotTest, HidPowerOnReconnectsAndAutomaticChoiceGoesRound) {
  ScriptedCommandPort port(Route::kHid);
  port.Then(ScriptedReply::Status(0x10, 0x03))  // answer 0: contact slot first
      .Then(ScriptedReply::Status(0x6F, 0x00))
      .Then(ScriptedReply::Status(0x6F, 0x00))
      .Then(ScriptedReply::Status(0x6F, 0x00))
      .Then(ScriptedReply::Status(0x6F, 0x00));
  EXPECT_EQ(PowerOnWith(port, 26, kCardTypeAutomatic), MIREQ_E_POWER_ON_FAILED);
  EXPECT_EQ(port.reconnects, 1);
  EXPECT_THAT(Bodies(port),
              ElementsAre(Bytes{0x32, 0x21, 0x00}, Bytes{0x32, 0x22, 0x00, 0x00, 0x00},
                          Bytes{0x32, 0x24, 0x00}, Bytes{0x32, 0x22, 0x00, 0x00, 0x10},
                          Bytes{0x32, 0x22, 0x00, 0x00, 0x00}));
  for (const auto& s : port.sent) {
    EXPECT_EQ(s.wait.hid.exchange, link::HidWaitKind::Exchange::kSeconds);
    EXPECT_EQ(s.wait.hid.timeout, 3);
  }

  // Answer 2 (no card in the contact slot): the field comes first.
  ScriptedCommandPort second(Route::kHid);
  second.Then(ScriptedReply::Status(0x10, 0x02)).Then(ScriptedReply::Ok(kAtr));
  ASSERT_EQ(PowerOnWith(second, 2, kCardTypeAutomatic), MIREQ_OK);
  EXPECT_THAT(second.sent[1].body, ElementsAre(0x32, 0x24, 0x00));
  EXPECT_EQ(session::CardSlots().hid, Slot::kContactless);
  EXPECT_EQ(session::CardSlots().hid_power_ons, 1u);

  ScriptedCommandPort gone(Route::kHid);
  gone.reconnect_result = MIREQ_E_OPEN_PORT_FAILED;
  EXPECT_EQ(PowerOnWith(gone, 2, 0), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_TRUE(gone.sent.empty());
}

TEST_F(IcSlotTest, SerialPowerOffLeavesTheSlotSoApdusStillGoThere) {
  ScriptedCommandPort port(Route::kSerial);
  port.Then(ScriptedReply::Ok(kAtr))
      .Then(ScriptedReply::Ok())
      .Then(ScriptedReply::Ok({0x90, 0x00}));
  ASSERT_EQ(PowerOnWith(port, 2, 16), MIREQ_OK);
  ASSERT_EQ(PowerOff(port, 2), MIREQ_OK);
  ASSERT_EQ(Send(port, 2, kGetChallenge), MIREQ_OK);
  EXPECT_THAT(port.sent[1].body, ElementsAre(0x32, 0x23, 0x10));
  EXPECT_EQ(port.sent[1].wait.serial.timeout, kFixedWaitSeconds);
  EXPECT_THAT(port.sent[2].body, ElementsAre(0x32, 0x26, 0x10, 0x00, 0x84, 0x00, 0x00, 0x08));
  EXPECT_EQ(session::CardSlots().serial, Slot::kSecondContact);
}

TEST_F(IcSlotTest, PowerOffCommandsPerSlotAndStatusCodes) {
  struct Case {
    Route kind;
    std::int32_t selector;
    Slot slot;
    Bytes body;
    link::Framing framing;
  };
  const Case cases[] = {
      {Route::kSerial, 2, Slot::kNone, {0x32, 0x23, 0x00}, link::Framing::kBody},
      {Route::kSerial, 2, Slot::kContact, {0x32, 0x23, 0x00}, link::Framing::kBody},
      {Route::kSerial, 2, Slot::kContactless, {0x32, 0x25, 0x00}, link::Framing::kBody},
      {Route::kSerial, 26, Slot::kContact, {0x03}, link::Framing::kHexAmp},
      {Route::kSerial, 28, Slot::kNone, {0x32, 0x25, 0x00}, link::Framing::kBody},
      {Route::kHid, 26, Slot::kContact, {0x32, 0x23, 0x00}, link::Framing::kBody},
      {Route::kHid, 2, Slot::kContactless, {0x32, 0x25, 0x00}, link::Framing::kBody},
      {Route::kHid, 2, Slot::kSecondContact, {0x32, 0x23, 0x10}, link::Framing::kBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.selector << "/" << static_cast<int>(c.slot));
    session::ResetCardSlots();
    session::ActiveSlot(c.kind) = c.slot;
    ScriptedCommandPort port(c.kind);
    port.Then(ScriptedReply::Status(0x01, 0x00));
    EXPECT_EQ(PowerOff(port, c.selector),
              c.kind == Route::kHid ? MIREQ_E_STATUS_NOT_ZERO : MIREQ_E_POWER_OFF_FAILED);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_THAT(port.sent[0].body, ElementsAreArray(c.body));
    EXPECT_EQ(port.sent[0].framing, c.framing);
    EXPECT_EQ(session::ActiveSlot(c.kind), c.slot);  // a failed power-off changes nothing
  }
}

TEST_F(IcSlotTest, SecondHidPowerOffSendsNothing) {
  session::CardSlots().hid = Slot::kContact;
  ScriptedCommandPort port(Route::kHid);
  port.Then(ScriptedReply::Ok());
  ASSERT_EQ(PowerOff(port, 2), MIREQ_OK);
  EXPECT_EQ(session::CardSlots().hid, Slot::kNone);
  EXPECT_EQ(PowerOff(port, 2), MIREQ_OK);
  EXPECT_EQ(port.sent.size(), 1u);
}

TEST_F(IcSlotTest, StatusQueryOnEachLinkAndCommandSet) {
  struct Case {
    Route kind;
    std::int32_t selector;
    ScriptedReply reply;
    Result result;
    std::int32_t status;
  };
  const Case cases[] = {
      {Route::kSerial, 2, ScriptedReply::Status(0x10, 0x02), MIREQ_OK, 5},
      {Route::kSerial, 2, ScriptedReply::Status(0x10, 0x04), MIREQ_OK, 2},
      {Route::kSerial, 2, ScriptedReply::Status(0x00, 0x00), MIREQ_OK, 1},
      {Route::kHid, 26, ScriptedReply::Status(0x10, 0x02), MIREQ_OK, 5},
      {Route::kSerial, 26, ScriptedReply::Ok({'U'}), MIREQ_OK, 1},
      {Route::kSerial, 28, ScriptedReply::Ok({'N'}), MIREQ_OK, 5},
      {Route::kSerial, 26, ScriptedReply::Status(0x01, 0x00, {'U'}), MIREQ_E_STATUS_NOT_ZERO,
       MIREQ_E_STATUS_NOT_ZERO},
      {Route::kHid, 2, ScriptedReply::Timeout(), MIREQ_E_REPLY_TIMEOUT, MIREQ_E_REPLY_TIMEOUT},
  };
  for (const Case& c : cases) {
    ScriptedCommandPort port(c.kind);
    port.Then(c.reply);
    std::int32_t status = 99;
    EXPECT_EQ(CardStatus(port, c.selector, status), c.result);
    EXPECT_EQ(status, c.status);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_EQ(port.sent[0].wait.serial.timeout, kFixedWaitSeconds);
    EXPECT_EQ(port.sent[0].wait.hid.timeout, kFixedWaitSeconds);
  }
}

TEST_F(IcSlotTest, SendCommandRoutesBySlotAndSelector) {
  struct Case {
    Route kind;
    std::int32_t selector;
    Slot slot;
    Bytes body_head;
    link::Framing framing;
  };
  const Case cases[] = {
      {Route::kSerial, 2, Slot::kContact, {0x32, 0x26, 0x00}, link::Framing::kBody},
      {Route::kSerial, 2, Slot::kNone, {0x32, 0x26, 0x10}, link::Framing::kBody},
      {Route::kSerial, 26, Slot::kContact, {0x33}, link::Framing::kHexAmp},
      {Route::kSerial, 28, Slot::kContact, {0x33}, link::Framing::kHexParen},
      {Route::kSerial, 28, Slot::kContactless, {0x32, 0x26, 0xFF}, link::Framing::kBody},
      {Route::kSerial, 9, Slot::kContactless, {0x32, 0x26, 0xFF}, link::Framing::kBody},
      {Route::kHid, 26, Slot::kContact, {0x32, 0x26, 0x00}, link::Framing::kBody},
      {Route::kHid, 2, Slot::kSecondContact, {0x32, 0x26, 0x10}, link::Framing::kBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.selector << "/" << static_cast<int>(c.slot));
    session::ResetCardSlots();
    session::ActiveSlot(c.kind) = c.slot;
    ScriptedCommandPort port(c.kind);
    port.Then(ScriptedReply::Ok({0x90, 0x00}));
    ASSERT_EQ(Send(port, c.selector, kGetChallenge), MIREQ_OK);
    Bytes expected = c.body_head;
    expected.insert(expected.end(), kGetChallenge.begin(), kGetChallenge.end());
    EXPECT_THAT(port.sent[0].body, ElementsAreArray(expected));
    EXPECT_EQ(port.sent[0].framing, c.framing);
    if (c.kind == Route::kSerial) {
      EXPECT_EQ(port.sent[0].wait.serial.timeout, kFixedWaitSeconds);
      EXPECT_EQ(port.sent[0].wait.serial.capacity, 1024u);
    } else {
      EXPECT_EQ(port.sent[0].wait.hid.exchange, link::HidWaitKind::Exchange::kPlain);
      EXPECT_EQ(port.sent[0].wait.hid.timeout, 0);
    }
  }
}

TEST_F(IcSlotTest, SendCommandRefusals) {
  // Contact slot under an unknown selector; HID with nothing powered.
  session::CardSlots().serial = Slot::kContact;
  ScriptedCommandPort serial(Route::kSerial);
  EXPECT_EQ(Send(serial, 7, kGetChallenge), MIREQ_E_BAD_COMMAND_SET);
  ScriptedCommandPort hid(Route::kHid);
  EXPECT_EQ(Send(hid, 2, kGetChallenge), MIREQ_E_POWER_ON_FAILED);

  // Longer than a frame carries: refused before anything is sent.
  EXPECT_EQ(Send(serial, 2, Bytes(250, 0x00)), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(Send(serial, 26, Bytes(253, 0x00)), MIREQ_E_INVALID_INPUT);
  session::CardSlots().hid = Slot::kContact;
  EXPECT_EQ(Send(hid, 2, Bytes(506, 0x00)), MIREQ_E_INVALID_INPUT);
  EXPECT_TRUE(serial.sent.empty());
  EXPECT_TRUE(hid.sent.empty());
  // The largest that fits goes out.
  hid.Then(ScriptedReply::Ok({0x90, 0x00}));
  EXPECT_EQ(Send(hid, 2, Bytes(505, 0x00)), MIREQ_OK);

  // Reader status, then an answer longer than the caller's buffer.
  serial.Then(ScriptedReply::Status(0x00, 0x01)).Then(ScriptedReply::Ok(Bytes(513, 0x61)));
  EXPECT_EQ(Send(serial, 2, kGetChallenge), MIREQ_E_APDU_FAILED);
  response.fill(0xEE);
  EXPECT_EQ(Send(serial, 2, kGetChallenge), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(response[0], 0xEE);
}

// --- card APDU exchange ----------------------------------------------------------------------

const Apdu kReadRecord{0x00, 0xB2, 0x01, 0x0C, {}, 0x00};

TEST_F(IcSlotTest, ExchangeFollowsSixCAndSixtyOneOnTheContactSlotOfHexSets) {
  for (std::int32_t selector : {kCommandSetAmp, kCommandSetParen}) {
    SCOPED_TRACE(selector);
    session::CardSlots().serial = Slot::kContact;
    ScriptedCommandPort port(Route::kSerial);
    port.Then(ScriptedReply::Ok({0x6C, 0x10}))
        .Then(ScriptedReply::Ok({0x61, 0x0A}))
        .Then(ScriptedReply::Ok({0x70, 0x01, 0x90, 0x00}));
    ASSERT_EQ(LinkExchange(port, selector, {}, 4, kReadRecord, response, response_length),
              MIREQ_OK);
    EXPECT_THAT(Bodies(port), ElementsAre(Bytes{0x33, 0x00, 0xB2, 0x01, 0x0C, 0x00},
                                          Bytes{0x33, 0x00, 0xB2, 0x01, 0x0C, 0x10},
                                          Bytes{0x33, 0x00, 0xC0, 0x00, 0x00, 0x0A}));
    EXPECT_EQ(port.sent[0].wait.serial.timeout, 4);
    EXPECT_THAT(Bytes(response.begin(), response.begin() + response_length),
                ElementsAre(0x70, 0x01, 0x90, 0x00));
  }
}

TEST_F(IcSlotTest, ExchangeStopsFollowingAfterEightRoundsAndKeepsTheLastAnswer) {
  session::CardSlots().serial = Slot::kContact;
  ScriptedCommandPort port(Route::kSerial);
  for (int i = 0; i < 20; ++i) port.Then(ScriptedReply::Ok({0x61, static_cast<std::uint8_t>(i)}));
  ASSERT_EQ(LinkExchange(port, 26, {}, 4, kReadRecord, response, response_length), MIREQ_OK);
  EXPECT_EQ(port.sent.size(), 1u + kMaxFollowUps);
  EXPECT_THAT(Bytes(response.begin(), response.begin() + response_length), ElementsAre(0x61, 8));
}

TEST_F(IcSlotTest, ExchangeLeavesSixtyOneToTheReaderElsewhere) {
  struct Case {
    Route kind;
    std::int32_t selector;
    Slot slot;
    Bytes body;
  };
  const Case cases[] = {
      {Route::kSerial, 2, Slot::kContact, {0x32, 0x26, 0x00, 0x00, 0xB2, 0x01, 0x0C, 0x00}},
      {Route::kSerial, 2, Slot::kNone, {0x32, 0x26, 0x00, 0x00, 0xB2, 0x01, 0x0C, 0x00}},
      {Route::kSerial, 2, Slot::kSecondContact, {0x32, 0x26, 0x10, 0x00, 0xB2, 0x01, 0x0C, 0x00}},
      {Route::kSerial, 26, Slot::kSecondContact, {0x32, 0x26, 0xFF, 0x00, 0xB2, 0x01, 0x0C, 0x00}},
      {Route::kHid, 2, Slot::kContactless, {0x32, 0x26, 0xFF, 0x00, 0xB2, 0x01, 0x0C, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.selector << "/" << static_cast<int>(c.slot));
    session::ResetCardSlots();
    session::ActiveSlot(c.kind) = c.slot;
    ScriptedCommandPort port(c.kind);
    port.Then(ScriptedReply::Ok({0x61, 0x0A}));
    ASSERT_EQ(LinkExchange(port, c.selector, {}, 6, kReadRecord, response, response_length),
              MIREQ_OK);
    ASSERT_EQ(port.sent.size(), 1u);
    EXPECT_THAT(port.sent[0].body, ElementsAreArray(c.body));
    if (c.kind == Route::kHid) {
      EXPECT_EQ(port.sent[0].wait.hid.exchange, link::HidWaitKind::Exchange::kSeconds);
      EXPECT_EQ(port.sent[0].wait.hid.timeout, 6);
    }
  }
}

TEST_F(IcSlotTest, ExchangeRefusals) {
  ScriptedCommandPort hid(Route::kHid);
  EXPECT_EQ(LinkExchange(hid, 2, {}, 3, kReadRecord, response, response_length),
            MIREQ_E_POWER_ON_FAILED);
  EXPECT_TRUE(hid.sent.empty());

  ScriptedCommandPort serial(Route::kSerial);
  EXPECT_EQ(LinkExchange(serial, 3, {}, 3, kReadRecord, response, response_length),
            MIREQ_E_BAD_COMMAND_SET);
  const Bytes bad = {0x00, 0xA4, 0x04, 0x00, 0x09, 0x10};
  EXPECT_EQ(LinkExchangeRaw(serial, 2, {}, 3, bad, response, response_length),
            MIREQ_E_INVALID_INPUT);
  EXPECT_TRUE(serial.sent.empty());

  serial.Then(ScriptedReply::Status(0x01, 0x02));
  const Bytes read = {0x00, 0xB0, 0x95, 0x00, 0x2B};
  EXPECT_EQ(LinkExchangeRaw(serial, 2, {}, 3, read, response, response_length),
            MIREQ_E_APDU_FAILED);
  EXPECT_THAT(serial.sent[0].body, ElementsAre(0x32, 0x26, 0x00, 0x00, 0xB0, 0x95, 0x00, 0x2B));
}

}  // namespace
}  // namespace mireq::session
