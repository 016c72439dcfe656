// The card information read: letter fields, the order of its card commands, the serial chores
// and the output after failures.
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
using testing::Tlv;

// ---------------------------------------------------------------------------------------------
// Letter fields

struct RenderCase {
  const char* rule;
  char letter;
  ByteVec value;
  std::string text;
};

TEST(LetterFields, EachLetterHasItsForm) {
  ByteVec name = testing::Text("ZHANG/SAN");
  name.resize(26, 0x00);
  const RenderCase cases[] = {
      {"Hex text counts characters", 'I', Hex("301231"), "I006301231"},
      {"track 2: first D becomes =", 'E', Hex("6212345678901234D3012101"),
       "E0246212345678901234=3012101"},
      {"track 2: only the first D", 'E', Hex("62D1D2"), "E00662=1D2"},
      {"name: zero bytes as spaces, every byte", 'B', name, "B026ZHANG/SAN                 "},
      {"ID number: shown up to its first zero byte, counted whole", 'D',
       Cat({testing::Text("110101"), Hex("00 00 00")}), "D009110101"},
      {"ID number: a zero byte inside", 'D', Cat({testing::Text("1101"), Hex("00 41")}),
       "D0061101"},
      {"track 1 data: zero padding counted", 'F', Cat({testing::Text("0123"), Hex("00")}),
       "F0050123"},
      {"track 1 data without zero", 'F', testing::Text("0123"), "F0040123"},
      {"a leading zero byte shows nothing", 'F', Hex("00 41"), "F002"},
      {"empty value", 'A', {}, "A000"},
      {"status word", 'U', Hex("9000"), "U0049000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    LetterFields fields;
    ASSERT_EQ(fields.Store(c.letter, c.value), MIREQ_OK);
    std::array<char, 600> buffer;
    TextBuilder out(buffer);
    fields.Render(c.letter, out);
    EXPECT_EQ(out.view(), c.text);
  }
}

// A letter without a value is still written, with count 000. The longest value is 254 bytes,
// because A508 counts two hex digits for each; one byte more is refused, not cut.
TEST(LetterFields, MissingLettersAndTheLongestValue) {
  LetterFields fields;
  std::array<char, 600> buffer;
  TextBuilder out(buffer);
  fields.Render('G', out);
  EXPECT_EQ(out.view(), "G000");
  EXPECT_EQ(fields.Store('V', Hex("00")), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(fields.Store('A', ByteVec(kMaxValueLength + 1)), MIREQ_E_INVALID_INPUT);
  ASSERT_EQ(fields.Store('A', ByteVec(kMaxValueLength, 0x11)), MIREQ_OK);
  TextBuilder longest(buffer);
  fields.Render('A', longest);
  EXPECT_EQ(longest.view().substr(0, 4), "A508");
  EXPECT_EQ(longest.size(), 4 + 2 * kMaxValueLength);
}

// A broken CDOL adds no pairs, not even the good 8A02 before the bad length, so the list stays
// empty. Its raw value is kept in risk2 all the same, so a present value does not prove a usable
// list.
TEST(CardDataDispatch, FillsLettersAndCapturesTheRiskLists) {
  CardData data;
  CardDataSink sink(data);
  EXPECT_EQ(sink.Take(0x5A, Hex("6212")), MIREQ_OK);
  EXPECT_EQ(sink.Take(0x9F08, Hex("0030")), MIREQ_OK);  // no letter
  EXPECT_EQ(sink.Take(0x8C, Hex("9F0206 9F0306")), MIREQ_OK);
  EXPECT_EQ(sink.Take(0x8C, Hex("9F3704")), MIREQ_OK);  // appended, not replacing
  EXPECT_EQ(sink.Take(0x8D, Hex("8A02 9F02FF")), MIREQ_E_RECORD_FORMAT_WRONG);
  EXPECT_TRUE(data.fields.Has('A'));
  EXPECT_EQ(data.cdol1.size(), 3u);
  EXPECT_TRUE(data.risk1.value.present);
  EXPECT_EQ(data.risk1.tag, 0x8C);
  EXPECT_TRUE(data.risk2.value.present);
  EXPECT_TRUE(data.cdol2.empty());
}

// ---------------------------------------------------------------------------------------------
// The read

class CardInfo : public testing::CardTest {
 protected:
  using CardTest::CardTest;
  // Marks both outputs with values no good read gives, so a test can see whether a failing read
  // wrote them.
  Result Read(std::string_view tags) {
    info.fill('#');
    length = -7;
    return ReadCardInfo(port, state, 5, tags, info, length);
  }
  std::string Text() const { return std::string(info.data()); }
  std::vector<std::string> CommandsSent() const {
    std::vector<std::string> heads;
    for (const auto& apdu : port.SentHex()) heads.push_back(apdu.substr(0, 8));
    return heads;
  }

  std::array<char, kCardInfoSize> info{};
  std::int32_t length = 0;
};

// The output follows the tag list, not the card: the name is read one record before the account
// number but is written after it.
TEST_F(CardInfo, WritesOneFieldPerLetterInListOrder) {
  ASSERT_EQ(Read("ABEIJG"), MIREQ_OK);
  EXPECT_EQ(Text(),
            "A0166212345678901234"
            "B026ZHANG/SAN                 "
            "E0246212345678901234=3012101"
            "I006301231"
            "J00201"
            "G012000000010000");
  EXPECT_EQ(length, static_cast<std::int32_t>(Text().size()));
}

struct ListCase {
  const char* rule;
  std::string tags;
  std::string text;
};

TEST_F(CardInfo, TagLists) {
  const ListCase cases[] = {
      {"GA without 9F79 on the card", "GA", "G000A0166212345678901234"},
      {"AA repeats the field", "AA", "A0166212345678901234A0166212345678901234"},
      {"U after a good selection", "U", "U0049000"},
      {"empty list", "", ""},
      {"a GET DATA letter the card refuses", "K", "K000"},
      {"a separator reads nothing", "A,J", "A0166212345678901234,000J00201"},
      {"lower case reads nothing", "ab", "a000b000"},
      {"letters after U read nothing", "VZU", "V000Z000U0049000"},
      {"digits and a line end", "J1\n", "J002011000\n000"},
  };
  port.On("80CA9F79", "6A88");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_EQ(Read(c.tags), MIREQ_OK);
    EXPECT_EQ(Text(), c.text);
  }
}

// Record letters alone make the GPO and the reading of records necessary. U needs no command of
// its own, as it comes from the selection.
TEST_F(CardInfo, OnlyGetDataLettersSendNoGpoAndNoReadRecord) {
  ASSERT_EQ(Read("GHU"), MIREQ_OK);
  EXPECT_THAT(CommandsSent(), ElementsAre("00A40400", "80CA9F79", "80CA9F77"));
  EXPECT_EQ(Text(), "G012000000010000H012000000100000U0049000");
}

TEST_F(CardInfo, SelectsEveryTimeAndReadsRecordsWhenAsked) {
  ASSERT_EQ(Read("A"), MIREQ_OK);
  ASSERT_EQ(Read("J"), MIREQ_OK);
  EXPECT_EQ(port.CountSent("00A4"), 2u);
  EXPECT_EQ(port.CountSent("80A8"), 2u);
  // The second read starts with empty fields: J comes from its own records.
  EXPECT_EQ(Text(), "J00201");
}

// The error is returned, yet the text is complete for the list, with 000 for letters that were not
// reached. A caller can thus show the card's 6A82.
TEST_F(CardInfo, SelectionFailureStillWritesTheText) {
  port.On("00A4", "6A82");
  EXPECT_EQ(Read("U"), MIREQ_E_SELECT_AID_FAILED);
  EXPECT_EQ(Text(), "U0046A82");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(Read("AUG"), MIREQ_E_SELECT_AID_FAILED);
  EXPECT_EQ(Text(), "A000U0046A82G000");
}

// The name from record 1 survives the refusal of record 2. The port's speed is restored even
// though the read fails, but the beep is kept for success.
TEST_F(CardInfo, RecordFailureKeepsWhatWasRead) {
  port.On("00B2020C", "6A83");
  EXPECT_EQ(Read("BAU"), MIREQ_E_APDU_NOT_SUPPORTED);
  EXPECT_EQ(Text(), "B026ZHANG/SAN                 A000U0049000");
  // The reading ended early: no GET DATA, no beep.
  EXPECT_EQ(port.CountSent("80CA"), 0u);
  EXPECT_THAT(port.chores, ElementsAre("raise", "restore"));
}

// By this point the selection has succeeded, so U holds 9000 while the read reports the GPO's
// failure.
TEST_F(CardInfo, GpoFailures) {
  port.On("80A8", "770E 8202 7C00 9408 08010200 10010100 9000");
  EXPECT_EQ(Read("AU"), MIREQ_E_DATA_NOT_FOUND);
  EXPECT_EQ(Text(), "A000U0049000");
  port.On("80A8", "6985");
  EXPECT_EQ(Read("A"), MIREQ_E_GPO_FAILED);
}

TEST_F(CardInfo, OtherCharactersAskForNoCardCommand) {
  ASSERT_EQ(Read("a,1 "), MIREQ_OK);
  // Selection always; no GET PROCESSING OPTIONS, READ RECORD or GET DATA for them.
  EXPECT_THAT(CommandsSent(), ElementsAre("00A40400"));
  EXPECT_EQ(Text(), "a000,0001000 000");
  EXPECT_EQ(length, 16);
}

TEST_F(CardInfo, TagListLongerThanItsCopyIsRefusedBeforeAnythingIsSent) {
  EXPECT_EQ(Read(std::string(kMaxTagList + 1, 'A')), MIREQ_E_INVALID_INPUT);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_TRUE(port.chores.empty());
  EXPECT_EQ(Read(std::string(kMaxTagList, 'U')), MIREQ_OK);
}

// A name of 200 bytes takes 204 characters with its letter and count, so 48 of them make 9792. A
// text that does not fit is emptied, not cut.
TEST_F(CardInfo, TextLongerThanTheOutputIsRefused) {
  port.On("00B2010C",
          HexOf(Cat({testing::Record({Tlv("5F20", ByteVec(200, 0x41))}), testing::kSw9000})));
  EXPECT_EQ(Read(std::string(kMaxTagList, 'B')), MIREQ_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(Read(std::string(48, 'B')), MIREQ_OK);  // 48 x 204 characters fit
}

// The beep comes before the speed is restored. Restoring depends on whether the speed was really
// raised, not on whether it was asked for.
TEST_F(CardInfo, SerialReadRunsFastAndBeeps) {
  ASSERT_EQ(Read("A"), MIREQ_OK);
  EXPECT_THAT(port.chores, ElementsAre("raise", "beep", "restore"));

  port.chores.clear();
  port.raise_works = false;  // the reader kept 9600: nothing to undo
  ASSERT_EQ(Read("A"), MIREQ_OK);
  EXPECT_THAT(port.chores, ElementsAre("raise", "beep"));
}

// A port lost while raising the speed ends the read before selection and leaves the output alone.
// Lost while restoring, it turns an otherwise good read into an error.
TEST_F(CardInfo, PortThatDoesNotReopenEndsTheRead) {
  port.raise_result = MIREQ_E_OPEN_PORT_FAILED;
  EXPECT_EQ(Read("A"), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(info[0], '#');  // nothing written

  port.raise_result = MIREQ_OK;
  port.restore_result = MIREQ_E_OPEN_PORT_FAILED;
  EXPECT_EQ(Read("A"), MIREQ_E_OPEN_PORT_FAILED);
}

class HidCardInfo : public CardInfo {
 protected:
  HidCardInfo() : CardInfo(Route::kHid) {}
};

TEST_F(HidCardInfo, NoSpeedChangeAndNoBeep) {
  ASSERT_EQ(Read("A"), MIREQ_OK);
  EXPECT_EQ(Text(), "A0166212345678901234");
  EXPECT_THAT(port.chores, ElementsAre("raise"));  // asked, and the HID route does nothing
}

// The first exchange fails without a status word, so even U has count 000, but the text is still
// written.
TEST_F(HidCardInfo, NoActiveSlot) {
  port.Fail("00A4", MIREQ_E_POWER_ON_FAILED);
  EXPECT_EQ(Read("AU"), MIREQ_E_POWER_ON_FAILED);
  EXPECT_EQ(Text(), "A000U000");
}

}  // namespace
}  // namespace mireq::pboc
