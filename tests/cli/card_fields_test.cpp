// The card texts the module writes, taken apart for people and JSON: letter fields, logs,
// field 55, card file slots, and the transaction data built from the tool's options.
#include "card_fields.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace mireq::cli {
namespace {

// Checks the pure text conversions behind the tool's output and input, with no reader or simulator
// involved. Module texts are parsed into fields or JSON, numbers and tracks are masked for
// display, and options are turned into the transaction text the module takes. The parsers return
// an empty result for malformed text, which the tests keep apart from valid text that holds no
// fields. Chinese text enters as GBK bytes in the letter fields, slots and ID record, and is
// compared as UTF-8 after conversion.
TEST(LetterFields, SplitsByCountsNotBySeparators) {
  // A value may hold letters and digits that look like the next field's head.
  const auto fields = ParseLetterFields("A0081234B001B009ZHANG\xD5\xC5  C000U0049000");
  ASSERT_TRUE(fields);
  ASSERT_EQ(fields->size(), 4u);
  EXPECT_EQ((*fields)[0].letter, 'A');
  // A008 announces eight characters, so B001 belongs to this value and the next field starts at
  // B009.
  EXPECT_EQ((*fields)[0].value, "1234B001");
  // The count is in bytes: five letters, two GBK bytes and two spaces make the nine of B009. The
  // raw value keeps its padding.
  EXPECT_EQ((*fields)[1].value, "ZHANG\xD5\xC5  ");
  EXPECT_EQ((*fields)[2].value, "");
  EXPECT_EQ((*fields)[3].value, "9000");

  const Json named = LetterFieldsJson(*fields, CardInfoLetterName);
  EXPECT_EQ(named["PAN"], "1234B001");
  EXPECT_EQ(named["cardholder name"], "ZHANG张");  // GBK to UTF-8, padding dropped
  EXPECT_EQ(named["ID type"], "");                 // the card did not give it
  EXPECT_EQ(named["SELECT status"], "9000");
  EXPECT_EQ(CardInfoLetterName('M'), "tag 9F72");
  EXPECT_EQ(CardInfoLetterName('T'), "tag 9F59");
}

TEST(LetterFields, DAndFMayShowFewerCharactersThanTheirCount) {
  struct Case {
    const char* text;
    std::vector<std::pair<char, std::string>> fields;
  };
  const Case cases[] = {
      {"D009110101A0166212345678901234", {{'D', "110101"}, {'A', "6212345678901234"}}},
      {"A0041234D009110101", {{'A', "1234"}, {'D', "110101"}}},
      {"F0050123U0049000", {{'F', "0123"}, {'U', "9000"}}},
      {"F002U0049000", {{'F', ""}, {'U', "9000"}}},
      // Whole when the count fits: a value holding a field's head stays one value.
      {"D008B001ABCDU0049000", {{'D', "B001ABCD"}, {'U', "9000"}}},
      {"D009110101F0050123J00201", {{'D', "110101"}, {'F', "0123"}, {'J', "01"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto fields = ParseLetterFields(c.text);
    ASSERT_TRUE(fields);
    ASSERT_EQ(fields->size(), c.fields.size());
    for (std::size_t i = 0; i < c.fields.size(); ++i) {
      EXPECT_EQ((*fields)[i].letter, c.fields[i].first);
      EXPECT_EQ((*fields)[i].value, c.fields[i].second);
    }
  }
  // Only D and F: another field's count must be met.
  EXPECT_FALSE(ParseLetterFields("A009110101U0049000"));
}

TEST(LetterFields, RefusesTextThatDoesNotAddUp) {
  // These cover a missing or short count, a value shorter than its count (005 with three
  // characters), a lower-case letter, a non-digit in the count, and leftovers after a complete
  // field, as in A0011X.
  for (const char* text : {"A", "A01", "A005123", "a0011", "A0x1", "A0011X", "A001 B"}) {
    EXPECT_FALSE(ParseLetterFields(text)) << text;
  }
  ASSERT_TRUE(ParseLetterFields(""));
  EXPECT_TRUE(ParseLetterFields("")->empty());
}

TEST(Masking, CardNumbersKeepTheirFirstSixAndLastFourAndTracksNothingElse) {
  struct Case {
    char letter;  // 0: a stripe track
    std::string value;
    std::string shown;
  };
  // Sixteen digits become six shown, six masked and four shown. Separators such as = and ^ stay
  // visible in a stripe track, while in field E the D separator is masked with the rest.
  const Case cases[] = {
      {'A', "6212345678901234", "621234******1234"},
      {'A', "6212345678901234567F", "621234*********4567*"},  // odd length, padded
      {'D', "110101199003070019", "110101********0019"},
      {'E', "6212345678901234D30122010000012345000F", "621234******1234**********************"},
      {'F', "000000123000", "************"},
      {'B', "ZHANG/SAN", "ZHANG/SAN"},
      {'G', "000000010000", "000000010000"},
      {0, "6222020200112233=30121010000", "622202******2233=***********"},
      {0, ";6222020200112233=30121010000?", ";622202******2233=************"},
      {0, "B6222020012345678^ZHANG/SAN^2512101", "B622202******5678^*********^*******"},
      {0, "996228480000000000001=0000", "*********************=****"},  // 21 digits: no card number
      {0, "99", "**"},
  };
  for (const Case& c : cases) {
    const std::string shown =
        c.letter == 0 ? MaskedTrack(c.value) : MaskedCardInfoValue(c.letter, c.value);
    EXPECT_EQ(shown, c.shown) << c.letter << " " << c.value;
  }
  EXPECT_EQ(MaskedNumber("440123456789ABCDEF10"), "440123**********EF10");
  // With ten digits, six leading and four trailing would reveal the whole number, so it is masked
  // completely.
  EXPECT_EQ(MaskedNumber("1234567890"), "**********");
}

TEST(LogRecords, OneObjectPerRecord) {
  const auto records =
      LogRecordsJson("P012000000001000W008CAFE    X00500015|P012000000020000X00500014");
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  // P012 takes the next twelve characters. The second record has no W field, so records need not
  // hold the same fields.
  EXPECT_EQ((*records)[0]["amount"], "000000001000");
  EXPECT_EQ((*records)[0]["merchant"], "CAFE");
  EXPECT_EQ((*records)[1]["ATC"], "00014");
  EXPECT_TRUE(LogRecordsJson("")->empty());
  // One broken record refuses the whole text, including the complete record before it.
  EXPECT_FALSE(LogRecordsJson("P012000000001000|P0"));
}

TEST(Field55, ElementsByTag) {
  const auto elements = Field55Json(
      "9F26080102030405060708"
      "9F270180"
      "950500000008009F1A020156");
  ASSERT_TRUE(elements);
  EXPECT_EQ(
      *elements,
      Json({{"9F26", "0102030405060708"}, {"9F27", "80"}, {"95", "0000000800"}, {"9F1A", "0156"}}));
  // Long-form length.
  const std::string long_value(0x90 * 2, 'A');
  // A value of 0x90 (144) bytes does not fit the short length form, which ends at 127, so the
  // length is written as 81 90 before 288 hex digits.
  EXPECT_EQ((*Field55Json("9F1081"
                          "90" +
                          long_value))["9F10"],
            long_value);
}

TEST(Field55, RefusesBrokenText) {
  // Among these, 9F2608010203 promises eight bytes but has three, and 5A84 announces four length
  // bytes that do not follow.
  for (const char* text :
       {"9F", "9F26", "9F2608010203", "9F2G0100", "9F26 0100", "9F8001", "5A84"}) {
    EXPECT_FALSE(Field55Json(text)) << text;
  }
}

TEST(Amount, YuanToTwelveDigitsOfFen) {
  struct Case {
    const char* text;
    const char* digits;  // nullptr: refused
  };
  // 12.34 yuan is 1234 fen, padded to twelve digits. Leading zeros do not count towards the limit,
  // but 10000000000 yuan would need thirteen digits of fen and is refused.
  for (const Case& c :
       {Case{"12.34", "000000001234"}, Case{"10", "000000001000"}, Case{"0.5", "000000000050"},
        Case{"0", "000000000000"}, Case{"0009999999999.99", "999999999999"},
        Case{"10000000000", nullptr}, Case{"1.234", nullptr}, Case{"1.", nullptr},
        Case{".5", nullptr}, Case{"-1", nullptr}, Case{"1e3", nullptr}, Case{"", nullptr},
        Case{"1,00", nullptr}}) {
    const auto digits = AmountDigits(c.text);
    if (c.digits == nullptr) {
      EXPECT_FALSE(digits) << c.text;
    } else {
      ASSERT_TRUE(digits) << c.text;
      EXPECT_EQ(*digits, c.digits) << c.text;
    }
  }
}

TEST(Transaction, LetterFieldsInTheModuleOrder) {
  Transaction t;
  t.amount = "000000001000";
  t.date = "250101";
  t.time = "103000";
  t.merchant = "SHOP";
  // The fields not set here still go out with defaults: Q as twelve zeros, R as 0156 and T as 00.
  EXPECT_EQ(TransactionText(t),
            "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004SHOP");
  // The merchant goes even when empty: cards whose CDOL1 asks for it get it zero-padded.
  t.merchant.clear();
  EXPECT_THAT(TransactionText(t), ::testing::EndsWith("U006103000V000"));
}

TEST(Transaction, StampIsLocalDateAndTime) {
  Transaction t;
  StampTransaction(t, std::chrono::system_clock::now());
  // The values depend on the moment and the local time zone, so the test checks their form instead
  // of exact digits.
  EXPECT_EQ(t.date.size(), 6u);
  EXPECT_EQ(t.time.size(), 6u);
  EXPECT_EQ(t.date.find_first_not_of("0123456789"), std::string::npos);
}

TEST(Slots, TextHexAndUnfilledSlots) {
  char data[350] = {};
  std::strcpy(data + 0, "110101199001011234");
  std::memcpy(data + 50, "\xD5\xC5\xC8\xFD", 4);  // 张三
  // With no zero to stop at, the reader of this slot must stop at its width of 50 bytes.
  std::memset(data + 300, '9', 50);               // a full slot with no zero in its width
  const Json slots = SlotsJson(data, kSocialSecurityEf06);
  EXPECT_EQ(slots["social-security number"], "110101199001011234");
  EXPECT_EQ(slots["name"], "张三");
  EXPECT_EQ(slots["extended name"], "");
  EXPECT_EQ(slots["birth date"], std::string(50, '9'));
  // A buffer shorter than the table: the slots past its end are left out, not read.
  const Json short_slots = SlotsJson(std::span<const char>(data, 120), kSocialSecurityEf06);
  // With slots 50 bytes apart, 120 bytes cover two full slots and the start of a third, which is
  // still listed.
  EXPECT_EQ(short_slots.size(), 3u);
  EXPECT_EQ(short_slots["extended name"], "");
}

TEST(IdRecord, ForeignCardFieldsGetTheirOwnNames) {
  // Zeroing the record makes each unset field an empty string, which is what leaves it out of the
  // JSON.
  MireqIdCardRecord record = {};
  std::strcpy(record.IDname, "\xD5\xC5\xC8\xFD");
  std::strcpy(record.cardID, "110101199001051239");
  std::strcpy(record.ID_CardTag, "N");
  Json fields = IdRecordJson(record);
  EXPECT_EQ(fields["name"], "张三");
  EXPECT_EQ(fields["ID number"], "110101199001051239");
  EXPECT_FALSE(fields.contains("English name"));  // empty fields are left out

  // The number itself is unchanged; the card tag alone moves it from the ID number to the permit
  // number.
  std::strcpy(record.ID_CardTag, "I");
  std::strcpy(record.nation, "USA");
  fields = IdRecordJson(record);
  EXPECT_EQ(fields["permit number"], "110101199001051239");
  EXPECT_EQ(fields["nationality"], "USA");
}

TEST(IdSummary, ResidentAndForeignItemsByName) {
  const std::string resident =
      "N|张三|男|汉|19900105|北京市东城区示例大街100号|110101199001051239|北京市公安局东城分局|"
      "20150301|20350301|1|01|||";
  const auto plain = IdSummaryJson(resident, false);
  ASSERT_TRUE(plain);
  EXPECT_EQ((*plain)["summary"], resident);
  EXPECT_EQ((*plain)["card type"], "N");
  EXPECT_EQ((*plain)["ID number"], "110101199001051239");
  EXPECT_EQ((*plain)["nation code"], "01");
  EXPECT_FALSE(plain->contains("appended"));  // empty items are left out
  EXPECT_FALSE(plain->contains("Base64"));

  const std::string foreign =
      "I|SMITH,JOHN|男|USA110090010101|USA|史密斯|20200101|20300101|19850102|01|1100|";
  const auto with_images = IdSummaryJson(foreign + "QUJD||REVGRw==|", true);
  ASSERT_TRUE(with_images);
  EXPECT_EQ((*with_images)["summary"], foreign);  // the pictures are not part of it
  EXPECT_EQ((*with_images)["permit number"], "USA110090010101");
  EXPECT_EQ((*with_images)["name"], "史密斯");
  // The pictures are described by their length: QUJD counts as 4 characters, the empty middle item
  // as missing, and the last item as 8.
  EXPECT_EQ((*with_images)["Base64"]["head"], "4 characters");
  EXPECT_EQ((*with_images)["Base64"]["front"], "empty (too large for its buffer)");
  EXPECT_EQ((*with_images)["Base64"]["back"], "8 characters");
}

TEST(IdSummary, RefusesOtherTexts) {
  // The last text has twelve separators where the full resident summary above has fourteen, so a
  // cut-off summary is refused even when its card type is known.
  for (const char* text :
       {"", "N", "X|a|b|c|d|e|f|g|h|i|j|k|l|", "N|a|b|", "N|a|b|c|d|e|f|g|h|i|j|k|l"}) {
    EXPECT_FALSE(IdSummaryJson(text, false)) << text;
  }
  // Images asked for but not there: too few items.
  EXPECT_FALSE(IdSummaryJson("I|a|b|c|d|e|f|g|h|i|j|", true));
}

}  // namespace
}  // namespace mireq::cli
