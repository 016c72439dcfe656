// The transaction log and the load log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pboc/card_script.h"
#include "pboc/operations.h"

namespace mireq::pboc {
namespace {

using testing::ByteVec;
using testing::Cat;
using ::testing::ElementsAre;
using testing::Hex;
using testing::HexOf;

// The fields are in letter order, each with a three-digit length. The name in W is padded to 20
// characters, and X is the counter as five decimal digits, so 0007 in the record becomes 00007.
const std::string kCafeGroup =
    "P012000000001000Q012000000000000R0040156S006250101T00201U006103000V0040156"
    "W020CAFE                X00500007";
const std::string kBookGroup =
    "P012000000020000Q012000000000000R0040156S006241231T00201U006103000V0040156"
    "W020BOOK SHOP           X00500006";
// Load groups have no P or Q field, but otherwise use the same letters and lengths.
const std::string kLoadGroup =
    "R0040156S006250102U006120000V0040156W020BANK BRANCH         X00500008";

class Logs : public testing::CardTest {
 protected:
  // Presets text and length with markers, so that an untouched output differs from an empty one.
  // The 6 is the timeout expected on each exchange.
  Result Read(LogKind kind, std::int32_t count) {
    info.fill('#');
    length = -7;
    return ReadLog(port, state, kind, 6, count, info, length);
  }
  // Checks the marker before treating the buffer as a terminated string, which it is not until
  // ReadLog has written it.
  std::string Text() const { return info[0] == '#' ? "(not written)" : std::string(info.data()); }
  std::vector<std::string> Sent() const { return port.SentHex(); }

