// The record sequences of the social-security and health card reads over a session whose card
// is a table of answers: which APDUs go out, which slot each value lands in, the step codes,
// and that the card is powered off and the link closed after every open. The reads over the
// real links against the simulated reader are in sscard_link_test.cpp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/slot_link.h"
#include "sscard/card_files.h"
#include "sscard/record_slots.h"
#include "support/bytes.h"

namespace mireq::sscard {
namespace {

using testing::ByteVec;
using ::testing::ElementsAre;

using testing::B;
using testing::Cat;

ByteVec Record(std::uint8_t tag, const ByteVec& value) {
  return Cat({{tag, static_cast<std::uint8_t>(value.size())}, value, {0x90, 0x00}});
}
ByteVec Sw(std::uint16_t sw) {
  return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
}
ByteVec Apdu(std::span<const std::uint8_t> bytes) {
  return ByteVec(bytes.begin(), bytes.end());
}
ByteVec ReadRecord(std::uint8_t n) {
  return Apdu(ReadRecordApdu(n));
}

// A card as a table from APDU to answer; an APDU it has no answer for fails the exchange.
class TableSession final : public session::CardPort {
 public:
  std::map<ByteVec, ByteVec> answers;
  Result open = MIREQ_OK;
  Result power_on = MIREQ_OK;
  std::vector<std::string> log;  // "open", "on 7", "apdu 00B2..", "off", "close"

  Route route() const override { return Route::kSerial; }
  Result Open() override {
    log.push_back("open");
    return open;
  }
  void Close() override { log.push_back("close"); }
  Result PowerOn(std::int32_t card_type, std::int32_t timeout_s, std::span<std::uint8_t>,
                 std::size_t& atr_length) override {
    log.push_back("on " + std::to_string(timeout_s));
    EXPECT_EQ(card_type, session::kCardTypeContact);
    atr_length = 0;
    return power_on;
  }
  Result PowerOff() override {
    log.push_back("off");
    return MIREQ_OK;
  }
  Result CardStatus(std::int32_t&) override { return MIREQ_E_INVALID_INPUT; }
  Result Exchange(std::int32_t, const session::Apdu&, std::span<std::uint8_t>,
                  std::size_t&) override {
    log.push_back("apdu by fields");
    return MIREQ_E_APDU_FAILED;
  }
  Result ExchangeRaw(std::int32_t, Bytes apdu, std::span<std::uint8_t> answer,
                     std::size_t& length) override {
    const ByteVec key(apdu.begin(), apdu.end());
    log.push_back("apdu " + Hex(key));
    const auto it = answers.find(key);
    if (it == answers.end()) return MIREQ_E_APDU_FAILED;
    std::copy(it->second.begin(), it->second.end(), answer.begin());
    length = it->second.size();
    return MIREQ_OK;
  }

