// Caller-side limits: every over-long input the exports take is refused with its Result code
// before anything goes to the reader, on the links where the limit applies.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "pboc/application.h"
#include "platform/fake_clock.h"
#include "session/card_slot.h"
#include "session/reader_context.h"
#include "sim/ic_slots.h"
#include "sim/id_card_state.h"
#include "sim/pboc_card.h"
#include "sim/virtual_hid.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

enum Links { kSerialOnly = 1, kHidOnly = 2, kBoth = 3 };

constexpr char kTransaction[] =
    "P012000000001000Q012000000000000R0040156S006250101T00200U006103000V004CAFE";

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string Hex2(std::size_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

// An issuer response: 91 with ARPC and ARC, then a template 72 of `commands` commands.
std::string IssuerResponse(std::size_t commands, std::size_t command_bytes = 5) {
  std::string script;
  for (std::size_t i = 0; i < commands; ++i) {
    script += "86" + Hex2(command_bytes) + Repeat("84", command_bytes);
  }
  return "910A11223344556677883030" + ("72" + Hex2(script.size() / 2)) + script;
}

struct Limit {
  const char* name;
  Links links;
  std::function<int()> call;
  int result;
};

std::vector<Limit> Limits(bool hid) {
  // On HID the issuer response text starts at its fourth character.
  const std::string arpc_prefix = hid ? "XXX" : "";
  return {
      {"APDU of 250 bytes (serial carries 249)", kSerialOnly,
       [] {
         std::vector<unsigned char> apdu(250, 0x00), rpdu(512);
         int length = 0;
         return ICCardSendCommand(0, apdu.data(), 250, rpdu.data(), &length);
       },
       -11},
      {"APDU of 506 bytes (HID carries 505)", kHidOnly,
       [] {
         std::vector<unsigned char> apdu(506, 0x00), rpdu(512);
         int length = 0;
         return ICCardSendCommand(0, apdu.data(), 506, rpdu.data(), &length);
       },
       -11},
      {"tag list of 64 letters", kBoth,
       [] {
         static char info[MIREQ_CARD_INFO_SIZE];
         int length = 0;
         return ICCardReadInfo(0, 1, std::string(64, 'A').c_str(), info, &length);
       },
       -11},
      {"transaction value of 256 characters", kBoth,
       [] {
         std::array<char, MIREQ_ARQC_SIZE> arqc{};
         int length = 0;
         const std::string text = "V256" + std::string(256, 'A');
         return ICCardGenARQC(0, 1, text.c_str(), arqc.data(), &length);
       },
       -11},
      {"transaction value cut by the end of the text, too short for the card's list", kBoth,
       [] {
         std::array<char, MIREQ_ARQC_SIZE> arqc{};
         int length = 0;
         return ICCardGenARQC(0, 1, "P012000000", arqc.data(), &length);
       },
       -38},
      {"issuer response of 1025 bytes", kBoth,
       [arpc_prefix] {
         std::array<char, MIREQ_SCRIPT_RESULT_SIZE> result{};
         const std::string text = arpc_prefix + "910A11223344556677883030" + Repeat("00", 1013);
         return ICCardExecScript(0, 1, kTransaction, text.c_str(), nullptr, nullptr, result.data());
       },
       -52},
      {"issuer script of nine commands", kBoth,
       [arpc_prefix] {
         std::array<char, MIREQ_SCRIPT_RESULT_SIZE> result{};
         const std::string text = arpc_prefix + IssuerResponse(9);
         return ICCardExecScript(0, 1, kTransaction, text.c_str(), nullptr, nullptr, result.data());
       },
       -52},
      {"photo path not ended inside its field", kBoth,
       [] {
         auto record = std::make_unique<MireqIdCardRecord>();
         std::memset(record.get(), 0, sizeof(*record));
         std::memset(record->photoPath, 'p', sizeof(record->photoPath));
         return IDCardReadInfo(record.get(), 0, 1, 1);
       },
       -101},
      {"image folder not ended inside its field", kBoth,
       [] {
         auto record = std::make_unique<MireqIdCardRecord>();
         std::memset(record.get(), 0, sizeof(*record));
         std::memset(record->photoPath, 'p', sizeof(record->photoPath));
         return IDCardReadInfo_TK(record.get(), 0, 1, 1, 1, 1);
       },
       -101},
      {"track 2 of 256 characters (framed write)", kHidOnly,
       [] {
         std::string track2(256, '1'), track3;
         return MagStripeWriteInfo(23, 0, track2.data(), track3.data(), 1);
       },
       -201},
      {"tracks of 255 and 248 characters (framed write)", kHidOnly,
       [] {
         std::string track2(255, '1'), track3(248, '2');
         return MagStripeWriteInfo(23, 0, track2.data(), track3.data(), 1);
       },
       -201},
      {"tracks of 1020 characters in all (escape write)", kSerialOnly,
       [] {
         std::string track2(510, '1'), track3(510, '2');
         return MagStripeWriteInfo(23, 0, track2.data(), track3.data(), 1);
       },
       -201},
  };
}

void PowerOnPbocCard() {
  std::array<unsigned char, 128> atr{};
  int atr_length = 0;
  ASSERT_EQ(ICCardPowerOn(0, 2, atr.data(), &atr_length), 0);
}

class HidLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();
    session::ResetCardSlots();
    pboc::ProcessPbocState() = pboc::PbocState{};
    session::Hid().Attach(device, clock);
    simulator.WithReader(
        [](sim::Reader& r) { r.state().ic.contact.Insert(std::make_shared<sim::PbocCard>()); });
  }
  void TearDown() override {
    session::ResetReaderContext();
    session::ResetCardSlots();
  }

  platform::FakeClock clock;
  sim::Simulator simulator;
  sim::VirtualHid device{simulator, clock};
};

TEST_F(HidLimits, OverlongInputsAreRefusedBeforeAnythingIsSent) {
  PowerOnPbocCard();
  for (const Limit& limit : Limits(true)) {
    if ((limit.links & kHidOnly) == 0) continue;
    SCOPED_TRACE(limit.name);
    const std::size_t sent = device.output_reports().size();
    EXPECT_EQ(limit.call(), limit.result);
    EXPECT_EQ(device.output_reports().size(), sent) << "something was sent";
  }
}

class SerialLimits : public SimulatedReaderTest {
 protected:
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    session::ResetCardSlots();
    pboc::ProcessPbocState() = pboc::PbocState{};
    reader().WithReader(
        [](sim::Reader& r) { r.state().ic.contact.Insert(std::make_shared<sim::PbocCard>()); });
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  }
  void TearDown() override {
    session::ResetCardSlots();
    SimulatedReaderTest::TearDown();
  }
};

TEST_F(SerialLimits, OverlongInputsAreRefusedBeforeAnythingIsSent) {
  PowerOnPbocCard();
  for (const Limit& limit : Limits(false)) {
    if ((limit.links & kSerialOnly) == 0) continue;
    SCOPED_TRACE(limit.name);
    const std::size_t heard = Heard().size();
    EXPECT_EQ(limit.call(), limit.result);
    EXPECT_EQ(Heard().size(), heard) << "something was sent";
  }
}

}  // namespace
}  // namespace mireq::testing
