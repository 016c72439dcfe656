/*
 * Checks how the M1 commands turn arguments into request bodies and wait settings, and replies
 * into results, using a scripted port instead of a reader. Each test queues replies with Then
 * before it calls a command. The port hands them out in call order and keeps each body and wait it
 * was given in port.sent, which the tests compare afterwards. Success replies carry the data to be
 * parsed, while status and failure replies exercise the error paths.
 */
#include "cardops/m1_card.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/scripted_command_port.h"

namespace mireq::cardops {
namespace {

using Bytes = std::vector<std::uint8_t>;
using mireq::Route;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::ScriptedCommandPort;
using testing::ScriptedReply;

TEST(M1Request, CardTypeAndUidFromTheAnswer) {
  struct Case {
    Bytes data;
    Result result;
    std::uint8_t type;
    std::string uid;
  };
  // The first answer byte is the card type and the rest is the UID, written as two hex digits per
  // byte. A lone type byte is a valid card with an empty UID. Ten UID bytes give 20 digits and are
  // the longest accepted; an eleventh is refused, as is an answer without even the type.
  const Case cases[] = {
      {{0x08, 0xDE, 0xAD, 0xBE, 0xEF}, MIREQ_OK, 0x08, "DEADBEEF"},
      {{0x08}, MIREQ_OK, 0x08, ""},
      {{0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, MIREQ_OK, 0x44, "0102030405060708090A"},
      {{0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, MIREQ_E_MESSAGE_TOO_LONG, 0, ""},
      {{}, MIREQ_E_MESSAGE_TOO_SHORT, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data));
    ScriptedCommandPort port(Route::kSerial);
    port.Then(ScriptedReply::Ok(c.data));
    M1CardId id;
    // The filler shows whether the text was written. After a refused answer the first character
    // must still be '#', and after success the comparison ends correctly only if the text was
    // terminated.
    id.uid_text.fill('#');
    ASSERT_EQ(M1Request(port, 1000, false, id), c.result);
    if (c.result != MIREQ_OK) {
      EXPECT_EQ(id.uid_text[0], '#');
      continue;
    }
    EXPECT_EQ(id.card_type, c.type);
    EXPECT_EQ(std::string(id.uid_text.data()), c.uid);
    EXPECT_EQ(id.uid_length, c.uid.size() / 2);
  }
}

TEST(M1Request, WaitsCoverTheTimeOutSentToTheReader) {
  struct Case {
    std::int32_t timeout_ms;
    bool quick;
    Bytes body;
    link::SerialWait serial;
    link::HidWaitKind hid;
  };
  using R = link::SerialWait::Receiver;
  using E = link::HidWaitKind::Exchange;
  // The body carries the time-out as two big-endian bytes, so 2500 becomes 09 C4. A normal request
  // waits that many milliseconds but at least 300, which is why 100 becomes 300. A quick request
  // waits in whole seconds, rounded up: 1000 gives 1, 1001 gives 2 and 65535 gives 66.
  const Case cases[] = {
      {100, false, {0x32, 0x41, 0x00, 0x64}, {R::kFrameMs, 1024, 300}, {E::kMilliseconds, 300}},
      {2500, false, {0x32, 0x41, 0x09, 0xC4}, {R::kFrameMs, 1024, 2500}, {E::kMilliseconds, 2500}},
      {500, true, {0x32, 0x41, 0x01, 0xF4}, {R::kTextSeconds, 1024, 1}, {E::kPlain, 1}},
      {1000, true, {0x32, 0x41, 0x03, 0xE8}, {R::kTextSeconds, 1024, 1}, {E::kPlain, 1}},
      {1001, true, {0x32, 0x41, 0x03, 0xE9}, {R::kTextSeconds, 1024, 2}, {E::kPlain, 2}},
      {5000, true, {0x32, 0x41, 0x13, 0x88}, {R::kTextSeconds, 1024, 5}, {E::kPlain, 5}},
      {65535, true, {0x32, 0x41, 0xFF, 0xFF}, {R::kTextSeconds, 1024, 66}, {E::kPlain, 66}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.timeout_ms << (c.quick ? " quick" : ""));
    ScriptedCommandPort port(Route::kHid);
    port.Then(ScriptedReply::Ok({0x08, 0x01}));
    M1CardId id;
    ASSERT_EQ(M1Request(port, c.timeout_ms, c.quick, id), MIREQ_OK);
    const auto& sent = port.sent.at(0);
    EXPECT_THAT(sent.body, ElementsAreArray(c.body));
    EXPECT_EQ(sent.wait.serial.receiver, c.serial.receiver);
    EXPECT_EQ(sent.wait.serial.capacity, c.serial.capacity);
    EXPECT_EQ(sent.wait.serial.timeout, c.serial.timeout);
    EXPECT_EQ(sent.wait.hid.exchange, c.hid.exchange);
    EXPECT_EQ(sent.wait.hid.timeout, c.hid.timeout);
    // The quick wait in seconds covers the milliseconds the reader was given.
    if (c.quick) {
      // The mask matches the two bytes available for the time-out in the body. At the upper end 66
      // * 1000 = 66000 still covers 65535; rounding down to 65 would stop the wait before the
      // reader's own time-out.
      EXPECT_GE(c.serial.timeout * 1000, c.timeout_ms & 0xFFFF);
    }
  }
}

TEST(M1Commands, BodiesOnTheWire) {
  ScriptedCommandPort port(Route::kSerial);
  for (int i = 0; i < 9; ++i) port.Then(ScriptedReply::Ok());
  const std::array<std::uint8_t, 6> key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::array<std::uint8_t, 16> block{};
  // Sixteen different byte values make a swapped or shifted byte in the write body visible.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(M1Authenticate(port, 0x60, 0x04, key), MIREQ_OK);
  EXPECT_EQ(M1WriteBlock(port, 5, block), MIREQ_OK);
  EXPECT_EQ(M1ValueCommand(port, M1ValueOp::kInit, 8, 100), MIREQ_OK);
  EXPECT_EQ(M1ValueCommand(port, M1ValueOp::kIncrease, 8, 0x01020304), MIREQ_OK);
  // The amount travels as its 32-bit two's complement pattern, high byte first, so -1 is sent as
  // FF FF FF FF and not rejected.
  EXPECT_EQ(M1ValueCommand(port, M1ValueOp::kDecrease, 8, -1), MIREQ_OK);
  EXPECT_EQ(M1Restore(port, 9), MIREQ_OK);
  EXPECT_EQ(M1Transfer(port, 10), MIREQ_OK);
  Bytes write{0x32, 0x44, 0x05};
  write.insert(write.end(), block.begin(), block.end());
  const std::vector<Bytes> expected = {
      {0x32, 0x42, 0x60, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      write,
      {0x32, 0x46, 0x08, 0x00, 0x00, 0x00, 0x64},
      {0x32, 0x47, 0x08, 0x01, 0x02, 0x03, 0x04},
      {0x32, 0x48, 0x08, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x32, 0x4B, 0x09},
      {0x32, 0x4C, 0x0A},
  };
  // The sizes must agree before the loop, because it indexes port.sent by the positions of the
  // expected list.
  ASSERT_EQ(port.sent.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_THAT(port.sent[i].body, ElementsAreArray(expected[i])) << i;
    EXPECT_EQ(port.sent[i].wait.serial.timeout, 3);
    EXPECT_EQ(port.sent[i].wait.hid.exchange, link::HidWaitKind::Exchange::kPlain);
    EXPECT_EQ(port.sent[i].wait.hid.timeout, 0);
  }
}

TEST(M1Commands, ReadValueIsSignedBigEndian) {
  struct Case {
    Bytes data;
    Result result;
    std::int32_t value;
  };
  // All four bytes form one signed number: FF FF FF 9C is -100, and 80 00 00 00 is the lowest
  // value an int32 holds. Bytes after the fourth are ignored, whereas three bytes are too few.
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0x9C}, MIREQ_OK, -100},
      {{0x00, 0x00, 0x00, 0x64, 0xAA}, MIREQ_OK, 100},
      {{0x80, 0x00, 0x00, 0x00}, MIREQ_OK, INT32_MIN},
      {{0x00, 0x00, 0x64}, MIREQ_E_MESSAGE_TOO_SHORT, 0},
  };
  for (const Case& c : cases) {
    ScriptedCommandPort port(Route::kHid);
    port.Then(ScriptedReply::Ok(c.data));
    // Seven is not the value of any row, so finding it afterwards proves that a failed read left
    // the caller's variable alone.
    std::int32_t value = 7;
    ASSERT_EQ(M1ReadValue(port, 8, value), c.result);
    EXPECT_EQ(value, c.result == MIREQ_OK ? c.value : 7);
    EXPECT_THAT(port.sent[0].body, ElementsAre(0x32, 0x45, 0x08));
  }
}

TEST(M1Commands, ReadBlockCopiesAtMostOneBlock) {
  ScriptedCommandPort port(Route::kSerial);
  // Sixteen bytes fill the destination exactly; the seventeenth in the second reply must produce
  // an error and not a truncated copy.
  port.Then(ScriptedReply::Ok(Bytes(16, 0x5A))).Then(ScriptedReply::Ok(Bytes(17, 0x5A)));
  std::array<std::uint8_t, 16> data{};
  std::uint8_t length = 0;
  ASSERT_EQ(M1ReadBlock(port, 4, data, length), MIREQ_OK);
  EXPECT_EQ(length, 16);
  EXPECT_THAT(port.sent[0].body, ElementsAre(0x32, 0x43, 0x04));
  EXPECT_EQ(M1ReadBlock(port, 4, data, length), MIREQ_E_MESSAGE_TOO_LONG);
}

TEST(M1Commands, NonZeroStatusAndLinkFailures) {
  ScriptedCommandPort port(Route::kSerial);
  // One non-zero status byte, in either position, is enough to fail a command. Link failures keep
  // their own result code, whether the request was never sent or its reply could not be parsed.
  port.Then(ScriptedReply::Status(0x00, 0x01))
      .Then(ScriptedReply::Status(0x01, 0x00))
      .Then(ScriptedReply::Fail(MIREQ_E_CHECK_BYTE_WRONG, link::PortReply::Stage::kParse))
      .Then(ScriptedReply::Fail(MIREQ_E_PORT_NOT_OPEN, link::PortReply::Stage::kNotSent));
  const std::array<std::uint8_t, 6> key{};
  EXPECT_EQ(M1Authenticate(port, 0x60, 0x00, key), MIREQ_E_APDU_FAILED);
  EXPECT_EQ(M1Transfer(port, 4), MIREQ_E_APDU_FAILED);
  std::int32_t value = 0;
  EXPECT_EQ(M1ReadValue(port, 4, value), MIREQ_E_CHECK_BYTE_WRONG);
  M1CardId id;
  EXPECT_EQ(M1Request(port, 100, false, id), MIREQ_E_PORT_NOT_OPEN);
}

}  // namespace
}  // namespace mireq::cardops
