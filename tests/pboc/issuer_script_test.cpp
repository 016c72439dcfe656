// The issuer response, EXTERNAL AUTHENTICATE, the second GENERATE AC and the script run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pboc/card_script.h"
#include "pboc/operations.h"

namespace mireq::pboc {
namespace {

using testing::ByteVec;
using ::testing::ElementsAre;
using testing::Hex;
using testing::HexOf;

// Each field is a letter, a three-digit length and that many characters: P012 is followed by the
// twelve digits 000000001000, T002 by 00. The time in U, 103000, is only sent when the CDOL2 in
// use asks for it.
constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000";
// ARPC and the authorisation response code "00".
constexpr char kAuthentication[] = "910A1122334455667788 3030";
// 72 0F: identifier 00 00 00 01, one command 84 24 00 00 01 AA.
constexpr char kOneCommand[] = "720F 9F1804 00000001 8606 842400000 1AA";

// Decodes and re-encodes the hex, which drops the spaces that group the literals. A space may even
// split a byte, as in kOneCommand. The parser itself refuses spaces (case "not hexadecimal"), so
// spaced literals must pass through here first.
std::string Compact(const std::string& hex) {
  return HexOf(Hex(hex));
}

// ---------------------------------------------------------------------------------------------
// The issuer response text

struct ResponseCase {
  const char* rule;
  std::string text;
  Route route;
  Result result;
  // This count and the identifier below are compared only when result is MIREQ_OK; failing cases
  // fill them with 0 and "".
  std::size_t commands;
  std::string id;
};

TEST(IssuerResponse, IsTakenApart) {
  const ResponseCase cases[] = {
      {"only 91", Compact(kAuthentication), Route::kSerial, MIREQ_OK, 0, ""},
      {"template with identifier", Compact(std::string(kAuthentication) + kOneCommand),
       Route::kSerial, MIREQ_OK, 1, "00000001"},
      {"template without identifier",
       Compact(std::string(kAuthentication) + "720E 8606 8424000001AA 8604 841E0000"),
       Route::kSerial, MIREQ_OK, 2, ""},
      {"HID skips three characters", "XYZ" + Compact(kAuthentication), Route::kHid, MIREQ_OK, 0,
       ""},
      {"lower case hex", "910a1122334455667788aabb", Route::kSerial, MIREQ_OK, 0, ""},
      {"leftover bytes after the last command end the scan",
       Compact(std::string(kAuthentication) + "720A 8606 8424000001AA 0000"), Route::kSerial,
       MIREQ_OK, 1, ""},
      {"no 91", "9F180400000001", Route::kSerial, MIREQ_E_ARPC_NOT_FOUND, 0, ""},
      {"a 72 and a length that fit inside the ARPC are cryptogram bytes",
       Compact(std::string("910A 8D72158713980E60 3030") + kOneCommand), Route::kSerial, MIREQ_OK,
       1, "00000001"},
      {"a template before 91", Compact(std::string(kOneCommand) + kAuthentication), Route::kSerial,
       MIREQ_OK, 1, "00000001"},
      {"a trailing newline", Compact(std::string(kAuthentication) + kOneCommand) + "\n",
       Route::kSerial, MIREQ_OK, 1, "00000001"},
      {"trailing CR LF, spaces and tabs", Compact(kAuthentication) + "\r\n \t ", Route::kSerial,
       MIREQ_OK, 0, ""},
      {"HID with a trailing newline", "XYZ" + Compact(kAuthentication) + "\n", Route::kHid,
       MIREQ_OK, 0, ""},
      {"an odd last character is half a byte", Compact(kAuthentication) + "G", Route::kSerial,
       MIREQ_OK, 0, ""},
      {"91 shorter than the ARPC is sent as it is", "910711223344556677", Route::kSerial, MIREQ_OK,
       0, ""},
      {"white space that is not at the end", Compact(kAuthentication) + " \n00", Route::kSerial,
       MIREQ_E_INVALID_INPUT, 0, ""},
      {"a character that would be another byte", Compact(kAuthentication) + "GG", Route::kSerial,
       MIREQ_E_INVALID_INPUT, 0, ""},
      {"nibble text is not hexadecimal", "910A1122334455667788:0:0", Route::kSerial,
       MIREQ_E_INVALID_INPUT, 0, ""},
      {"91 whose length runs past the end", "910A11223344", Route::kSerial, MIREQ_E_ARPC_NOT_FOUND,
       0, ""},
      {"HID text is not read from its first character", Compact(kAuthentication), Route::kHid,
       MIREQ_E_ARPC_NOT_FOUND, 0, ""},
      {"not hexadecimal", "91 0A", Route::kSerial, MIREQ_E_INVALID_INPUT, 0, ""},
      {"template with only the identifier",
       Compact(std::string(kAuthentication) + "7207 9F1804 00000001"), Route::kSerial,
       MIREQ_E_SCRIPT_NOT_FOUND, 0, ""},
      {"template without commands", Compact(std::string(kAuthentication) + "7203 010203"),
       Route::kSerial, MIREQ_E_SCRIPT_NOT_FOUND, 0, ""},
      {"nine commands",
       Compact(std::string(kAuthentication) + "7224" +
               [] {
                 std::string commands;
                 for (int i = 0; i < 9; ++i) commands += "8602 8418";
                 return commands;
               }()),
       Route::kSerial, MIREQ_E_BUFFER_TOO_SMALL, 0, ""},
      {"identifier too long for the result text",
       Compact(std::string(kAuthentication) + "7215 9F180C 000000000000000000000001 8604 841E0000"),
       Route::kSerial, MIREQ_E_BUFFER_TOO_SMALL, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    IssuerResponse response;
    ASSERT_EQ(ParseIssuerResponse(c.text, c.route, response), c.result);
    if (c.result != MIREQ_OK) continue;
    EXPECT_EQ(response.command_count, c.commands);
    EXPECT_EQ(HexOf(ByteVec(response.script_id.view().begin(), response.script_id.view().end())),
              c.id);
  }
}

TEST(IssuerResponse, CommandsAndTheArc) {
  IssuerResponse response;
  ASSERT_EQ(ParseIssuerResponse(Compact(std::string(kAuthentication) + kOneCommand), Route::kSerial,
                                response),
            MIREQ_OK);
  EXPECT_EQ(HexOf(ByteVec(response.arc().begin(), response.arc().end())), "3030");
  const Bytes command = response.commands[0].view();
  EXPECT_EQ(HexOf(ByteVec(command.begin(), command.end())), "8424000001AA");

  // A 91 of the ARPC alone, or shorter, has no ARC.
  for (const char* text : {"91081122334455667788", "9103112233"}) {
    SCOPED_TRACE(text);
    ASSERT_EQ(ParseIssuerResponse(text, Route::kSerial, response), MIREQ_OK);
    EXPECT_TRUE(response.arc().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// The run

class Script : public testing::CardTest {
 protected:
  using CardTest::CardTest;
  // Runs the script with both outputs preset to markers, so a test can tell "not written" from
  // "written as empty" or "written as 0". The 4 is the timeout that the port must see on each
  // exchange.
  Result Run(const std::string& issuer_hex, const char* transaction = kTransaction) {
    result_text.fill('#');
    tc_length = -7;
    response_text = Compact(issuer_hex);
    return ExecuteIssuerScript(port, state, 4, transaction, response_text.c_str(), tc, &tc_length,
                               result_text);
  }
  // The marker has to be tested first: a buffer still full of '#' has no terminating zero, and
  // building a string from it would read past its end.
  std::string ResultText() const {
    return result_text[0] == '#' ? "(not written)" : std::string(result_text.data());
  }
  // Six hex characters are CLA, INS and P1, enough to tell which commands went out and in which
  // order.
  std::vector<std::string> Heads() const {
    std::vector<std::string> heads;
    for (const auto& apdu : port.SentHex()) heads.push_back(apdu.substr(0, 6));
    return heads;
  }

  std::string response_text;
  // Seven characters, the length a run with commands reports through tc_length.
  char tc[16] = "TC-TEXT";
  std::int32_t tc_length = 0;
  std::array<char, kScriptResultSize> result_text{};
};

TEST_F(Script, OnlyTheIssuerAuthentication) {
  ReadCard();
  ASSERT_EQ(Run(kAuthentication), MIREQ_OK);
  EXPECT_EQ(ResultText(), "ARPC0101");
  // The whole value of 91 goes into EXTERNAL AUTHENTICATE, ARC included. The exact list also
  // relies on ReadCard leaving port.sent empty. In GENERATE AC the length 0B is 2 + 5 + 4 bytes
  // from the CDOL2, and the ARC fills 8A.
  EXPECT_THAT(port.SentHex(), ElementsAre("008200000A11223344556677883030",
                                          // The card's CDOL2: 8A 02 95 05 9F37 04.
                                          "80AE40000B"
                                          "3030"
                                          "0000000800"
                                          "12345678"));
  EXPECT_EQ(tc_length, -7);  // no commands were run
  EXPECT_THAT(port.timeouts, ElementsAre(4, 4));
}

TEST_F(Script, TheTemplateIsRunAndReported) {
  ReadCard();
  ASSERT_EQ(Run(std::string(kAuthentication) + kOneCommand), MIREQ_OK);
  // DF31 05 is followed by the result byte and the identifier. The result is 20 when all commands
  // succeeded, otherwise 1 and the position of the failing command, as 12 for the second.
  EXPECT_EQ(ResultText(), "DF31052000000001");
  EXPECT_EQ(port.SentHex().back(), "8424000001AA");
  EXPECT_EQ(tc_length, 7);  // the length of the text the caller's pTC holds
}

TEST_F(Script, TheFailingCommandIsNamed) {
  ReadCard();
  // Only the second of the three commands is refused, so the test shows both the position in the
  // result and the stop before the third.
  port.On("841E", "6A81");
  EXPECT_EQ(
      Run(std::string(kAuthentication) + "7219 9F1804 00000001 8606 8424000001AA 8604 841E0000 "
                                         "8602 8418"),
      MIREQ_E_SCRIPT_FAILED);
  EXPECT_EQ(ResultText(), "DF31051200000001");
  EXPECT_THAT(Heads(), ElementsAre("008200", "80AE40", "842400", "841E00"));  // the third not sent
}

TEST_F(Script, WithoutIdentifierTheTextEndsAfterTheResult) {
  ReadCard();
  ASSERT_EQ(Run(std::string(kAuthentication) + "720E 8606 8424000001AA 8604 841E0000"), MIREQ_OK);
  EXPECT_EQ(ResultText(), "DF310520");
}

TEST_F(Script, ACommandThatFailsToTravelCountsAsFailed) {
  ReadCard();
  port.Fail("8424", MIREQ_E_APDU_FAILED);
  // The transport error is not passed on: the caller gets the script failure, and the text still
  // names command 1.
  EXPECT_EQ(Run(std::string(kAuthentication) + kOneCommand), MIREQ_E_SCRIPT_FAILED);
  EXPECT_EQ(ResultText(), "DF31051100000001");
}

struct AuthenticateCase {
  const char* sw;
  Result result;
};

TEST_F(Script, ExternalAuthenticateAcceptance) {
  // Some warning and error status words count as accepted, and 63xx is not treated as one group:
  // 6385 passes while 6300 fails.
  const AuthenticateCase cases[] = {
      {"9000", MIREQ_OK},
      {"6985", MIREQ_OK},
      {"6900", MIREQ_OK},
      {"6385", MIREQ_OK},
      {"6300", MIREQ_E_EXTERNAL_AUTH_FAILED},
      {"6A80", MIREQ_E_EXTERNAL_AUTH_FAILED},
  };
  ReadCard();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sw);
    // Replaces the answer set in the previous round; the card itself is read only once, before the
    // loop.
    port.On("0082", c.sw);
    // Without this the count below would include the commands of earlier rounds.
    port.sent.clear();
    EXPECT_EQ(Run(kAuthentication), c.result);
    if (c.result != MIREQ_OK) {
      EXPECT_EQ(ResultText(), "(not written)");
      EXPECT_EQ(port.sent.size(), 1u);  // no second GENERATE AC
    }
  }
}

TEST_F(Script, SecondGenerateAcFailures) {
  ReadCard();
  port.On("80AE40", "6985");
  EXPECT_EQ(Run(std::string(kAuthentication) + kOneCommand), MIREQ_E_ARQC_FAILED);
  // The first pair of digits stands for EXTERNAL AUTHENTICATE, the second for GENERATE AC: 01
  // passed, 00 failed. The text is written although the call fails, and the script in the response
  // is not started.
  EXPECT_EQ(ResultText(), "ARPC0100");
  EXPECT_EQ(port.CountSent("8424"), 0u);
  EXPECT_EQ(tc_length, -7);

  // The missing transaction text is noticed only after EXTERNAL AUTHENTICATE has passed, hence the
  // same ARPC0100.
  EXPECT_EQ(Run(kAuthentication, nullptr), MIREQ_E_ARQC_INPUT_EMPTY);
  EXPECT_EQ(ResultText(), "ARPC0100");
}

TEST_F(Script, DefaultCdol2WhenTheCardGaveNone) {
  // Not read: the default CDOL2, which asks for the time too.
  ASSERT_EQ(Run(kAuthentication), MIREQ_OK);
  // Length 22 hex is 34 bytes: 2 of ARC, 29 of transaction values and 3 of time, the 103000 from
  // field U.
  EXPECT_EQ(port.SentHex().back(),
            "80AE400022"
            "3030" +
                testing::kTransactionCdolValues + "103000");
  // An issuer answer without an ARC leaves 8A without a value.
  EXPECT_EQ(Run("91081122334455667788"), MIREQ_E_ARQC_DATA_INCOMPLETE);
  // A 91 of exactly eight bytes parses and authenticates; only the data for GENERATE AC then lacks
  // its ARC.
  EXPECT_EQ(ResultText(), "ARPC0100");
}

TEST_F(Script, LineEndsBehindBothTextsSendTheSameCommands) {
  ReadCard();
  ASSERT_EQ(Run(std::string(kAuthentication) + kOneCommand), MIREQ_OK);
  const std::vector<std::string> plain = port.SentHex();
  port.sent.clear();
  result_text.fill('#');
  const std::string issuer = Compact(std::string(kAuthentication) + kOneCommand) + "\r\n";
  const std::string transaction = std::string(kTransaction) + "\n";
  ASSERT_EQ(ExecuteIssuerScript(port, state, 4, transaction.c_str(), issuer.c_str(), tc, &tc_length,
                                result_text),
            MIREQ_OK);
  EXPECT_EQ(port.SentHex(), plain);
  EXPECT_EQ(ResultText(), "DF31052000000001");
}

TEST_F(Script, ShortArpcGoesToTheCardAsGiven) {
  ReadCard();
  port.On("0082", "6300");
  EXPECT_EQ(Run("9104 11223344"), MIREQ_E_EXTERNAL_AUTH_FAILED);
  EXPECT_THAT(port.SentHex(), ElementsAre("008200000411223344"));
}

TEST_F(Script, ParseFailuresSendNothing) {
  EXPECT_EQ(Run("9F1804 00000001"), MIREQ_E_ARPC_NOT_FOUND);
  EXPECT_EQ(Run(std::string(kAuthentication) + "7207 9F1804 00000001"), MIREQ_E_SCRIPT_NOT_FOUND);
  // Covers both runs above: the whole response is parsed before the first command, so a bad script
  // template also prevents the authentication.
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(ResultText(), "(not written)");
}

class HidScript : public Script {
 protected:
  // Uses the constructor that Script inherits from CardTest; only the route differs.
  HidScript() : Script(Route::kHid) {}
};

TEST_F(HidScript, ResponseTextStartsAtItsFourthCharacter) {
  ReadCard();
  // Run cannot be used here because it would decode the prefix "55:" as hex, so the marker is set
  // by hand.
  result_text.fill('#');
  const std::string text = "55:" + Compact(kAuthentication);
  // Both TC arguments may be null here, where the response carries no commands.
  ASSERT_EQ(ExecuteIssuerScript(port, state, 4, kTransaction, text.c_str(), nullptr, nullptr,
                                result_text),
            MIREQ_OK);
  EXPECT_EQ(ResultText(), "ARPC0101");
}

}  // namespace
}  // namespace mireq::pboc
