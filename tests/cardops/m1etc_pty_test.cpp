// ETC and M1 exports against the simulated reader on a pty (COM3).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/ic_slots.h"
#include "support/simulated_reader.h"

namespace mireq {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Ten packed bytes, read back as 20 hex digits; the letters in the expected text show that digits
// above 9 are kept too.
const Bytes kEtcNumber = {0x44, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10};
const unsigned char kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Card slot state lives outside the fixture, so it is cleared on both sides of a test; otherwise a
// card powered in one test could decide which slot the next one addresses. The reset comes after
// the base set-up and before the base tear-down.
class M1EtcPty : public testing::SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    session::ResetCardSlots();
  }
  void TearDown() override {
    session::ResetCardSlots();
    SimulatedReaderTest::TearDown();
  }
  void Cards(const std::function<void(sim::IcCards&)>& fn) {
    reader().WithReader([&](sim::Reader& r) { fn(r.state().ic); });
  }
  // Reads the number into 21 characters, 20 digits and the terminator. The '#' filler makes a
  // missing digit show up in the text. A failed call returns an empty string, so callers look at
  // result to tell why.
  std::string ReadEtc(int& result) {
    std::array<char, 21> number;
    number.fill('#');
    result = ETC_ReadCardNum(number.data(), 2);
    return result == 0 ? std::string(number.data()) : std::string();
  }
};

TEST_F(M1EtcPty, EtcNumberFromTheCardInTheFieldWithoutExtensionSwitch) {
  Cards([](sim::IcCards& ic) { ic.field.Insert(sim::MakeEtcCard(kEtcNumber)); });
  ASSERT_EQ(Dev_Connect(kComPort, 'B', 9600), 0);
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  // The number read takes no slot argument; it follows the power-on. After a first argument of 1
  // the commands carry slot FF, after 0 they carry 00.
  ASSERT_EQ(ICCardPowerOn(1, 2, atr.data(), &atr_length), 0);
  // Connecting and powering on also put traffic on the line. Clearing it here lets the test count
  // just the commands of the number read.
  reader().ClearRecording();
  int result = -1;
  EXPECT_EQ(ReadEtc(result),
            "4401234567"
            "89ABCDEF10");
  EXPECT_EQ(result, 0);
  // SELECT 10 01 and READ BINARY of EF 15, slot FF, nothing else on the line.
  const auto heard = HeardLines();
  ASSERT_EQ(heard.size(), 2u);
  const sim::Bytes select =
      sim::EncodeNibbleFrame(Bytes{0x32, 0x26, 0xFF, 0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01})
          .wire;
  // The high bit of 0x95 marks a short file identifier, held in the low five bits: 0x95 & 0x1F =
  // 0x15. The last byte asks for 0x2B = 43 bytes.
  const sim::Bytes read =
      sim::EncodeNibbleFrame(Bytes{0x32, 0x26, 0xFF, 0x00, 0xB0, 0x95, 0x00, 0x2B}).wire;
  // Each body byte takes two bytes on the wire and the framing adds eight: 2 * 10 + 8 = 28 for the
  // select, 2 * 8 + 8 = 24 for the read.
  EXPECT_EQ(select.size(), 28u);
  EXPECT_EQ(read.size(), 24u);
  EXPECT_EQ(heard[0], "9600 nibble " + sim::SpacedHex(select));
  EXPECT_EQ(heard[1], "9600 nibble " + sim::SpacedHex(read));
}

TEST_F(M1EtcPty, EtcCardWithoutTheFileGivesTwentyZeros) {
  Cards([](sim::IcCards& ic) { ic.contact.Insert(sim::MakeEtcCard(kEtcNumber, false)); });
  ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
  reader().ClearRecording();
  int result = -1;
  // A missing file still counts as success. The caller sees it by the zeros, not by the return
  // value.
  EXPECT_EQ(ReadEtc(result), std::string(20, '0'));
  EXPECT_EQ(result, 0);
  // Each nibble is sent as 0x30 plus its value. The match starts at the low nibble of the leading
  // 0x32, followed by 32 36 for 0x26 and 30 30 for slot 00.
  EXPECT_THAT(HeardLines().at(0), HasSubstr("32 32 36 30 30"));  // 32 26 00: contact slot
}

TEST_F(M1EtcPty, EtcOpensThePortOnDemandAndReportsReaderRefusalAsStatusError) {
  Cards([](sim::IcCards& ic) { ic.field.Insert(sim::MakeEtcCard(kEtcNumber)); });
  session::Context().port_number = kComPort;  // no Dev_Connect; the field is not powered
  int result = 0;
  ReadEtc(result);
  EXPECT_EQ(result, -58);
  // The port was opened by the call itself, and the refusal of the first command ended the
  // exchange before a second was sent.
  EXPECT_EQ(Heard().size(), 1u);
}

TEST_F(M1EtcPty, M1ExportsNeedDevConnectOnSerial) {
  Cards([](sim::IcCards& ic) { ic.m1 = std::make_shared<sim::M1Card>(); });
  session::Context().port_number = kComPort;
  unsigned char type = 0, uid_length = 0;
  char uid[21] = {};
  EXPECT_EQ(M1Card_Request(100, &type, uid, &uid_length), -20);
  EXPECT_EQ(M1Card_Authentication(0x60, 1, kTransportKey), -20);
  EXPECT_EQ(M1Card_Transfer(4), -20);
  // Unlike the ETC read, these calls do not open the port from the stored number. They fail before
  // a byte reaches the line.
  EXPECT_TRUE(Heard().empty());
}

