// The serial command port on a scripted line: exact frames on the wire, refusals before
// anything is written, and the waits of the slot operations on a fake clock.
#include "link/command_port.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "session/card_slot.h"
#include "session/slot_link.h"
#include "support/fake_line.h"

namespace mireq::link {
namespace {

using Bytes = std::vector<std::uint8_t>;
using session::CardSlots;
using session::ResetCardSlots;
using session::Slot;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeLine;

Bytes Wire(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
Bytes Framed(std::string_view inner) {
  return Wire("\x02" + std::string(inner) + "\x03");
}
Bytes NibbleReply(const Bytes& body) {
  std::array<std::uint8_t, 4200> out{};
  std::size_t n = 0;
  EXPECT_EQ(frame::BuildNibbleFrame(body, out, n), MIREQ_OK);
  return Bytes(out.begin(), out.begin() + n);
}
Bytes HexReply(std::uint8_t status, const Bytes& data) {
  std::array<std::uint8_t, 600> out{};
  std::size_t n = 0;
  // 256 data bytes travel with a length byte of 0; the builder refuses them, so frame by hand.
  if (data.size() > frame::kMaxCommandBody) {
    Bytes work{status, static_cast<std::uint8_t>(data.size())};
    work.insert(work.end(), data.begin(), data.end());
    work.push_back(frame::XorCheck(work));
    std::array<char, 600> text{};
    EXPECT_EQ(frame::EncodeText(frame::TextMode::kHex, work, std::span<char>(text)), MIREQ_OK);
    Bytes wire{'&'};
    wire.insert(wire.end(), text.begin(), text.begin() + 2 * work.size());
    wire.push_back('M');
    return wire;
  }
  EXPECT_EQ(frame::BuildHexFrame('&', status, data, out, n), MIREQ_OK);
  return Bytes(out.begin(), out.begin() + n);
}

ReplyWait Seconds(std::int32_t s, std::size_t capacity = 255) {
  ReplyWait w;
  w.serial = {SerialWait::Receiver::kTextSeconds, capacity, s};
  return w;
}

TEST(SerialCommandPort, NibbleBodyOnTheWireAndReplySplit) {
  FakeLine line;
  line.replies.push_back(NibbleReply({0x00, 0x00, 0x3B, 0x02}));
  SerialCommandPort port(line, {});
  PortReply reply;
  const std::uint8_t body[] = {0x32, 0x21, 0x00};
  ASSERT_EQ(port.Transact(body, Seconds(5), reply), MIREQ_OK);
  EXPECT_THAT(line.written, ElementsAreArray(Framed("000332210013")));
  EXPECT_EQ(reply.stage, PortReply::Stage::kDone);
  EXPECT_TRUE(reply.StatusOk());
  EXPECT_THAT(reply.data, ElementsAre(0x3B, 0x02));
}

TEST(SerialCommandPort, HexCommandsAreAnsweredWithAmpersandFrames) {
  for (auto [framing, start] : {std::pair{Framing::kHexAmp, '&'}, {Framing::kHexParen, '('}}) {
    FakeLine line;
    line.replies.push_back(HexReply(0x00, {'U'}));
    SerialCommandPort port(line, {});
    PortReply reply;
    const std::uint8_t body[] = {0x0D};
    ASSERT_EQ(port.Transact(body, Seconds(5), reply, framing), MIREQ_OK);
    const Bytes expected = Wire(std::string(1, start) + "0D000DM");
    EXPECT_THAT(line.written, ElementsAreArray(expected));
    EXPECT_THAT(reply.data, ElementsAre('U'));
  }
}

TEST(SerialCommandPort, HexReplyOfTwoHundredFiftySixBytesWithWrappedLength) {
  // 254 data bytes and 90 00: the one-byte length field reads 0.
  Bytes data(254, 0x5A);
  data.push_back(0x90);
  data.push_back(0x00);
  FakeLine line;
  line.replies.push_back(HexReply(0x00, data));
  SerialCommandPort port(line, {});
  PortReply reply;
  const std::uint8_t body[] = {0x33, 0x00, 0xB0, 0x00, 0x00, 0x00};
  ASSERT_EQ(port.Transact(body, Seconds(5, 1024), reply, Framing::kHexAmp), MIREQ_OK);
  ASSERT_EQ(reply.data.size(), 256u);
  EXPECT_EQ(reply.data[254], 0x90);
  EXPECT_EQ(reply.data[255], 0x00);
}

TEST(SerialCommandPort, ExtensionPortSwitchPrecedesEveryCommand) {
  FakeLine line;
  line.replies.push_back(NibbleReply({0x00, 0x00}));
  SerialCommandPort port(line, {false, 0, 9600, 'B'});
  PortReply reply;
  const std::uint8_t body[] = {0x32, 0x4B, 0x08};
  ASSERT_EQ(port.Transact(body, Seconds(3), reply), MIREQ_OK);
  ASSERT_EQ(line.writes.size(), 2u);
  EXPECT_THAT(line.writes[0], ElementsAre(0x1B, 0x25, 0x42));

  FakeLine plain;
  plain.replies.push_back(NibbleReply({0x00, 0x00}));
  SerialCommandPort default_port(plain, {false, 0, 9600, '0'});
  ASSERT_EQ(default_port.Transact(body, Seconds(3), reply), MIREQ_OK);
  EXPECT_EQ(plain.writes.size(), 1u);
}

TEST(SerialCommandPort, ClosedLineFailsOrOpensByPolicy) {
  FakeLine line;
  line.open = false;
  SerialCommandPort strict(line, {false, 3, 9600, 'B'});
  PortReply reply;
  const std::uint8_t body[] = {0x32, 0x41, 0x01, 0x2C};
  EXPECT_EQ(strict.Transact(body, Seconds(3), reply), MIREQ_E_PORT_NOT_OPEN);
  EXPECT_EQ(reply.stage, PortReply::Stage::kNotSent);
  EXPECT_TRUE(line.written.empty());
  EXPECT_TRUE(line.opens.empty());

  line.replies.push_back(NibbleReply({0x00, 0x00}));
  SerialCommandPort on_demand(line, {true, 3, 115200, '0'});
  EXPECT_EQ(on_demand.Transact(body, Seconds(3), reply), MIREQ_OK);
  EXPECT_THAT(line.opens, ElementsAre(std::pair{3, 115200}));

  FakeLine broken;
  broken.open = false;
  broken.open_result = MIREQ_E_BAD_PORT_NUMBER;
  SerialCommandPort fails(broken, {true, -1, -1, '0'});
  EXPECT_EQ(fails.Transact(body, Seconds(3), reply), MIREQ_E_BAD_PORT_NUMBER);
}

TEST(SerialCommandPort, BodiesLongerThanAFrameCarriesAreRefusedBeforeWriting) {
  FakeLine line;
  SerialCommandPort port(line, {});
  PortReply reply;
  const Bytes nibble(253, 0x32);
  EXPECT_EQ(port.Transact(nibble, Seconds(3), reply), MIREQ_E_INVALID_INPUT);
  const Bytes hex(254, 0x33);  // command byte and 253 data bytes
  EXPECT_EQ(port.Transact(hex, Seconds(3), reply, Framing::kHexAmp), MIREQ_E_INVALID_INPUT);
  EXPECT_TRUE(line.written.empty());
  EXPECT_EQ(reply.stage, PortReply::Stage::kNotSent);
}

TEST(SerialCommandPort, StagesTellTransportFromParseFailures) {
  FakeLine line;
  Bytes corrupt = NibbleReply({0x00, 0x00, 0x01});
  corrupt[corrupt.size() - 2] ^= 0x01;
  line.replies.push_back(corrupt);
  line.replies.push_back(std::nullopt);
  SerialCommandPort port(line, {});
  PortReply reply;
  const std::uint8_t body[] = {0x32, 0x43, 0x04};
  EXPECT_EQ(port.Transact(body, Seconds(1), reply), MIREQ_E_CHECK_BYTE_WRONG);
  EXPECT_EQ(reply.stage, PortReply::Stage::kParse);
  EXPECT_EQ(port.Transact(body, Seconds(1), reply), MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(reply.stage, PortReply::Stage::kTransport);
}

class SlotWaitTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetCardSlots(); }
  void TearDown() override { ResetCardSlots(); }
};

TEST_F(SlotWaitTest, SendCommandWaitsFiveSecondsWhateverThePowerOnUsed) {
  FakeLine line;
  line.replies.push_back(NibbleReply({0x00, 0x00, 0x3B, 0x00}));
  line.replies.push_back(std::nullopt);  // the card never answers the APDU
  SerialCommandPort port(line, {});
  std::array<std::uint8_t, session::kPowerOnDataSize> atr{};
  std::size_t atr_length = 0;
  ASSERT_EQ(session::PowerOn(port, 2, 0, 30, atr, atr_length), MIREQ_OK);

  const std::int64_t before = line.now();
  std::array<std::uint8_t, session::kResponseSize> response{};
  std::size_t response_length = 0;
  const Bytes apdu = {0x00, 0x84, 0x00, 0x00, 0x08};
  EXPECT_EQ(session::LinkExchangeRaw(port, 2, session::kSlotCommandPolicy, 0, apdu, response,
                                     response_length),
            MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(line.now() - before, 5 * 1000 + 300);  // the text receiver's budget for 5 s
}

TEST_F(SlotWaitTest, PowerOnAndExchangeWaitTheCallersTime) {
  FakeLine line;
  line.replies.push_back(std::nullopt);
  line.replies.push_back(std::nullopt);
  SerialCommandPort port(line, {});
  std::array<std::uint8_t, session::kPowerOnDataSize> atr{};
  std::size_t atr_length = 0;
  std::int64_t before = line.now();
  EXPECT_EQ(session::PowerOn(port, 2, 1, 2, atr, atr_length), MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(line.now() - before, 2300);

  CardSlots().serial = Slot::kContactless;
  std::array<std::uint8_t, session::kResponseSize> response{};
  std::size_t response_length = 0;
  before = line.now();
  const session::Apdu challenge{0x00, 0x84, 0x00, 0x00, {}, 8};
  EXPECT_EQ(session::LinkExchange(port, 2, {}, 7, challenge, response, response_length),
            MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(line.now() - before, 7300);
}

}  // namespace
}  // namespace mireq::link
