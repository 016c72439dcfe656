// The frame trace against the simulated reader: every card kind on both links. At the default
// level none of the card's personal values may appear in the trace in any form the wire or the
// trace could give it (bytes, hex, nibble text, GBK), and a card number appears masked; at the
// full level the values are there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "link/trace.h"
#include "sim/ic_slots.h"
#include "sim/id_card_state.h"
#include "sim/m1_card_model.h"
#include "sim/pboc_card.h"
#include "sim/record_cards.h"
#include "sim/stripe_head.h"
#include "support/simulated_hid_reader.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

namespace fs = std::filesystem;
using ByteVec = std::vector<std::uint8_t>;

ByteVec Ascii(std::string_view text) {
  return ByteVec(text.begin(), text.end());
}

// UCS-2 little-endian, as ID cards hold their text.
ByteVec Ucs2(std::u16string_view text) {
  ByteVec bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return bytes;
}

std::string Spaced(const ByteVec& bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t b : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

// Every form a value may take in a trace: its bytes, the trace's hex of them, and the hex of
// the nibble and Hex text the serial frames carry them in.
std::vector<std::string> Forms(const ByteVec& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  ByteVec nibble;
  ByteVec hex;
  for (std::uint8_t b : value) {
    nibble.push_back(static_cast<std::uint8_t>(0x30 + (b >> 4)));
    nibble.push_back(static_cast<std::uint8_t>(0x30 + (b & 0x0F)));
    hex.push_back(static_cast<std::uint8_t>(kHex[b >> 4]));
    hex.push_back(static_cast<std::uint8_t>(kHex[b & 0x0F]));
  }
  return {std::string(value.begin(), value.end()), Spaced(value), Spaced(nibble), Spaced(hex),
          std::string(hex.begin(), hex.end())};
}

// A value and every encoding it may be stored in (ID card text in UCS-2, the same text in GBK
// as the module hands it out): none may show at the default level, one at least at full.
struct Secret {
  const char* what;
  std::vector<ByteVec> encodings;
};

struct CardKind {
  const char* name;
  std::function<void(sim::ReaderState&)> insert;
  std::function<void()> run;  // the operations; each must succeed
  std::vector<Secret> secrets;
  std::string masked_number;  // empty: the kind carries no card number
  int serial_baud = 9600;
};

void Ok(int result, const char* what) {
  EXPECT_EQ(result, 0) << what;
}

ByteVec PhotoSlice() {
  std::ifstream in(sim::IdCardFixtureDir() + "/resident_id.wlt", std::ios::binary);
  ByteVec photo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(photo.size(), 600u);
  return ByteVec(photo.begin() + 500, photo.begin() + 516);
}

const ByteVec kM1Secret = Ascii("HOLDER 0042 DATA");
const std::array<unsigned char, 6> kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::vector<CardKind> Kinds() {
  return {
      {"resident ID card",
       [](sim::ReaderState& s) {
         sim::VirtualIdCard card;
         std::string error;
         ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/resident_id.card", card, error))
             << error;
         s.id.card = card;
       },
       [] {
         auto record = std::make_unique<MireqIdCardRecord>();
         Ok(IDCardReadInfo_TK(record.get(), 0, 0, 0, 2, 1), "IDCardReadInfo_TK");
       },
       {{"name", {Ucs2(u"张三"), {0xD5, 0xC5, 0xC8, 0xFD}}},
        {"ID number", {Ucs2(u"110101199001051239"), Ascii("110101199001051239")}},
        {"address", {Ucs2(u"东城区示例大街")}},
        {"photo", {PhotoSlice()}}},
       ""},
      {"PBOC card",
       [](sim::ReaderState& s) { s.ic.contact.Insert(std::make_shared<sim::PbocCard>()); },
       [] {
         std::array<unsigned char, 128> atr{};
         int atr_length = 0;
         Ok(ICCardPowerOn(0, 5, atr.data(), &atr_length), "ICCardPowerOn");
         std::array<char, MIREQ_CARD_INFO_SIZE> info{};
         int length = 0;
         Ok(ICCardReadInfo(0, 5, "ABCDEFIJ", info.data(), &length), "ICCardReadInfo");
       },
       {{"card number",
         {{0x62, 0x12, 0x34, 0x56, 0x78, 0x90, 0x12, 0x34}, Ascii("6212345678901234")}},
        {"track 2 equivalent", {{0x12, 0x34, 0xD3, 0x01, 0x22, 0x01, 0x00, 0x00, 0x01, 0x23}}},
        {"cardholder name", {Ascii("ZHANG/SAN")}},
        {"discretionary data", {Ascii("000000123000")}},
        {"cardholder ID", {Ascii("110101199003070019")}}},
       "621234******1234",
       115200},
      {"social-security and health card",
       [](sim::ReaderState& s) { s.ic.contact.Insert(sim::MakeSocialSecurityAndHealthCard()); },
       [] {
         std::array<char, 1024> data{};
         Ok(GetEF05data(data.data(), 2), "GetEF05data");
         Ok(GetEF06data(data.data(), 2), "GetEF06data");
         Ok(Get_Ht_EF05data(data.data(), 2), "Get_Ht_EF05data");
       },
       {{"social-security number", {Ascii("A12345678")}},
        {"ID number", {Ascii("110101199001011234")}},
        {"name", {{0xD5, 0xC5, 0xC8, 0xFD}}},
        {"name in letters", {Ascii("ZHANG SAN")}},
        {"health card ID", {Ascii("H110101199001011234")}},
        {"health card number", {Ascii("WS2021000000001")}}},
       ""},
      {"magnetic stripe",
       [](sim::ReaderState& s) {
         s.stripe = {};
         s.stripe.standing = sim::StripeCard{"", "6222020200112233=30121010000", ""};
       },
       [] {
         std::array<char, 1024> t2{};
         std::array<char, 1024> t3{};
         Ok(MagStripeReadInfo(2, 0, t2.data(), t3.data(), 1), "MagStripeReadInfo");
         char written[] = "6222029900445566=29121010000";
         Ok(MagStripeWriteInfo(2, 0, written, nullptr, 1), "MagStripeWriteInfo");
       },
       {{"track 2 read", {Ascii("6222020200112233=30121010000")}},
        {"card number read", {Ascii("6222020200112233")}},
        {"track 2 written", {Ascii("6222029900445566=29121010000")}},
        {"card number written", {Ascii("6222029900445566")}}},
       "622202******2233"},
      {"M1 card",
       [](sim::ReaderState& s) { s.ic.m1 = std::make_shared<sim::M1Card>(); },
       [] {
         unsigned char type = 0;
         unsigned char uid_length = 0;
         std::array<char, 32> uid{};
         Ok(M1Card_Request(300, &type, uid.data(), &uid_length), "M1Card_Request");
         Ok(M1Card_Authentication(0x60, 2, kTransportKey.data()), "M1Card_Authentication");
         Ok(M1Card_WriteBlock(8, kM1Secret.data()), "M1Card_WriteBlock");
         std::array<unsigned char, 16> block{};
         unsigned char length = 0;
         Ok(M1Card_ReadBlock(8, block.data(), &length), "M1Card_ReadBlock");
         EXPECT_EQ(ByteVec(block.begin(), block.end()), kM1Secret);
       },
       {{"block data", {kM1Secret}}},
       ""},
      {"ETC card",
       [](sim::ReaderState& s) {
         s.ic.field.Insert(
             sim::MakeEtcCard({0x44, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}));
       },
       [] {
         std::array<unsigned char, 128> atr{};
         int atr_length = 0;
         Ok(ICCardPowerOn(1, 2, atr.data(), &atr_length), "ICCardPowerOn");
         std::array<char, 32> number{};
         Ok(ETC_ReadCardNum(number.data(), 1), "ETC_ReadCardNum");
       },
       {{"card number", {{0x44, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}}}},
       "440102**********0809"},
  };
}

class TraceFile {
 public:
  // One file per process: the serial and the HID case run at once under ctest.
  TraceFile()
      : path_(fs::path(::testing::TempDir()) /
              ("mireq_privacy_trace_" + std::to_string(::getpid()) + ".log")) {}
  ~TraceFile() {
    trace::Configure("");
    fs::remove(path_);
  }
  void Start(bool full) {
    fs::remove(path_);
    trace::Configure((full ? "full:" : "") + path_.string());
  }
  std::string Text() const {
    trace::Configure("");
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path path_;
};

// Runs every kind at both levels; fresh() puts the link and the reader in their first state.
void CheckEveryKind(
    const std::function<void(const CardKind&)>& fresh,
    const std::function<void(const std::function<void(sim::ReaderState&)>&)>& state) {
  TraceFile trace;
  for (const CardKind& kind : Kinds()) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::string(kind.name) +
                   (full ? " at the full level" : " at the default level"));
      fresh(kind);
      state(kind.insert);
      trace.Start(full);
      kind.run();
      const std::string log = trace.Text();
      ASSERT_FALSE(log.empty());
      for (const Secret& secret : kind.secrets) {
        bool seen = false;
        for (const ByteVec& encoding : secret.encodings) {
          for (const std::string& form : Forms(encoding)) {
            const bool found = log.find(form) != std::string::npos;
            seen = seen || found;
            if (!full) {
              EXPECT_FALSE(found) << secret.what << " as \"" << form << "\" in\n" << log;
            }
          }
        }
        if (full) {
          EXPECT_TRUE(seen) << secret.what << " missing from\n" << log;
        }
      }
      if (!kind.masked_number.empty() && !full) {
        EXPECT_NE(log.find("card number " + kind.masked_number), std::string::npos) << log;
      }
      EXPECT_EQ(log.find(trace::kFullWarning) != std::string::npos, full) << log;
    }
  }
}

class HidTracePrivacy : public SimulatedHidReaderTest {};

TEST_F(HidTracePrivacy, NoPersonalValueOfAnyCardKindBelowTheFullLevel) {
  CheckEveryKind(
      [this](const CardKind&) { Fresh(); },
      [this](const auto& fn) { simulator->WithReader([&](sim::Reader& r) { fn(r.state()); }); });
}

class SerialTracePrivacy : public SimulatedReaderTest {};

TEST_F(SerialTracePrivacy, NoPersonalValueOfAnyCardKindBelowTheFullLevel) {
  CheckEveryKind(
      [this](const CardKind& kind) { ConnectFresh(kind.serial_baud); },
      [this](const auto& fn) { reader().WithReader([&](sim::Reader& r) { fn(r.state()); }); });
}

}  // namespace
}  // namespace mireq::testing
