#include "session/apdu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace mireq::session {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ::testing::ElementsAreArray;

Bytes Serial(const Apdu& f) {
  std::array<std::uint8_t, kMaxApdu> out{};
  std::size_t n = 0;
  EXPECT_EQ(BuildSerialApdu(f, out, n), MIREQ_OK);
  return Bytes(out.begin(), out.begin() + n);
}
Bytes Hid(const Apdu& f) {
  std::array<std::uint8_t, kMaxApdu> out{};
  std::size_t n = 0;
  EXPECT_EQ(BuildHidApdu(f, out, n), MIREQ_OK);
  return Bytes(out.begin(), out.begin() + n);
}

const std::uint8_t kAid[] = {0xA0, 0x00, 0x00, 0x03, 0x33};

struct LayoutCase {
  const char* name;
  Apdu fields;
  Bytes serial;
  Bytes hid;
};

TEST(ApduLayout, SerialSendsOneP3ByteHidSendsLcAndLe) {
  const LayoutCase cases[] = {
      {"no data no Le",
       {0x00, 0x84, 0x00, 0x00, {}, 0},
       {0x00, 0x84, 0x00, 0x00, 0x00},
       {0x00, 0x84, 0x00, 0x00, 0x00}},
      {"Le only",
       {0x00, 0xB2, 0x01, 0x0C, {}, 0x20},
       {0x00, 0xB2, 0x01, 0x0C, 0x20},
       {0x00, 0xB2, 0x01, 0x0C, 0x20}},
      {"data only",
       {0x00, 0xA4, 0x04, 0x00, kAid, 0},
       {0x00, 0xA4, 0x04, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x33},
       {0x00, 0xA4, 0x04, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x33}},
      {"data and Le: serial drops Le",
       {0x00, 0xA4, 0x04, 0x00, kAid, 0x00},
       {0x00, 0xA4, 0x04, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x33},
       {0x00, 0xA4, 0x04, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x33}},
      {"data and non-zero Le",
       {0x80, 0xAE, 0x80, 0x00, kAid, 0x10},
       {0x80, 0xAE, 0x80, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x33},
       {0x80, 0xAE, 0x80, 0x00, 0x05, 0xA0, 0x00, 0x00, 0x03, 0x33, 0x10}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(Serial(c.fields), ElementsAreArray(c.serial));
    EXPECT_THAT(Hid(c.fields), ElementsAreArray(c.hid));
  }
}

TEST(ApduLayout, MoreDataThanLcCountsIsRefused) {
  std::array<std::uint8_t, kMaxApdu> out{};
  std::size_t n = 0;
  const std::vector<std::uint8_t> data(256, 0x55);
  const Apdu f{0x00, 0xD6, 0x00, 0x00, data, 0};
  EXPECT_EQ(BuildSerialApdu(f, out, n), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(BuildHidApdu(f, out, n), MIREQ_E_INVALID_INPUT);
}

TEST(ParseApdu, SplitsEveryCaseAndRefusesWhatWouldReadPastTheEnd) {
  struct Case {
    Bytes apdu;
    Result result;
    std::uint8_t lc;
    std::size_t data;
    std::uint8_t le;
  };
  const Case cases[] = {
      {{0x00, 0x84, 0x00, 0x00}, MIREQ_OK, 0, 0, 0},
      {{0x00, 0xB0, 0x95, 0x00, 0x2B}, MIREQ_OK, 0, 0, 0x2B},  // fifth byte is Le, not Lc
      {{0x00, 0xA4, 0x00, 0x00, 0x02, 0x10, 0x01}, MIREQ_OK, 2, 2, 0},
      {{0x00, 0xA4, 0x04, 0x00, 0x02, 0x10, 0x01, 0x00}, MIREQ_OK, 2, 2, 0},
      {{0x80, 0xAE, 0x80, 0x00, 0x01, 0x55, 0x20}, MIREQ_OK, 1, 1, 0x20},
      {{0x00, 0xA4, 0x04}, MIREQ_E_INVALID_INPUT, 0, 0, 0},
      {{0x00, 0xA4, 0x04, 0x00, 0x09, 0x10}, MIREQ_E_INVALID_INPUT, 0, 0, 0},  // Lc too long
      {{0x00, 0xA4, 0x04, 0x00, 0x01, 0x10, 0x00, 0x00}, MIREQ_E_INVALID_INPUT, 0, 0, 0},  // extra
      {{0x00, 0xA4, 0x04, 0x00, 0x00, 0x00}, MIREQ_E_INVALID_INPUT, 0, 0, 0},  // Lc 0 with more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.apdu));
    Apdu f;
    ASSERT_EQ(ParseApdu(c.apdu, f), c.result);
    if (c.result != MIREQ_OK) continue;
    EXPECT_EQ(f.cla, c.apdu[0]);
    EXPECT_EQ(f.ins, c.apdu[1]);
    EXPECT_EQ(f.data.size(), std::size_t{c.lc});
    EXPECT_EQ(f.data.size(), c.data);
    EXPECT_EQ(f.le, c.le);
  }
}

TEST(FollowUp, SixCRepeatsWithTheCardsLengthSixtyOneFetchesTheRest) {
  const Apdu read{0x00, 0xB2, 0x01, 0x0C, {}, 0x00};
  Apdu next;
  const Bytes wrong_length = {0x6C, 0x10};
  ASSERT_EQ(NextCommand(read, wrong_length, next), FollowUp::kRepeat);
  EXPECT_THAT(Serial(next), ElementsAreArray(Bytes{0x00, 0xB2, 0x01, 0x0C, 0x10}));

  const Apdu select{0x00, 0xA4, 0x04, 0x00, kAid, 0};
  ASSERT_EQ(NextCommand(select, wrong_length, next), FollowUp::kRepeat);
  EXPECT_THAT(Serial(next), ElementsAreArray(Serial(select)));  // with data: unchanged

  const Bytes more = {0x12, 0x34, 0x61, 0x0A};
  ASSERT_EQ(NextCommand(select, more, next), FollowUp::kGetResponse);
  EXPECT_THAT(Serial(next), ElementsAreArray(Bytes{0x00, 0xC0, 0x00, 0x00, 0x0A}));

  for (const Bytes& done : {Bytes{0x90, 0x00}, Bytes{0x6A, 0x82}, Bytes{0x6C}, Bytes{}}) {
    EXPECT_EQ(NextCommand(select, done, next), FollowUp::kNone);
  }
}

TEST(CardStatus, ReaderAnswersMapToCardStatusValues) {
  struct Case {
    std::uint8_t s1, s2;
    std::int32_t value;
  };
  const Case pairs[] = {{0x10, 0x02, 5}, {0x10, 0x04, 2}, {0x00, 0x00, 1},
                        {0x10, 0x03, 1}, {0x20, 0x02, 1}, {0x10, 0xFF, 1}};
  for (const Case& c : pairs) {
    EXPECT_EQ(CardStatusValue(StatusAnswerFromPair(c.s1, c.s2)), c.value)
        << std::hex << int{c.s1} << " " << int{c.s2};
  }
  const std::uint8_t u[] = {'U'};
  const std::uint8_t other[] = {'N'};
  EXPECT_EQ(CardStatusValue(StatusAnswerFromHexData(u)), 1);
  EXPECT_EQ(CardStatusValue(StatusAnswerFromHexData(other)), 5);
  EXPECT_EQ(CardStatusValue(StatusAnswerFromHexData({})), 5);
}

}  // namespace
}  // namespace mireq::session
