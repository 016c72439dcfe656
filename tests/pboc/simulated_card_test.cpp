// The application against the simulator's card model: a whole transaction, the card variants
// of the error paths, and the card's keyed MAC.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pboc/card_script.h"
#include "pboc/model_port.h"
#include "pboc/operations.h"
#include "sim/pboc_card.h"

namespace mireq::pboc {
namespace {

using testing::ByteVec;
using ::testing::HasSubstr;
using testing::Hex;
using testing::HexOf;
using testing::ModelPort;
using ::testing::StartsWith;
using Variant = sim::PbocCard::Variant;

// Each field is a letter, a three-digit decimal length and that many characters: P012000000001000
// is field P with the 12 characters 000000001000. The same text goes to GenerateArqc and
// ExecuteIssuerScript, and its values come back in the card's log.
constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004CAFE";

// The message of 15 bytes is one full block of eight and a tail of seven, so both paths of the
// hash run. The 64-bit result is stored lowest byte first: 0xA129CA6149BE45E5 becomes E5 45 BE 49
// and so on.
TEST(SimulatedCardMac, IsSipHash24) {
  sim::MacKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
  ByteVec message(15);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i);
  const auto mac = sim::KeyedMac(key, message);
  EXPECT_EQ(HexOf(ByteVec(mac.begin(), mac.end())), "E545BE4961CA29A1");
}

// The card is declared before the port because the port is built on it. Each test gets a new
// fixture, so card and state start fresh, but within a test the steps share both and must run in
// order.
class SimulatedTransaction : public ::testing::TestWithParam<Route> {
 protected:
  SimulatedTransaction() : port(card, GetParam()) {
    card.PowerOn();
    // The state keeps only a pointer, so the calendar is a member and lives as long as the test.
    // Its day is the one in field S of kTransaction, 250101.
    state.calendar = &calendar;
  }
  // The issuer's text as the route wants it: on HID its first three characters are not data.
  std::string Issuer(const std::string& hex) const {
    return GetParam() == Route::kHid ? "XXX" + hex : hex;
  }
  // The zeroed buffer makes info.data() an empty string if the call writes nothing. EXPECT is used
  // because ASSERT needs a function that returns void.
  std::string ReadInfo(const char* tags, Result expected = MIREQ_OK) {
    std::array<char, kCardInfoSize> info{};
    std::int32_t length = 0;
    EXPECT_EQ(ReadCardInfo(port, state, 5, tags, info, length), expected);
    return info.data();
  }

