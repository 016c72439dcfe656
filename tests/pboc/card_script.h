// The answers of one financial card, written out for a ScriptedCardPort: the FCI, GPO, records,
// GET DATA objects, GENERATE AC and the logs. Tests change single answers to reach their case.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "pboc/hex.h"
#include "pboc/operations.h"
#include "pboc/scripted_card_port.h"
#include "platform/local_date.h"

namespace mireq::pboc::testing {

// A TLV: tag (hex), then the length (one byte, or 81 and one byte), then the value.
inline ByteVec Tlv(const std::string& tag, const ByteVec& value) {
  ByteVec out = Hex(tag);
  if (value.size() > 127) out.push_back(0x81);
  out.push_back(static_cast<std::uint8_t>(value.size()));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}
inline ByteVec Text(const std::string& text) {
  return ByteVec(text.begin(), text.end());
}
inline std::string HexOf(const ByteVec& bytes) {
  return ToHex(bytes);
}

inline const ByteVec kSw9000 = Hex("9000");

inline ByteVec Fci(const ByteVec& proprietary) {
  return Tlv("6F", Cat({Tlv("84", Hex("A000000333010101")), Tlv("A5", proprietary)}));
}

inline ByteVec StandardProprietary() {
  return Cat({Tlv("50", Text("PBOC DEBIT")), Tlv("87", Hex("01")),
              Tlv("9F38", Hex("9F7A01 9F0206 5F2A02")), Tlv("5F2D", Text("zh")),
              Tlv("BF0C", Tlv("9F4D", Hex("0B0A")))});
}

// The values the example transaction (10.00 in currency 0156 on 1 January 2025) gives
// 9F02 9F03 9F1A 95 5F2A 9A 9C 9F37, in that order: the head of every CDOL below.
inline const std::string kTransactionCdolValues =
    "000000001000"
    "000000000000"
    "0156"
    "0000000800"
    "0156"
    "250101"
    "00"
    "12345678";

inline const char kCdol1[] = "9F0206 9F0306 9F1A02 9505 5F2A02 9A03 9C01 9F3704 9F2103 9F4E14";
inline const char kCdol2[] = "8A02 9505 9F3704";

inline ByteVec NameValue() {
  ByteVec name = Text("ZHANG/SAN");
  name.resize(26, 0x00);
  return name;
}

inline ByteVec Record(std::initializer_list<ByteVec> objects) {
  return Tlv("70", Cat(objects));
}

inline ByteVec Sfi1Record1() {
  return Record({Tlv("57", Hex("6212345678901234D3012101")), Tlv("5F20", NameValue()),
                 Tlv("9F1F", Text("0123"))});
}
inline ByteVec Sfi1Record2() {
  return Record(
      {Tlv("5A", Hex("6212345678901234")), Tlv("5F24", Hex("301231")), Tlv("5F34", Hex("01"))});
}
inline ByteVec Sfi2Record1() {
  ByteVec id = Text("110101199003070019");
  return Record(
      {Tlv("8C", Hex(kCdol1)), Tlv("8D", Hex(kCdol2)), Tlv("9F61", id), Tlv("9F62", Hex("00"))});
}

inline const char kGpoAnswer[] = "800A 7C00 08010200 10010100 9000";
inline const char kGenerateAcAnswer[] = "8012 80 0001 1122334455667788 07010103A00000 9000";

// A transaction log record of the 45-byte format and a load log record of the 32-byte one.
inline const char kLogFormat[] =
    "9F4F 19 9A03 9F2103 9F0206 9F0306 9F1A02 5F2A02 9F4E14 9C01 9F3602";
inline const char kLoadLogFormat[] = "DF4F 11 9A03 9F2103 9F1A02 5F2A02 9F4E14 9F3602";

inline ByteVec Merchant(const std::string& name) {
  ByteVec bytes = Text(name);
  bytes.resize(20, 0x00);
  return bytes;
}
inline ByteVec LogRecord(const std::string& date, const std::string& amount,
                         const std::string& merchant, const std::string& atc) {
  return Cat({Hex(date), Hex("103000"), Hex(amount), Hex("000000000000"), Hex("0156"), Hex("0156"),
              Merchant(merchant), Hex("01"), Hex(atc)});
}
inline ByteVec LoadLogRecord(const std::string& date, const std::string& atc) {
  return Cat({Hex("9F79 000000005000 000000010000"), Hex(date), Hex("120000"), Hex("0156"),
              Hex("0156"), Merchant("BANK BRANCH"), Hex(atc)});
}

// The whole card, answers in the port.
inline void LoadCard(ScriptedCardPort& port) {
  port.On("84", "9000");  // issuer script commands
  port.On("00A4040005A000000333", HexOf(Cat({Fci(StandardProprietary()), kSw9000})));
  port.On("80A80000", kGpoAnswer);
  port.On("00B2010C", HexOf(Cat({Sfi1Record1(), kSw9000})));
  port.On("00B2020C", HexOf(Cat({Sfi1Record2(), kSw9000})));
  port.On("00B20114", HexOf(Cat({Sfi2Record1(), kSw9000})));
  port.On("80CA9F79", "9F7906000000010000 9000");
  port.On("80CA9F77", "9F7706000000100000 9000");
  port.On("80CA9F4F", std::string(kLogFormat) + "9000");
  port.On("80CADF4F", std::string(kLoadLogFormat) + "9000");
  port.On("80AE80", kGenerateAcAnswer);
  port.On("80AE40", "8012 40 0001 8877665544332211 07010103600000 9000");
  port.On("0082", "9000");
  port.On("00B2015C", HexOf(Cat({LogRecord("250101", "000000001000", "CAFE", "0007"), kSw9000})));
  port.On("00B2025C",
          HexOf(Cat({LogRecord("241231", "000000020000", "BOOK SHOP", "0006"), kSw9000})));
  port.On("00B2035C", "6A83");
  port.On("00B20164", HexOf(Cat({LoadLogRecord("250102", "0008"), kSw9000})));
  port.On("00B20264", "6A83");
}

// The whole card behind a scripted port, fresh transaction state and a calendar that stands on
// 1 January 2025: where every operation test starts.
class CardTest : public ::testing::Test {
 protected:
  explicit CardTest(Route route = Route::kSerial) : port(route) {
    LoadCard(port);
    state.calendar = &calendar;
  }
  // The card read the later steps need, then a clean record of what is sent.
  void ReadCard() {
    std::array<char, kCardInfoSize> info;
    std::int32_t length = 0;
    ASSERT_EQ(ReadCardInfo(port, state, 5, "A", info, length), MIREQ_OK);
    port.sent.clear();
    port.timeouts.clear();
  }

  ScriptedCardPort port;
  PbocState state;
  platform::FixedCalendar calendar{{2025, 1, 1}};
};

}  // namespace mireq::pboc::testing
