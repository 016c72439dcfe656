// The transaction data text, the CDOL data, GENERATE AC and the field 55 text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pboc/card_script.h"
#include "pboc/operations.h"
#include "pboc/transaction_data.h"

namespace mireq::pboc {
namespace {

using testing::ByteVec;
using testing::Cat;
using ::testing::ElementsAre;
using testing::Hex;
using testing::HexOf;
using testing::Tlv;

// The example of an amount of 10.00 in currency 0156 on 1 January 2025 at 10:30:00.
constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000";
// The default CDOL1 asks for 9F4E in 20 bytes, so a transaction without V cannot satisfy it; tests
// that need a complete command use this text.
const std::string kWithMerchant = std::string(kTransaction) + "V004CAFE";

// ---------------------------------------------------------------------------------------------
// Transaction data text

struct FillCase {
  const char* rule;
  std::string text;
  Result result;
  Tag tag;
  bool present;
  std::string value;
};

TEST(TransactionText, ReadsLetterFields) {
  const FillCase cases[] = {
      {"amount", kTransaction, MIREQ_OK, 0x9F02, true, "000000001000"},
      {"time", kTransaction, MIREQ_OK, 0x9F21, true, "103000"},
      {"V not given", kTransaction, MIREQ_OK, 0x9F4E, false, ""},
      {"V of 4 bytes: 8 digits and 32 zeros", "V004CAFE", MIREQ_OK, 0x9F4E, true,
       "43414645" + std::string(32, '0')},
      {"V of 30 bytes: its first 20 bytes", "V030ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", MIREQ_OK, 0x9F4E,
       true, "4142434445464748494A4B4C4D4E4F5051525354"},
      {"a letter outside P-V is skipped", "Z003abcP0021A", MIREQ_OK, 0x9F02, true, "1A"},
      {"a repeated letter replaces", "P0011P0012", MIREQ_OK, 0x9F02, true, "2"},
      {"terminal country", "", MIREQ_OK, 0x9F1A, true, "0156"},
      {"terminal verification results", "", MIREQ_OK, 0x95, true, "0000000800"},
      {"unpredictable number", "P0011", MIREQ_OK, 0x9F37, true, "12345678"},
      {"9F1A cannot be set", "V0041234", MIREQ_OK, 0x9F1A, true, "0156"},
      {"a trailing newline is a field of nothing", std::string(kTransaction) + "\n", MIREQ_OK,
       0x9F21, true, "103000"},
      {"a trailing CR LF", std::string(kTransaction) + "\r\n", MIREQ_OK, 0x9F21, true, "103000"},
      {"a trailing space", std::string(kTransaction) + " ", MIREQ_OK, 0x9C, true, "00"},
      {"an unknown letter between fields", "P0021AX003abcQ00234", MIREQ_OK, 0x9F03, true, "34"},
      {"lower case is another letter", "p0021AP0022B", MIREQ_OK, 0x9F02, true, "2B"},
      {"the count is the length field's leading digits", "P12 000000001000", MIREQ_OK, 0x9F02, true,
       "000000001000"},
      {"a length field without digits counts 0", "P0x2AB", MIREQ_OK, 0x9F02, true, ""},
      {"a length field cut by the end", "P12", MIREQ_OK, 0x9F02, true, ""},
      {"a value cut by the end", "P012000", MIREQ_OK, 0x9F02, true, "000"},
      {"255 characters are taken", "P255" + std::string(255, '0'), MIREQ_OK, 0x9F02, true,
       std::string(255, '0')},
      {"a value above 255 characters overruns its slot", "P256" + std::string(256, '0'),
       MIREQ_E_INVALID_INPUT, 0x9F02, false, ""},
      {"failure keeps the terminal values", "P0011Q999", MIREQ_E_INVALID_INPUT, 0x9F37, true,
       "12345678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    TransactionStore store;
    ASSERT_EQ(store.Fill(c.text), c.result);
    const auto found = store.Find(c.tag);
    EXPECT_TRUE(found.known);
    EXPECT_EQ(found.present, c.present);
    EXPECT_EQ(found.text, c.value);
  }
  TransactionStore store;
  EXPECT_FALSE(store.Find(0x9F35).known);
}

// ---------------------------------------------------------------------------------------------
// CDOL data

struct CdolCase {
  const char* rule;
  std::string dol;
  std::string text;
  Result result;
  std::string data;
};

// An unknown tag gives zeros in the length asked for, but a known tag without a value, or with too
// short a one, stops the build. This way a missing amount is reported and not sent to the card as
// zeros.
TEST(CdolData, EachPairTakesItsTextOrZeros) {
  // A value that is too long is cut from the right: 9F0203 takes the first 6 characters of
  // 000000001000 and so loses the 1000. The length byte 80 in DF6080 simply means 128, which fills
  // the data exactly; one more byte for 9C is refused.
  const CdolCase cases[] = {
      {"eight pairs", "9F0206 9F0306 9F1A02 9505 5F2A02 9A03 9C01 9F3704", kTransaction, MIREQ_OK,
       testing::kTransactionCdolValues},
      {"9F35 01 is not known: 00", "9F3501 9C01", kTransaction, MIREQ_OK, "0000"},
      {"8A without an issuer answer: zeros", "8A02", kTransaction, MIREQ_OK, "0000"},
      {"shorter pair takes the first characters", "9F0203", kTransaction, MIREQ_OK, "000000"},
      {"known tag not given", "9F4E14", kTransaction, MIREQ_E_ARQC_DATA_INCOMPLETE, ""},
      {"value shorter than asked", "9F0206", "P0041000", MIREQ_E_ARQC_DATA_INCOMPLETE, ""},
      {"value that is not hexadecimal", "9C01", "T002XY", MIREQ_E_INVALID_INPUT, ""},
      {"128 bytes fit", "DF6080", "", MIREQ_OK, std::string(256, '0')},
      {"129 bytes do not", "DF6080 9C01", kTransaction, MIREQ_E_BUFFER_TOO_SMALL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    TransactionStore store;
    ASSERT_EQ(store.Fill(c.text), MIREQ_OK);
    DolList dol;
    ASSERT_EQ(ParseCardRiskDol(Hex(c.dol), dol), MIREQ_OK);
    CdolData data;
    ASSERT_EQ(BuildCdolData(dol.entries(), store, nullptr, data), c.result);
    if (c.result == MIREQ_OK) {
      EXPECT_EQ(HexOf(ByteVec(data.view().begin(), data.view().end())), c.data);
    }
  }
}

// The answer is passed by pointer: null means there is none yet and gives zeros for 8A, while a
// given answer that is too short makes the data incomplete.
TEST(CdolData, TheIssuersAnswerIs8A) {
  TransactionStore store;
  ASSERT_EQ(store.Fill(kTransaction), MIREQ_OK);
  DolList dol;
  ASSERT_EQ(ParseCardRiskDol(Hex("8A02 9505"), dol), MIREQ_OK);
  const std::string_view arc = "3030";
  CdolData data;
  ASSERT_EQ(BuildCdolData(dol.entries(), store, &arc, data), MIREQ_OK);
  EXPECT_EQ(HexOf(ByteVec(data.view().begin(), data.view().end())), "30300000000800");
  const std::string_view short_arc = "";
  EXPECT_EQ(BuildCdolData(dol.entries(), store, &short_arc, data), MIREQ_E_ARQC_DATA_INCOMPLETE);
}

TEST(CdolData, DefaultListsHaveTheirPairs) {
  DolList cdol1, cdol2;
  ASSERT_EQ(ParseCardRiskDol(DefaultCdol1(), cdol1), MIREQ_OK);
  ASSERT_EQ(ParseCardRiskDol(DefaultCdol2(), cdol2), MIREQ_OK);
  EXPECT_EQ(cdol1.size(), 10u);
  EXPECT_EQ(cdol2.size(), 10u);
  EXPECT_EQ(cdol2.entries()[0], (DolEntry{0x8A, 2}));
}

// ---------------------------------------------------------------------------------------------
// GENERATE AC

class Arqc : public testing::CardTest {
 protected:
  using CardTest::CardTest;
  // The buffer is filled with a marker first, so a test can tell an untouched output from a
  // written one.
  Result Generate(const char* transaction) {
    arqc.fill('#');
    return GenerateArqc(port, state, 9, transaction, arqc, length);
  }
  // Reads up to the terminating zero, so it is meaningful only after a call that wrote the text.
  std::string Text() const { return std::string(arqc.data()); }
  std::string GenerateAcSent() const {
    for (const auto& apdu : port.SentHex()) {
      if (apdu.rfind("80AE", 0) == 0) return apdu;
    }
    return "";
  }

  std::array<char, kArqcSize> arqc{};
  std::int32_t length = 0;
};

// The card answers with 1 byte for 9F27, 2 for 9F36, 8 for 9F26 and the rest for 9F10, but the
// text puts 9F26 first. The other elements come from the transaction text, the terminal's values
// and, for 82, the AIP kept from the GPO. The length leaves out the terminating zero.
TEST_F(Arqc, FieldFiftyFiveInItsOrder) {
  ReadCard();
  ASSERT_EQ(Generate(kWithMerchant.c_str()), MIREQ_OK);
  const std::string expected =
      "9F2608"
      "1122334455667788"
      "9F2701"
      "80"
      "9F1007"
      "07010103A00000"
      "9F3704"
      "12345678"
      "9F3602"
      "0001"
      "9505"
      "0000000800"
      "9A03"
      "250101"
      "9C01"
      "00"
      "9F0206"
      "000000001000"
      "5F2A02"
      "0156"
      "8202"
      "7C00"
      "9F1A02"
      "0156"
      "9F0306"
      "000000000000"
      "9F3303"
      "20A100";
  EXPECT_EQ(Text(), expected);
  EXPECT_EQ(length, static_cast<std::int32_t>(expected.size()));
  // The card's CDOL1 (the default list's pairs): 52 bytes, V padded with zeros.
  EXPECT_EQ(GenerateAcSent(), "80AE800034" + testing::kTransactionCdolValues +
                                  "103000"
                                  "43414645" +
                                  std::string(32, '0'));
  EXPECT_THAT(port.timeouts, ElementsAre(9));
}

TEST_F(Arqc, WhatFollowsTheLastFieldChangesNothingSent) {
  ReadCard();
  ASSERT_EQ(Generate(kWithMerchant.c_str()), MIREQ_OK);
  const std::string plain = GenerateAcSent();
  const std::string field55 = Text();
  for (const char* tail : {"\n", "\r\n", " ", "  \t", "Z000", "W003xyz"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(tail)));
    port.sent.clear();
    ASSERT_EQ(Generate((kWithMerchant + tail).c_str()), MIREQ_OK);
    EXPECT_EQ(GenerateAcSent(), plain);
    EXPECT_EQ(Text(), field55);
  }
}

// The CDOL data is built before anything is sent, so incomplete input costs no card command and
// leaves the output alone. With V the command is 5 header bytes and 52 data bytes.
TEST_F(Arqc, DefaultCdol1WithoutMerchantIsIncomplete) {
  // No card read: CDOL1 is empty and the default is used.
  EXPECT_EQ(Generate(kTransaction), MIREQ_E_ARQC_DATA_INCOMPLETE);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(arqc[0], '#');
  ASSERT_EQ(Generate(kWithMerchant.c_str()), MIREQ_OK);
  EXPECT_EQ(GenerateAcSent().size(), 2 * (5 + 52u));
  // Without a GPO there is no AIP: no 82 element.
  EXPECT_EQ(Text().find("8202"), std::string::npos);
}

// The CDOL asks for 6 + 1 + 4 bytes, hence Lc 0B, and the unknown 9F35 is sent as 00. Elements
// without a value are left out of the text, not written as zeros.
TEST_F(Arqc, CardCdolDecidesWhatIsSent) {
  port.On(
      "00B20114",
      HexOf(Cat({testing::Record({Tlv("8C", Hex("9F0206 9F3501 9F3704")), Tlv("8D", Hex("8A02"))}),
                 testing::kSw9000})));
  ReadCard();
  ASSERT_EQ(Generate("P012000000001000"), MIREQ_OK);
  EXPECT_EQ(GenerateAcSent(),
            "80AE80000B"
            "000000001000"
            "00"
            "12345678");
  // Q not given and not asked for: no 9F03 element; neither 9A, 9C, 5F2A.
  EXPECT_EQ(Text().find("9F03"), std::string::npos);
  EXPECT_EQ(Text().find("9A03"), std::string::npos);
  EXPECT_NE(Text().find("9F0206000000001000"), std::string::npos);
}

struct ArqcFailureCase {
  const char* rule;
  std::string answer;
  Result result;
};

// Only format 1, tag 80, is read. It needs at least 1 + 2 + 8 = 11 value bytes: the answer with 5
// fails, and the one with exactly 11 passes without 9F10. A 77 answer is refused although it
// carries the cryptogram.
TEST_F(Arqc, CardAnswers) {
  const ArqcFailureCase cases[] = {
      {"refused", "6985", MIREQ_E_ARQC_FAILED},
      {"format 2", "7714 9F2701 80 9F3602 0001 9F2608 1122334455667788 9000",
       MIREQ_E_DATA_NOT_FOUND},
      {"too short for the cryptogram", "8005 80 0001 1122 9000", MIREQ_E_ARQC_FAILED},
      {"no issuer application data", "800B 80 0001 1122334455667788 9000", MIREQ_OK},
  };
  ReadCard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    port.On("80AE", c.answer);
    EXPECT_EQ(Generate(kWithMerchant.c_str()), c.result);
  }
  // Looks at the text of the last case, so the answer without issuer application data has to stay
  // at the end of the table.
  EXPECT_EQ(Text().find("9F10"), std::string::npos);
}

TEST_F(Arqc, InputFailures) {
  EXPECT_EQ(Generate(nullptr), MIREQ_E_ARQC_INPUT_EMPTY);
  // Q cut short by the end of the text is too short for the card's list.
  EXPECT_EQ(Generate("P012000000001000Q01"), MIREQ_E_ARQC_DATA_INCOMPLETE);
  // A character that would become another byte of the CDOL data.
  EXPECT_EQ(Generate((kWithMerchant + "T002G0").c_str()), MIREQ_E_INVALID_INPUT);
  EXPECT_TRUE(port.sent.empty());
  port.Fail("80AE", MIREQ_E_APDU_FAILED);
  EXPECT_EQ(Generate(kWithMerchant.c_str()), MIREQ_E_APDU_FAILED);
}

// The one-byte CDOL keeps the command data small, so the refusal can come only from the output
// text. Each value stays under the 255 characters that Fill accepts. A text that does not fit
// leaves the buffer untouched, not half written.
TEST_F(Arqc, LongValuesThatDoNotFitTheTextAreRefused) {
  port.On("00B20114", HexOf(Cat({testing::Record({Tlv("8C", Hex("9C01"))}), testing::kSw9000})));
  ReadCard();
  // Five values of 250 characters each make a text of more than 1024 characters.
  std::string text;
  for (char letter : {'P', 'Q', 'R', 'S', 'T'})
    text += std::string(1, letter) + "250" + std::string(250, '1');
  EXPECT_EQ(Generate(text.c_str()), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(arqc[0], '#');
}

}  // namespace
}  // namespace mireq::pboc