  sim::PbocCard card;
  ModelPort port;
  PbocState state;
  platform::FixedCalendar calendar{{2025, 1, 1}};
};

// Output of one step feeds the next: the read fills the lists in state.card, the ARQC from field
// 55 goes into the ARPC, and the script changes the balance read at the end.
TEST_P(SimulatedTransaction, FromCardInformationToTheLogs) {
  const std::string info = ReadInfo("ABDEIJGU");
  // The answer follows the order of the requested letters, not a fixed order. Names are padded
  // with spaces, so B always has 26 characters here.
  EXPECT_EQ(info,
            "A0166212345678901234"
            "B026ZHANG/SAN                 "
            "D018110101199003070019"
            "E0386212345678901234=30122010000012345000F"
            "I006301231"
            "J00201"
            "G012000000010000"
            "U0049000");
  EXPECT_EQ(state.card.cdol1.size(), 10u);
  EXPECT_EQ(state.card.cdol2.size(), 3u);

  std::array<char, kArqcSize> arqc{};
  std::int32_t arqc_length = 0;
  ASSERT_EQ(GenerateArqc(port, state, 5, kTransaction, arqc, arqc_length), MIREQ_OK);
  const std::string field55 = arqc.data();
  EXPECT_THAT(field55, StartsWith("9F2608"));
  // These four objects are matched as one string, so their order and adjacency are checked too.
  // Tag 82 is looked for separately and may stand anywhere.
  EXPECT_THAT(field55, HasSubstr("9F270180"
                                 "9F100707010103A00000"
                                 "9F370412345678"
                                 "9F36020011"));
  EXPECT_THAT(field55, HasSubstr("82027C00"));
  EXPECT_EQ(card.last_cdol1_data().size(), 52u);

  // The issuer approves ("00"), proves itself with the ARPC, and raises the e-cash balance.
  const ByteVec arqc_bytes = Hex(field55.substr(6, 16));
  // The six characters 9F2608 were skipped above, and the next 16 are the eight bytes of the ARQC.
  // The code here is two characters, so its bytes are 30 30.
  const ByteVec arc = {'0', '0'};
  const auto arpc = card.IssuerArpc(arqc_bytes, arc);
  // Length 0A covers eight ARPC bytes and 3030. Length 23 is 35 bytes: 7 for 9F18, 17 for the
  // first 86 and 11 for the second. Any change to a command must change its own length and this
  // one.
  const std::string issuer = "910A" + HexOf(ByteVec(arpc.begin(), arpc.end())) + "3030" +
                             "7223"
                             "9F180400000001"
                             "860F84DA9F790A00000002000011223344"
                             "860984240000040A0B0C0D";
  std::array<char, kScriptResultSize> result{};
  std::int32_t tc_length = 0;
  ASSERT_EQ(ExecuteIssuerScript(port, state, 5, kTransaction, Issuer(issuer).c_str(), nullptr,
                                &tc_length, result),
            MIREQ_OK);
  // The last four bytes, 00000001, are the value of 9F18 from the script.
  EXPECT_STREQ(result.data(), "DF31052000000001");
  EXPECT_EQ(card.script_commands_run(), 2u);
  EXPECT_EQ(HexOf(card.balance()), "000000020000");
  // The three CDOL2 entries take 2, 5 and 4 bytes: the issuer's 3030, then 0000000800, then the
  // number already seen under 9F37 in field 55.
  EXPECT_EQ(HexOf(card.last_cdol2_data()),
            "3030"
            "0000000800"
            "12345678");

  std::array<char, kLogInfoSize> log{};
  std::int32_t log_length = 0;
  ASSERT_EQ(ReadLog(port, state, LogKind::kTransaction, 5, 10, log, log_length), MIREQ_OK);
  // The transaction just made comes first. V004CAFE returns as W, padded to 20 characters; a bar
  // separates entries and none follows the last.
  EXPECT_EQ(std::string(log.data()),
            "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V0040156"
            "W020CAFE                X00500015|"
            "P012000000020000Q012000000000000R0040156S006241231T00200U006183000V0040156"
            "W020BOOK SHOP           X00500014");
  // The buffer still holds the longer transaction log, so the comparison also needs ReadLog to end
  // its text properly.
  ASSERT_EQ(ReadLog(port, state, LogKind::kLoad, 5, 10, log, log_length), MIREQ_OK);
  EXPECT_EQ(std::string(log.data()),
            "R0040156S006241201U006120000V0040156W020BANK BRANCH 0101    X00500013");

  // The new balance is what the card now reports.
  EXPECT_EQ(ReadInfo("G"), "G012000000020000");
}

// The issuer data is well formed, with length 0A and 3030 at the end; only the ARPC differs from
// what the card computes.
TEST_P(SimulatedTransaction, TheCardChecksTheArpc) {
  ReadInfo("A");
  std::array<char, kArqcSize> arqc{};
  std::int32_t arqc_length = 0;
  ASSERT_EQ(GenerateArqc(port, state, 5, kTransaction, arqc, arqc_length), MIREQ_OK);
  std::array<char, kScriptResultSize> result{};
  EXPECT_EQ(
      ExecuteIssuerScript(port, state, 5, kTransaction, Issuer("910A00000000000000003030").c_str(),
                          nullptr, nullptr, result),
      MIREQ_E_EXTERNAL_AUTH_FAILED);
}

TEST_P(SimulatedTransaction, ARefusedScriptCommandIsReported) {
  card.RefuseScriptInstruction(0x24);
  ReadInfo("A");
  std::array<char, kArqcSize> arqc{};
  std::int32_t arqc_length = 0;
  ASSERT_EQ(GenerateArqc(port, state, 5, kTransaction, arqc, arqc_length), MIREQ_OK);
  // The ARPC below is made up, and the card would reject it as in the test before. The status set
  // here lets the run go on to the script.
  card.SetExternalAuthenticateStatus(0x6985);  // accepted by the terminal all the same
  std::array<char, kScriptResultSize> result{};
  EXPECT_EQ(ExecuteIssuerScript(port, state, 5, kTransaction,
                                Issuer("910A11223344556677883030 720E").c_str(), nullptr, nullptr,
                                result),
            MIREQ_E_INVALID_INPUT);  // spaces are not Hex text
  // This call uses the same state as the refused one, so bad issuer text must not use up the
  // pending transaction. INS 1E runs first and INS 24, the second command, is refused.
  EXPECT_EQ(ExecuteIssuerScript(
                port, state, 5, kTransaction,
                Issuer("910A11223344556677883030720E8604841E000086068424000001AA").c_str(), nullptr,
                nullptr, result),
            MIREQ_E_SCRIPT_FAILED);
  // The script carries no 9F18, so no identifier follows the byte 12.
  EXPECT_STREQ(result.data(), "DF310512");
}

INSTANTIATE_TEST_SUITE_P(BothRoutes, SimulatedTransaction,
                         ::testing::Values(Route::kSerial, Route::kHid), [](const auto& info) {
                           // The name becomes part of the test name, where only letters, digits
                           // and underscores are allowed, and it must be unique.
                           return info.param == Route::kSerial ? "Serial" : "Hid";
                         });

struct VariantCase {
  const char* rule;
  Variant variant;
  const char* tags;
  Result result;
  // Compared after failures too, because fields read before or after the failing one are still
  // delivered.
  std::string text;
};

TEST(SimulatedCardVariants, ErrorPaths) {
  // A missing value gives length 000 and the error code, but later letters are still answered: AU
  // yields A000 and then U0049000. After a failed select, U holds the card's status 6A82.
  const VariantCase cases[] = {
      {"FCI without 50", Variant::kNoLabel, "AU", MIREQ_E_DATA_NOT_FOUND, "A000U0049000"},
      {"no PDOL: 83 00 is what the card takes", Variant::kNoPdol, "J", MIREQ_OK, "J00201"},
      {"6A 82 on select", Variant::kSelectNotFound, "U", MIREQ_E_SELECT_AID_FAILED, "U0046A82"},
      {"6A 83 on a record", Variant::kRecordNotFound, "BD", MIREQ_E_APDU_NOT_SUPPORTED,
       "B026ZHANG/SAN                 D000"},
      {"format 2 GPO", Variant::kFormat2Gpo, "A", MIREQ_E_DATA_NOT_FOUND, "A000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // A new card, port and state for each row keep one variant's data out of the next.
    sim::PbocCard card(c.variant);
    card.PowerOn();
    ModelPort port(card, Route::kSerial);
    PbocState state;
    platform::FixedCalendar calendar({2025, 1, 1});
    state.calendar = &calendar;
    std::array<char, kCardInfoSize> info{};
    std::int32_t length = 0;
    EXPECT_EQ(ReadCardInfo(port, state, 5, c.tags, info, length), c.result);
    EXPECT_EQ(std::string(info.data()), c.text);
  }
}

}  // namespace
}  // namespace mireq::pboc
