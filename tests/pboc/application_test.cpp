// Application selection, processing options, records and GET DATA against scripted answers.
#include "pboc/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pboc/card_script.h"
#include "pboc/hex.h"
#include "pboc/scripted_card_port.h"

namespace mireq::pboc {
namespace {

using testing::ByteVec;
using testing::Cat;
using ::testing::ElementsAre;
using testing::Hex;
using testing::HexOf;
using testing::ScriptedCardPort;
using testing::Tlv;

constexpr platform::LocalDate kNewYear{2025, 1, 1};

std::string GpoHex(const GpoData& data) {
  return testing::ToHex(ByteVec(data.view().begin(), data.view().end()));
}

// ---------------------------------------------------------------------------------------------
// GPO data

struct GpoCase {
  const char* rule;
  bool has_pdol;
  std::string pdol;
  Result result;
  std::string data;
};

// The PDOL decides which values appear and in what order, but a tag the terminal knows keeps its
// own length. In the five-entry example 4 + 6 + 4 + 2 + 3 bytes make 19, hence 83 13. Unlisted
// tags get zeros in the length the card asks for.
TEST(GpoData, EachPdolEntryGetsTheTerminalsValue) {
  // The 83 and the length byte count towards the 64 bytes: 3E asks for 62 zeros and fills them
  // exactly, 3F would make 65. Eleven times 9F0206 asks for 66, so the sum over the entries is
  // limited, not just one entry.
  const GpoCase cases[] = {
      {"no PDOL", false, "", MIREQ_OK, "8300"},
      {"empty PDOL", true, "", MIREQ_OK, "8300"},
      {"the five-entry example", true, "9F6604 9F0206 9F3704 5F2A02 9A03", MIREQ_OK,
       "8313"
       "40800000"
       "000000000000"
       "12345678"
       "0156"
       "250101"},
      {"9F37 08 still gets four bytes", true, "9F3708", MIREQ_OK, "830412345678"},
      {"terminal length wins over the PDOL's", true, "9C03 9F1A01 95 02", MIREQ_OK,
       "8308"
       "01"
       "0156"
       "0000000000"},
      {"unlisted tags get zeros of their length", true, "9F35 01 DF60 03", MIREQ_OK,
       "8304"
       "00"
       "000000"},
      {"e-cash and algorithm indicators", true, "9F7A01 DF6901 9F0306", MIREQ_OK,
       "8308"
       "01"
       "01"
       "000000000000"},
      {"62 value bytes fit", true, "DF60 3E", MIREQ_OK, "833E" + std::string(124, '0')},
      {"63 value bytes do not", true, "DF60 3F", MIREQ_E_BUFFER_TOO_SMALL, ""},
      {"many entries past 64 bytes", true,
       "9F0206 9F0206 9F0206 9F0206 9F0206 9F0206 9F0206 "
       "9F0206 9F0206 9F0206 9F0206",
       MIREQ_E_BUFFER_TOO_SMALL, ""},
      {"entry cut short", true, "9F66", MIREQ_E_RECORD_FORMAT_WRONG, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    GpoData data;
    data.size = 7;  // left from an earlier card
    ASSERT_EQ(BuildGpoData(c.has_pdol, Hex(c.pdol), kNewYear, data), c.result);
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(GpoHex(data), c.data);
    } else {
      // A failed build keeps the old size, so a caller must go by the result, not the size, to
      // know whether the data is new.
      EXPECT_EQ(data.size, 7u);
    }
  }
}

// Each part becomes two decimal digits in one byte, so December is 0x12 and not 0x0C. Of the year
// only the last two digits survive: 2100 gives 0x00.
TEST(GpoData, DateIsBcdOfTheLocalDate) {
  EXPECT_THAT(BcdDate({2031, 12, 9}), ElementsAre(0x31, 0x12, 0x09));
  EXPECT_THAT(BcdDate({2100, 2, 28}), ElementsAre(0x00, 0x02, 0x28));
}

// ---------------------------------------------------------------------------------------------
// Selection

class Selection : public testing::CardTest {
 protected:
  // Wraps the given A5 content in an FCI and replaces the SELECT answer from LoadCard. This relies
  // on the port preferring the answer set last, and it must run before SelectApplication.
  void AnswerSelect(const ByteVec& proprietary) {
    port.On("00A4040005A000000333", HexOf(Cat({testing::Fci(proprietary), testing::kSw9000})));
  }
};

// The command carries five bytes, while the card's 84 holds the longer A000000333010101. Selection
// already turns the PDOL 9F7A01 9F0206 5F2A02 into GPO data: 1 + 6 + 2 value bytes give 83 09.
TEST_F(Selection, SendsTheApplicationIdAsAPartialName) {
  ASSERT_EQ(SelectApplication(port, state, 7, true), MIREQ_OK);
  EXPECT_THAT(port.SentHex(), ElementsAre("00A4040005A000000333"));
  EXPECT_THAT(port.timeouts, ElementsAre(7));
  EXPECT_EQ(state.select_status, 0x9000);
  EXPECT_TRUE(state.has_pdol);
  EXPECT_EQ(state.log_sfi, 0x0B);
  EXPECT_EQ(GpoHex(state.gpo_data),
            "830901000000000000"
            "0156");
}

struct FciCase {
  const char* rule;
  ByteVec proprietary;
  Result result;
};

// Status 9000 is not enough: the answer must also hold an A5 with a 50 inside. 87 and 9F38 may be
// missing.
TEST_F(Selection, RequiredFciTagsAreChecked) {
  const FciCase cases[] = {
      {"no 50", Cat({Tlv("87", Hex("01")), Tlv("9F38", Hex("9F7A01"))}), MIREQ_E_DATA_NOT_FOUND},
      {"only 50", Tlv("50", testing::Text("PBOC")), MIREQ_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    AnswerSelect(c.proprietary);
    EXPECT_EQ(SelectApplication(port, state, 5, true), c.result);
  }
  port.On("00A4040005A000000333",
          HexOf(Cat({Tlv("6F", Tlv("84", Hex("A000000333"))), testing::kSw9000})));
  EXPECT_EQ(SelectApplication(port, state, 5, true), MIREQ_E_DATA_NOT_FOUND);
  port.On("00A4040005A000000333", "9000");
  EXPECT_EQ(SelectApplication(port, state, 5, true), MIREQ_E_DATA_NOT_FOUND);
}

// SelectApplication leaves the finished GPO data in the state and GetProcessingOptions sends it,
// so selection must come first. Without 9F38 that data is two bytes, hence Lc 02.
TEST_F(Selection, WithoutPdolTheGpoDataIs8300) {
  AnswerSelect(Tlv("50", testing::Text("PBOC DEBIT")));
  ASSERT_EQ(SelectApplication(port, state, 5, true), MIREQ_OK);
  EXPECT_FALSE(state.has_pdol);
  ASSERT_EQ(GetProcessingOptions(port, state, 5), MIREQ_OK);
  EXPECT_EQ(port.SentHex().back(), "80A80000028300");
}

// The last argument decides whether the status word is also stored as letter U. A refusal is
// stored like a success, so 6A82 can be reported although the call fails.
TEST_F(Selection, StatusWordIsKeptAndJudged) {
  port.On("00A4040005A000000333", "6A82");
  EXPECT_EQ(SelectApplication(port, state, 5, true), MIREQ_E_SELECT_AID_FAILED);
  EXPECT_EQ(state.select_status, 0x6A82);
  EXPECT_TRUE(state.card.fields.Has('U'));

  PbocState plain;
  EXPECT_EQ(SelectApplication(port, plain, 5, false), MIREQ_E_SELECT_AID_FAILED);
  EXPECT_FALSE(plain.card.fields.Has('U'));

  // When the exchange itself fails there is no status word: U stays absent although asked for, and
  // the port's own error comes back.
  port.Fail("00A4", MIREQ_E_REPLY_TIMEOUT);
  PbocState silent;
  EXPECT_EQ(SelectApplication(port, silent, 5, true), MIREQ_E_REPLY_TIMEOUT);
  EXPECT_FALSE(silent.card.fields.Has('U'));
}

// log_sfi outlives a selection. The second FCI has no BF0C, so the 0x0D taken from the first byte
// of 9F4D stays.
TEST_F(Selection, LogFileStaysUntilAnFciNamesAnother) {
  AnswerSelect(Cat({Tlv("50", testing::Text("X")), Tlv("BF0C", Tlv("9F4D", Hex("0D0A")))}));
  ASSERT_EQ(SelectApplication(port, state, 5, true), MIREQ_OK);
  EXPECT_EQ(state.log_sfi, 0x0D);
  AnswerSelect(Tlv("50", testing::Text("X")));
  ASSERT_EQ(SelectApplication(port, state, 5, true), MIREQ_OK);
  EXPECT_EQ(state.log_sfi, 0x0D);
}

// ---------------------------------------------------------------------------------------------
// Processing options

TEST_F(Selection, ProcessingOptionsGiveTheAipAndTheAfl) {
  ASSERT_EQ(SelectApplication(port, state, 5, true), MIREQ_OK);
  ASSERT_EQ(GetProcessingOptions(port, state, 5), MIREQ_OK);
  EXPECT_EQ(port.SentHex().back(),
            "80A800000B830901000000000000"
            "0156");
  EXPECT_THAT(state.aip, ElementsAre(0x7C, 0x00));
  ASSERT_EQ(state.afl_count, 2u);
  EXPECT_EQ(state.afl[1].sfi_byte, 0x10);
  EXPECT_EQ(state.afl[1].offline_records, 0);
}

struct GpoAnswerCase {
  const char* rule;
  std::string answer;
  Result result;
  std::size_t afl_entries;
};

// The AIP is required, the AFL is not. Of the 7 value bytes in the cut answer, 2 are the AIP, 4
// make one entry and the last is dropped.
TEST_F(Selection, ProcessingOptionsAnswers) {
  const GpoAnswerCase cases[] = {
      {"AIP only", "8002 7C00 9000", MIREQ_OK, 0},
      {"AFL cut to whole entries", "8007 7C00 08010200 10 9000", MIREQ_OK, 1},
      {"format 2 is not read", "770E 8202 7C00 9408 08010200 10010100 9000", MIREQ_E_DATA_NOT_FOUND,
       0},
      {"value shorter than the AIP", "8001 7C 9000", MIREQ_E_DATA_NOT_FOUND, 0},
      {"refused", "6985", MIREQ_E_GPO_FAILED, 0},
  };
  ASSERT_EQ(SelectApplication(port, state, 5, true), MIREQ_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    port.On("80A8", c.answer);
    EXPECT_EQ(GetProcessingOptions(port, state, 5), c.result);
    // Checked after failures too: the cut answer leaves one entry, and the 0 after the format 2
    // answer shows that an old AFL does not linger.
    EXPECT_EQ(state.afl_count, c.afl_entries);
  }
}

// ---------------------------------------------------------------------------------------------
// Records

class Records : public Selection {
 protected:
  // Brings the state to where ReadRecords can start, with the AFL of the given answer, then
  // forgets the commands sent so far. A failing ASSERT in here leaves this helper but not the
  // calling test.
  void Prepare(const std::string& gpo_answer) {
    ASSERT_EQ(SelectApplication(port, state, 5, true), MIREQ_OK);
    port.On("80A8", gpo_answer);
    ASSERT_EQ(GetProcessingOptions(port, state, 5), MIREQ_OK);
    port.sent.clear();
  }
  std::vector<std::string> ReadsSent() const {
    std::vector<std::string> reads;
    for (const auto& apdu : port.SentHex()) {
      if (apdu.rfind("00B2", 0) == 0) reads.push_back(apdu);
    }
    return reads;
  }
};

// Reading goes on until the letters asked for and both CDOLs are there. The account number comes
// with SFI 1 record 2, the CDOLs one record later, so three reads are needed. P2 is the AFL's SFI
// byte plus 4: 08 gives 0C, 10 gives 14.
TEST_F(Records, ReadsTheAflInOrderAndStopsWhenTheDataIsComplete) {
  // SFI 1 records 1 and 2, SFI 2 records 1 to 3.
  Prepare("800A 7C00 08010200 10010300 9000");
  port.On("00B20214", HexOf(Cat({testing::Record({Tlv("9F08", Hex("0030"))}), testing::kSw9000})));
  port.On("00B20314",
          HexOf(Cat({testing::Record({Tlv("9F49", Hex("9F3704"))}), testing::kSw9000})));

  ASSERT_EQ(ReadRecords(port, state, 5, "A"), MIREQ_OK);
  // 8C and 8D come with SFI 2 record 1: nothing after it is read.
  EXPECT_THAT(ReadsSent(), ElementsAre("00B2010C00", "00B2020C00", "00B2011400"));
  EXPECT_EQ(state.card.cdol1.size(), 10u);
  EXPECT_EQ(state.card.cdol2.size(), 3u);
  EXPECT_EQ(state.records.count, 3u);

  port.sent.clear();
  ASSERT_EQ(ReadRecords(port, state, 5, "F"), MIREQ_OK);
  EXPECT_THAT(ReadsSent(), ElementsAre("00B2010C00", "00B2020C00", "00B2011400"));

  // A letter no record carries: everything is read, and that is no failure.
  port.On("00B20114", HexOf(Cat({testing::Record({Tlv("8C", Hex(testing::kCdol1)),
                                                  Tlv("8D", Hex(testing::kCdol2))}),
                                 testing::kSw9000})));
  // Values left by the two readings above must not count for the letter asked for now.
  state.card.fields.Clear();
  port.sent.clear();
  ASSERT_EQ(ReadRecords(port, state, 5, "C"), MIREQ_OK);
  EXPECT_THAT(ReadsSent(),
              ElementsAre("00B2010C00", "00B2020C00", "00B2011400", "00B2021400", "00B2031400"));
}

// CDOL pairs are appended as records arrive, so ReadRecords has to empty the lists first or a
// repeated reading would double them.
TEST_F(Records, EachReadingStartsWithEmptyRiskLists) {
  Prepare(testing::kGpoAnswer);
  ASSERT_EQ(ReadRecords(port, state, 5, "A"), MIREQ_OK);
  ASSERT_EQ(ReadRecords(port, state, 5, "A"), MIREQ_OK);
  EXPECT_EQ(state.card.cdol1.size(), 10u);  // not 20
  EXPECT_TRUE(state.card.risk2.value.present);
}

struct RecordFailureCase {
  const char* rule;
  std::string record_answer;
  Result exchange;
  Result result;
  std::size_t reads;
};

// SFI 1 record 2 is the one that goes wrong. A check byte error only skips it: SFI 2 record 1 is
// still read, making 3 reads, and the result is MIREQ_OK although the account number is missing.
// The other failures end the reading after 2.
TEST_F(Records, FailuresOfOneRecord) {
  const RecordFailureCase cases[] = {
      {"6A 83", "6A83", MIREQ_OK, MIREQ_E_APDU_NOT_SUPPORTED, 2},
      {"frame check failure skips the record", "", MIREQ_E_CHECK_BYTE_WRONG, MIREQ_OK, 3},
      {"time-out ends the reading", "", MIREQ_E_REPLY_TIMEOUT, MIREQ_E_REPLY_TIMEOUT, 2},
      {"77 is not a record", "7703 5F3401 01 9000", MIREQ_OK, MIREQ_E_RECORD_FORMAT_WRONG, 2},
      {"CDOL with a length 0xFF", "7005 8C03 9F02FF 9000", MIREQ_OK, MIREQ_E_RECORD_FORMAT_WRONG,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    Prepare(testing::kGpoAnswer);
    if (c.exchange != MIREQ_OK) {
      port.Fail("00B2020C", c.exchange);
    } else {
      port.On("00B2020C", c.record_answer);
    }
    EXPECT_EQ(ReadRecords(port, state, 5, "AB"), c.result);
    EXPECT_EQ(ReadsSent().size(), c.reads);
    testing::LoadCard(port);
  }
}

// These records carry no CDOL, so nothing ends the reading early. The limit shows only when the
// 21st record has been read and finds no room; the last 3 of the 24 are not asked for.
TEST_F(Records, MoreThanTwentyRecordsAreRefused) {
  Prepare("8006 7C00 08011800 9000");  // SFI 1 records 1 to 24
  port.On("00B2", HexOf(Cat({testing::Record({Tlv("9F08", Hex("0030"))}), testing::kSw9000})));
  EXPECT_EQ(ReadRecords(port, state, 5, "A"), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(ReadsSent().size(), kMaxStoredRecords + 1);
}

// ---------------------------------------------------------------------------------------------
// GET DATA

struct GetDataCase {
  const char* rule;
  Tag tag;
  std::string apdu;
  std::string answer;
  Result result;
  std::string value;
};

// A one-byte tag goes into P1 with P2 zero, so 5A is sent as 5A 00. The value comes back without
// tag and length, and a 9000 answer holding a different tag counts as not found.
TEST(GetData, SendsTheTagAsP1P2AndFindsItInTheAnswer) {
  const GetDataCase cases[] = {
      {"two-byte tag", 0x9F79, "80CA9F7900", "9F7906000000010000 9000", MIREQ_OK, "000000010000"},
      {"one-byte tag", 0x5A, "80CA5A0000", "5A02 6212 9000", MIREQ_OK, "6212"},
      {"missing in the answer", 0x9F77, "80CA9F7700", "9F7906000000010000 9000",
       MIREQ_E_DATA_NOT_FOUND, ""},
      {"refused", 0x9F6D, "80CA9F6D00", "6A88", MIREQ_E_APDU_NOT_SUPPORTED, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ScriptedCardPort port;
    port.On("80CA", c.answer);
    StoredValue value;
    ASSERT_EQ(GetData(port, 3, c.tag, value), c.result);
    EXPECT_THAT(port.SentHex(), ElementsAre(c.apdu));
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(HexOf(ByteVec(value.view().begin(), value.view().end())), c.value);
    }
  }
}

}  // namespace
}  // namespace mireq::pboc