  std::array<char, kLogInfoSize> info{};
  std::int32_t length = 0;
};

TEST_F(Logs, TransactionLogGroupsJoinedByBars) {
  ASSERT_EQ(Read(LogKind::kTransaction, 3), MIREQ_OK);
  EXPECT_EQ(Text(), kCafeGroup + "|" + kBookGroup);
  EXPECT_EQ(length, static_cast<std::int32_t>(Text().size()));
  // P1 is the record number and P2 is the file's SFI times 8 plus 4: 0B gives 5C. The third read
  // yields no group and ends the log quietly, though three were asked for.
  EXPECT_THAT(Sent(), ElementsAre("00A4040005A000000333", "80CA9F4F00", "00B2015C00", "00B2025C00",
                                  "00B2035C00"));
  EXPECT_THAT(port.timeouts, ::testing::Each(6));
}

TEST_F(Logs, LoadLogSkipsTheRecordPrefix) {
  ASSERT_EQ(Read(LogKind::kLoad, 5), MIREQ_OK);
  EXPECT_EQ(Text(), kLoadGroup);
  // SFI 0C gives P2 64. Reading stops at the second record, well before the five asked for.
  EXPECT_THAT(Sent(),
              ElementsAre("00A4040005A000000333", "80CADF4F00", "00B2016400", "00B2026400"));
}

TEST_F(Logs, CountsBelowOneReadNothing) {
  // Zero and negative counts succeed with an empty, terminated text and length 0, rather than
  // leaving the outputs alone.
  for (std::int32_t count : {0, -3}) {
    ASSERT_EQ(Read(LogKind::kTransaction, count), MIREQ_OK);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(length, 0);
  }
  EXPECT_EQ(port.CountSent("00B2"), 0u);
}

TEST_F(Logs, ACardWithoutRecordsGivesAnEmptyText) {
  // 6A83 on the very first record means the end of the log, not an error.
  port.On("00B2015C", "6A83");
  ASSERT_EQ(Read(LogKind::kTransaction, 10), MIREQ_OK);
  EXPECT_EQ(Text(), "");
}

TEST_F(Logs, TheLogFileOfTheLastAnalysedSelection) {
  // The SFI kept in the state decides which file is read: 0D times 8 plus 4 gives the 6C in the
  // commands below.
  state.log_sfi = 0x0D;
  port.On(
      "00B2016C",
      HexOf(Cat({testing::LogRecord("250101", "000000001000", "CAFE", "0007"), testing::kSw9000})));
  ASSERT_EQ(Read(LogKind::kTransaction, 1), MIREQ_OK);
  EXPECT_EQ(Sent().back(), "00B2016C00");
  EXPECT_EQ(Text(), kCafeGroup);
}

struct LogFailureCase {
  const char* rule;
  LogKind kind;
  std::string prefix;
  // Given to the port for commands starting with prefix; it includes the status word.
  std::string answer;
  Result result;
};

TEST_F(Logs, Failures) {
  const LogFailureCase cases[] = {
      {"selection refused", LogKind::kTransaction, "00A4", "6A82", MIREQ_E_SELECT_AID_FAILED},
      {"format refused", LogKind::kTransaction, "80CA9F4F", "6A88", MIREQ_E_DETAIL_FORMAT_FAILED},
      {"format tag missing", LogKind::kTransaction, "80CA9F4F", "9F4D020B0A 9000",
       MIREQ_E_DETAIL_FORMAT_FAILED},
      {"format cut short", LogKind::kTransaction, "80CA9F4F", "9F4F03 9A039F 9000",
       MIREQ_E_DETAIL_FORMAT_FAILED},
      {"record one byte short", LogKind::kTransaction, "00B2025C",
       HexOf(Cat({ByteVec(44, 0x00), testing::kSw9000})), MIREQ_E_DETAIL_RECORD_LENGTH},
      {"load format refused", LogKind::kLoad, "80CADF4F", "6A88", MIREQ_E_LOAD_LOG_FORMAT_FAILED},
      {"load record without its prefix", LogKind::kLoad, "00B20164",
       HexOf(Cat({ByteVec(32, 0x00), testing::kSw9000})), MIREQ_E_LOAD_LOG_RECORD_LENGTH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    port.On(c.prefix, c.answer);
    // A single bad record fails the whole read. In "record one byte short" the first record is
    // good, yet no text is written.
    EXPECT_EQ(Read(c.kind, 3), c.result);
    EXPECT_EQ(Text(), "(not written)");
    // Puts the card's normal answers back, so a refusal set for one case does not reach the next.
    testing::LoadCard(port);
  }
  // A transport error is returned unchanged, not turned into one of the log's own codes.
  port.Fail("00B2025C", MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(Read(LogKind::kTransaction, 3), MIREQ_E_REPLY_TIMEOUT);
}

TEST_F(Logs, FormatWithMoreThanFifteenEntriesIsAFormatError) {
  std::string format = "9F4F20";
  // Sixteen entries of two bytes make 32, the 20 hex in the length, so the object is well formed
  // and only its entry count is wrong.
  for (int i = 0; i < 16; ++i) format += "9C01";
  port.On("80CA9F4F", format + "9000");
  EXPECT_EQ(Read(LogKind::kTransaction, 1), MIREQ_E_DETAIL_FORMAT_FAILED);
}

TEST_F(Logs, NoMoreRecordsAreReadThanTheTextCanHold) {
  // 9F02 of 250 bytes: every group takes 4 + 500 + 9 characters and a '|'.
  port.On("80CA9F4F", "9F4F06 9F02FA 9F3602 9000");
  // Each record number gets this answer, so the log never ends by itself and only the space in the
  // text can stop the reading before 100.
  port.On("00B2", HexOf(Cat({ByteVec(250, 0x11), Hex("0001"), testing::kSw9000})));
  ASSERT_EQ(Read(LogKind::kTransaction, 100), MIREQ_OK);
  // One group with its bar takes 514 characters. The last group has no bar, which leaves that
  // place for the terminating zero; hence the minus 1 below.
  const std::size_t fit = kLogInfoSize / 514;
  EXPECT_EQ(port.CountSent("00B2"), fit);
  EXPECT_EQ(Text().size(), fit * 514 - 1);
}

struct RenderCase {
  const char* rule;
  std::string format;
  LogKind kind;
  ByteVec record;
  std::string text;
};

TEST(LogRecordText, EntriesByPositionLettersByTag) {
  // Output follows letter order, not format order: 9F1A comes first in its format, yet P precedes
  // V. Raw text is third from last in a transaction log and second from last in a load log. That
  // is why byte 31 under the first 9C gives T0011, the character 1, instead of T00231.
  const RenderCase cases[] = {
      {"trailing zero bytes of the name become spaces", "9F4E05 9C01 9F3602", LogKind::kTransaction,
       Cat({testing::Text("AB"), Hex("000000 01 0102")}), "T00201W005AB   X00500258"},
      {"load log: raw text is second from last", "9F4E03 9F3602", LogKind::kLoad,
       Cat({testing::Text("A"), Hex("0041 FFFF")}), "W003A AX00565535"},
      {"tags without letters are not output", "9F7402 9F2103 9F3602", LogKind::kTransaction,
       Hex("1234 112233 0007"), "U006112233X00500007"},
      {"the last entry is a number whatever its tag", "9F1A02 9F0202", LogKind::kTransaction,
       Hex("0156 0100"), "P00500256V0040156"},
      {"a one-byte last entry", "9C01", LogKind::kTransaction, Hex("2A"), "T00500042"},
      {"the first of a repeated tag", "9C01 9C01 9F3602", LogKind::kTransaction, Hex("31 32 0001"),
       "T0011X00500001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    LogFormat format;
    // The format is given as the bare list of tags and lengths, without the 9F4F or DF4F object
    // around it.
    ASSERT_EQ(ParseLogFormat(Hex(c.format), format), MIREQ_OK);
    std::array<char, 256> buffer;
    TextBuilder out(buffer);
    RenderLogRecord(format, c.kind, c.record, out);
    EXPECT_EQ(out.view(), c.text);
    // The size is worked out from format and kind alone, before a record is seen, so it must match
    // what rendering really writes, including the skipped tags and repeats.
    EXPECT_EQ(out.size(), LogRecordTextSize(format, c.kind));
  }
}

}  // namespace
}  // namespace mireq::pboc