  static std::string Hex(const ByteVec& bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (auto b : bytes) {
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
    return text;
  }
};

std::vector<std::string> LastTwo(const std::vector<std::string>& log) {
  return log.size() < 2 ? log : std::vector<std::string>(log.end() - 2, log.end());
}

// GBK bytes of 张三 and of 北京市卫生健康委员会.
const ByteVec kName = {0xD5, 0xC5, 0xC8, 0xFD};
const ByteVec kOrganisation = {0xB1, 0xB1, 0xBE, 0xA9, 0xCA, 0xD0, 0xCE, 0xC0, 0xC9, 0xFA,
                               0xBD, 0xA1, 0xBF, 0xB5, 0xCE, 0xAF, 0xD4, 0xB1, 0xBB, 0xE1};

void AddSocialSecurity(TableSession& card) {
  card.answers[Apdu(kSelectSocialSecurity)] = Sw(0x9000);
  card.answers[Apdu(kSelectEf05)] = Sw(0x9000);
  card.answers[Apdu(kSelectEf06)] = Sw(0x9000);
  card.answers[ReadRecord(0x01)] = Record(0x01, ByteVec(16, 0x11));
  card.answers[ReadRecord(0x02)] = Record(0x02, {0x31});
  card.answers[ReadRecord(0x03)] = Record(0x03, {0x30, 0x30});
  card.answers[ReadRecord(0x04)] = Record(0x04, {0x11, 0x00, 0x00});
  card.answers[ReadRecord(0x05)] = Record(0x05, {0x20, 0x20, 0x01, 0x01});
  card.answers[ReadRecord(0x06)] = Record(0x06, {0x20, 0x30, 0x01, 0x01});
  card.answers[ReadRecord(0x07)] = Record(0x07, B("A12345678"));
}

struct Buffer {
  std::array<char, kHealthBufferSize> bytes{};
  std::string Slot(std::size_t offset) const { return std::string(bytes.data() + offset); }
  std::string SlotBytes(std::size_t offset, std::size_t n) const {
    return std::string(bytes.data() + offset, n);
  }
};

TEST(SocialSecurityEf05, FillsEverySlotInTableOrderAndPowersOff) {
  TableSession card;
  AddSocialSecurity(card);
  Buffer out;
  ASSERT_EQ(ReadSocialSecurityEf05(card, out.bytes.data(), 7), MIREQ_OK);
  // A 16-byte record 01 fills 32 Hex characters.
  EXPECT_EQ(out.Slot(0), std::string(32, '1'));
  EXPECT_EQ(out.Slot(50), "31");
  EXPECT_EQ(out.Slot(100), "3030");
  EXPECT_EQ(out.Slot(150), "110000");
  EXPECT_EQ(out.Slot(200), "20200101");
  EXPECT_EQ(out.Slot(250), "20300101");
  EXPECT_EQ(out.Slot(300), "A12345678");
  EXPECT_THAT(card.log, ElementsAre("open", "on 7", "apdu 00A404000F7378312E73682EC9E7BBE1B1A3D5CF",
                                    "apdu 00A4020002EF05", "apdu 00B2010000", "apdu 00B2020000",
                                    "apdu 00B2030000", "apdu 00B2040000", "apdu 00B2050000",
                                    "apdu 00B2060000", "apdu 00B2070000", "off", "close"));
}

TEST(SocialSecurityEf06, MissingExtendedNameIsNoFailure) {
  TableSession card;
  AddSocialSecurity(card);
  card.answers[ReadRecord(0x08)] = Record(0x08, B("110101199001011234"));
  card.answers[ReadRecord(0x09)] = Record(0x09, kName);
  card.answers[ReadRecord(0x4E)] = Sw(0x6A83);
  card.answers[ReadRecord(0x0A)] = Record(0x0A, B("1"));
  card.answers[ReadRecord(0x0B)] = Record(0x0B, {0x01});
  card.answers[ReadRecord(0x0C)] = Record(0x0C, {0x11, 0x01, 0x01});
  card.answers[ReadRecord(0x0D)] = Record(0x0D, {0x19, 0x90, 0x01, 0x01});
  Buffer out;
  ASSERT_EQ(ReadSocialSecurityEf06(card, out.bytes.data(), 3), MIREQ_OK);
  EXPECT_EQ(out.Slot(0), "110101199001011234");
  EXPECT_EQ(out.Slot(50), std::string(kName.begin(), kName.end()));
  EXPECT_EQ(out.Slot(100), "");
  EXPECT_EQ(out.Slot(150), "1");
  EXPECT_EQ(out.Slot(200), "01");
  EXPECT_EQ(out.Slot(250), "110101");
  EXPECT_EQ(out.Slot(300), "19900101");
  EXPECT_THAT(LastTwo(card.log), ElementsAre("off", "close"));
}

TEST(SocialSecurityEf06, NameWithTrailingZerosIsCopiedAsItsThirtyBytes) {
  TableSession card;
  AddSocialSecurity(card);
  ByteVec name30 = kName;
  name30.resize(30, 0x00);
  card.answers[ReadRecord(0x08)] = Record(0x08, B("1"));
  card.answers[ReadRecord(0x09)] = Record(0x09, name30);
  card.answers[ReadRecord(0x4E)] = Record(0x4E, B("X"));
  for (std::uint8_t r : {0x0A, 0x0B, 0x0C, 0x0D}) card.answers[ReadRecord(r)] = Record(r, {});
  Buffer out;
  out.bytes.fill('#');
  ASSERT_EQ(ReadSocialSecurityEf06(card, out.bytes.data(), 3), MIREQ_OK);
  EXPECT_EQ(out.SlotBytes(50, 31), std::string(name30.begin(), name30.end()) + '\0');
  EXPECT_EQ(out.Slot(50), std::string(kName.begin(), kName.end()));
  EXPECT_EQ(out.Slot(100), "X");
  EXPECT_EQ(out.bytes[100 + 2], '#');  // nothing beyond the value and its zero
}

TEST(SocialSecurityEf06, FailureAtTheNameKeepsTheFirstSlotAndPowersOff) {
  TableSession card;
  AddSocialSecurity(card);
  card.answers[ReadRecord(0x08)] = Record(0x08, B("110101199001011234"));
  card.answers[ReadRecord(0x09)] = Sw(0x6A82);
  Buffer out;
  EXPECT_EQ(ReadSocialSecurityEf06(card, out.bytes.data(), 3), kStepRecord);
  EXPECT_EQ(out.Slot(0), "110101199001011234");
  EXPECT_EQ(out.Slot(50), "");
  EXPECT_THAT(LastTwo(card.log), ElementsAre("off", "close"));
  EXPECT_EQ(card.log[card.log.size() - 3], "apdu 00B2090000");
}

TEST(CardFiles, EachFailingStepHasItsCodeAndAlwaysEndsPoweredOff) {
  struct Case {
    const char* name;
    void (*spoil)(TableSession&);
    Result (*read)(session::CardPort&, char*, std::int32_t);
    Result result;
  };
  const Case cases[] = {
      {"power-on", [](TableSession& c) { c.power_on = MIREQ_E_POWER_ON_FAILED; },
       ReadSocialSecurityEf05, kStepPowerOn},
      {"application not found",
       [](TableSession& c) { c.answers[Apdu(kSelectSocialSecurity)] = Sw(0x6A82); },
       ReadSocialSecurityEf05, kStepApplication},
      {"application exchange fails",
       [](TableSession& c) { c.answers.erase(Apdu(kSelectSocialSecurity)); },
       ReadSocialSecurityEf06, kStepApplication},
      {"EF05 missing", [](TableSession& c) { c.answers[Apdu(kSelectEf05)] = Sw(0x6A82); },
       ReadSocialSecurityEf05, kStepEf05},
      {"EF06 missing", [](TableSession& c) { c.answers.erase(Apdu(kSelectEf06)); },
       ReadSocialSecurityEf06, kStepEf06},
      {"record refused", [](TableSession& c) { c.answers[ReadRecord(0x03)] = Sw(0x6982); },
       ReadSocialSecurityEf05, kStepRecord},
      {"record 4E refused otherwise than not found",
       [](TableSession& c) { c.answers[ReadRecord(0x4E)] = Sw(0x6982); }, ReadSocialSecurityEf06,
       kStepRecord},
      {"record 4E exchange fails", [](TableSession& c) { c.answers.erase(ReadRecord(0x4E)); },
       ReadSocialSecurityEf06, kStepRecord},
      {"record longer than its answer",
       [](TableSession& c) {
         c.answers[ReadRecord(0x02)] = {0x02, 0x09, 0x31, 0x90, 0x00};
       },
       ReadSocialSecurityEf05, kStepRecord},
      {"record answer of only a status word",
       [](TableSession& c) { c.answers[ReadRecord(0x02)] = Sw(0x9000); }, ReadSocialSecurityEf05,
       kStepRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TableSession card;
    AddSocialSecurity(card);
    for (std::uint8_t r : {0x08, 0x09, 0x4E, 0x0A, 0x0B, 0x0C, 0x0D}) {
      card.answers[ReadRecord(r)] = Record(r, {0x01});
    }
    c.spoil(card);
    Buffer out;
    EXPECT_EQ(c.read(card, out.bytes.data(), 3), c.result);
    EXPECT_EQ(card.log.front(), "open");
    EXPECT_THAT(LastTwo(card.log), ElementsAre("off", "close"));
  }
}

TEST(CardFiles, LinkThatDoesNotOpenIsNotClosedAgain) {
  TableSession card;
  card.open = MIREQ_E_BAD_PORT_NUMBER;
  Buffer out;
  EXPECT_EQ(ReadHealthEf05(card, out.bytes.data(), 3), kStepOpen);
  EXPECT_THAT(card.log, ElementsAre("open"));
  EXPECT_EQ(ReadSocialSecurityEf05(card, nullptr, 3), MIREQ_E_NULL_POINTER);
  EXPECT_THAT(card.log, ElementsAre("open"));
}

TEST(CardFiles, LongValuesAreCutToTheirSlot) {
  TableSession card;
  AddSocialSecurity(card);
  card.answers[ReadRecord(0x01)] = Record(0x01, ByteVec(40, 0xAB));  // 80 characters
  card.answers[ReadRecord(0x07)] = Record(0x07, B(std::string(70, 'N')));
  Buffer out;
  out.bytes.fill('#');
  ASSERT_EQ(ReadSocialSecurityEf05(card, out.bytes.data(), 3), MIREQ_OK);
  std::string hex24;
  for (int i = 0; i < 24; ++i) hex24 += "AB";
  EXPECT_EQ(out.Slot(0), hex24);
  EXPECT_EQ(out.Slot(50), "31");  // the next slot is its own
  EXPECT_EQ(out.Slot(300), std::string(49, 'N'));
  EXPECT_EQ(out.bytes[350], '#');  // nothing past the buffer's seven slots
}

// ---------------------------------------------------------------------------------------------
// Health card

void AddHealthCard(TableSession& card) {
  card.answers[Apdu(kSelectMasterFile)] = Sw(0x9000);
  card.answers[Apdu(kSelectHealthDirectory)] = Sw(0x9000);
  card.answers[Apdu(kSelectEf05)] = Sw(0x9000);
  card.answers[ReadRecord(0x01)] = Record(0x01, {0x01});
  card.answers[ReadRecord(0x02)] = Record(0x02, {0x01, 0x00});
  card.answers[ReadRecord(0x03)] = Record(0x03, kOrganisation);
  card.answers[ReadRecord(0x04)] = Record(0x04, {0x12, 0x34});
  card.answers[ReadRecord(0x05)] = Record(0x05, {0xAA});
  card.answers[ReadRecord(0x08)] = Record(0x08, B("H110101199001011234"));
  card.answers[ReadRecord(0x06)] = Record(0x06, {0x20, 0x21, 0x06, 0x30});
  card.answers[ReadRecord(0x09)] = Record(0x09, {0x00, 0x01});
  card.answers[ReadRecord(0x0A)] = Record(0x0A, B("CHIP0001"));
  card.answers[ReadRecord(0x39)] = Record(0x39, {0x11, 0x00});
}

TEST(HealthEf05, FillsTheTenSlotsAndLeavesTheValidityDateEmpty) {
  TableSession card;
  AddHealthCard(card);
  Buffer out;
  ASSERT_EQ(ReadHealthEf05(card, out.bytes.data(), 4), MIREQ_OK);
  EXPECT_EQ(out.Slot(0), "01");
  EXPECT_EQ(out.Slot(50), "0100");
  EXPECT_EQ(out.Slot(100), std::string(kOrganisation.begin(), kOrganisation.end()));
  EXPECT_EQ(out.Slot(150), "1234");
  EXPECT_EQ(out.Slot(200), "AA");
  EXPECT_EQ(out.Slot(700), "20210630");
  EXPECT_EQ(out.Slot(750), "");
  EXPECT_EQ(out.Slot(800), "H110101199001011234");
  EXPECT_EQ(out.Slot(850), "0001");
  EXPECT_EQ(out.Slot(900), "CHIP0001");
  EXPECT_EQ(out.Slot(950), "1100");
  for (std::size_t offset = 250; offset < 700; ++offset) ASSERT_EQ(out.bytes[offset], 0);
  const std::vector<std::string> apdus(card.log.begin() + 2, card.log.end() - 2);
  EXPECT_THAT(apdus, ElementsAre("apdu 00A40000023F00", "apdu 00A404000C57532E5359532E4444463031",
                                 "apdu 00A4020002EF05", "apdu 00B2010000", "apdu 00B2020000",
                                 "apdu 00B2030000", "apdu 00B2040000", "apdu 00B2050000",
                                 "apdu 00B2080000", "apdu 00B2060000", "apdu 00B2090000",
                                 "apdu 00B20A0000", "apdu 00B2390000"));
}

TEST(HealthEf05, CardWithoutCityNumberFailsAfterEveryOtherSlot) {
  TableSession card;
  AddHealthCard(card);
  card.answers[ReadRecord(0x39)] = Sw(0x6A83);
  Buffer out;
  EXPECT_EQ(ReadHealthEf05(card, out.bytes.data(), 4), kStepRecord);
  EXPECT_EQ(out.Slot(900), "CHIP0001");
  EXPECT_EQ(out.Slot(950), "");
  EXPECT_THAT(LastTwo(card.log), ElementsAre("off", "close"));
}

TEST(HealthEf05, SelectionFailuresHaveTheirCodes) {
  struct Case {
    std::span<const std::uint8_t> apdu;
    Result result;
  };
  const Case cases[] = {{kSelectMasterFile, kStepApplication},
                        {kSelectHealthDirectory, kStepApplication},
                        {kSelectEf05, kStepEf05}};
  for (const auto& c : cases) {
    TableSession card;
    AddHealthCard(card);
    card.answers[Apdu(c.apdu)] = Sw(0x6A82);
    Buffer out;
    EXPECT_EQ(ReadHealthEf05(card, out.bytes.data(), 4), c.result);
    EXPECT_THAT(LastTwo(card.log), ElementsAre("off", "close"));
  }
}

}  // namespace
}  // namespace mireq::sscard