TEST_F(M1EtcPty, RequestAuthenticateReadAndValueCycle) {
  Cards([](sim::IcCards& ic) {
    ic.m1 = std::make_shared<sim::M1Card>(Bytes{0xDE, 0xAD, 0xBE, 0xEF}, 0x08);
  });
  ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  unsigned char type = 0, uid_length = 0;
  char uid[21];
  std::memset(uid, '#', sizeof uid);
  ASSERT_EQ(M1Card_Request(100, &type, uid, &uid_length), 0);
  EXPECT_EQ(type, 0x08);
  EXPECT_STREQ(uid, "DEADBEEF");
  EXPECT_EQ(uid_length, 4);
  ASSERT_EQ(M1Card_Request_QL(1500, &type, uid, &uid_length), 0);
  EXPECT_STREQ(uid, "DEADBEEF");

  unsigned char block[16];
  unsigned char length = 0;
  EXPECT_EQ(M1Card_ReadBlock(8, block, &length), -26);  // not authenticated
  // This opens blocks 8, 9 and 10 used below, in line with four blocks to a sector: 2 * 4 = 8.
  ASSERT_EQ(M1Card_Authentication(0x60, 2, kTransportKey), 0);
  ASSERT_EQ(M1Card_ReadBlock(8, block, &length), 0);
  EXPECT_EQ(length, 16);

  unsigned char data[16];
  // The pattern A0 to AF is plain data without the layout of a value block, which is what makes
  // the value read of block 10 fail further down.
  for (int i = 0; i < 16; ++i) data[i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_EQ(M1Card_WriteBlock(10, data), 0);
  ASSERT_EQ(M1Card_ReadBlock(10, block, &length), 0);
  EXPECT_EQ(std::memcmp(block, data, 16), 0);

  int value = 0;
  EXPECT_EQ(M1Card_ReadVal(10, &value), -26);  // not a value block
  ASSERT_EQ(M1Card_initVal(9, 100), 0);
  ASSERT_EQ(M1Card_ReadVal(9, &value), 0);
  EXPECT_EQ(value, 100);
  // Subtracting -1 adds one, so 100 becomes 101. The result stays in the card's buffer until a
  // transfer stores it in a block.
  ASSERT_EQ(M1Card_DecreaseVal(9, -1), 0);
  ASSERT_EQ(M1Card_Transfer(9), 0);
  ASSERT_EQ(M1Card_ReadVal(9, &value), 0);
  EXPECT_EQ(value, 101);
  // 101 - 201 = -100 goes to block 8. Block 9 was the source and keeps 101, which the restore
  // below relies on.
  ASSERT_EQ(M1Card_DecreaseVal(9, 201), 0);
  ASSERT_EQ(M1Card_Transfer(8), 0);
  ASSERT_EQ(M1Card_ReadVal(8, &value), 0);
  EXPECT_EQ(value, -100);
  // The increase leaves -100 + 50 = -50 in the buffer, but without a transfer it is lost when the
  // restore overwrites it. The value stored in block 8 is therefore 101.
  ASSERT_EQ(M1Card_IncreaseVal(8, 50), 0);
  ASSERT_EQ(M1Card_Restore(9), 0);  // the buffer now holds block 9's value again
  ASSERT_EQ(M1Card_Transfer(8), 0);
  ASSERT_EQ(M1Card_ReadVal(8, &value), 0);
  EXPECT_EQ(value, 101);

  EXPECT_EQ(M1Card_Authentication(0x61, 3, data), -26);  // wrong key B
  // The same block was readable a moment ago. A failed authentication also ends the one that was
  // in force.
  EXPECT_EQ(M1Card_ReadVal(8, &value), -26);
}

TEST_F(M1EtcPty, RequestWithoutUidAndDecreaseByMinusOneOnTheWire) {
  Cards([](sim::IcCards& ic) { ic.m1 = std::make_shared<sim::M1Card>(Bytes{}, 0x08); });
  ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  // Starting at 9 proves that the length is set to 0 for a card without a UID and not merely left
  // untouched.
  unsigned char type = 0, uid_length = 9;
  char uid[21];
  std::memset(uid, '#', sizeof uid);
  ASSERT_EQ(M1Card_Request(100, &type, uid, &uid_length), 0);
  EXPECT_STREQ(uid, "");
  EXPECT_EQ(uid_length, 0);

  reader().ClearRecording();
  // No authentication came first, so the outcome is not checked; the test is about the frame that
  // was sent.
  M1Card_DecreaseVal(4, -1);
  const auto heard = HeardLines();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0],
            "9600 nibble " +
                sim::SpacedHex(
                    sim::EncodeNibbleFrame(Bytes{0x32, 0x48, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}).wire));
}

TEST_F(M1EtcPty, ExtensionPortSwitchPrecedesEveryM1Command) {
  Cards([](sim::IcCards& ic) { ic.m1 = std::make_shared<sim::M1Card>(); });
  ASSERT_EQ(Dev_Connect(kComPort, 'B', 9600), 0);
  reader().ClearRecording();
  ASSERT_EQ(M1Card_Authentication(0x60, 1, kTransportKey), 0);
  const auto heard = Heard();
  ASSERT_EQ(heard.size(), 2u);
  // The third byte is 0x42, the 'B' given to Dev_Connect. The switch must come before the command
  // so that the command reaches the card behind that port.
  EXPECT_THAT(heard[0].bytes, ElementsAre(0x1B, 0x25, 0x42));
  EXPECT_EQ(heard[1].family, sim::Family::kNibble);
}

}  // namespace
}  // namespace mireq
