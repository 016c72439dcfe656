// The ID card exports on the HID route against the simulator's virtual HID device (time on a
// fake clock): the record, the fingerprint variant, the SAM identity and the serial number.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Mireq_GetCardInfo.h"
#include "platform/fake_clock.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace mireq {
namespace {

// Drives the exported ID card calls end to end against a simulated reader and checks what reaches
// the caller's record or text buffers. Each test starts from a reset reader context with the
// virtual HID device attached. Where a card is needed, PutCard loads a fixture into the simulator,
// and a test may then alter that card through WithReader before it calls an export. The device is
// built from the simulator and the clock, so both are declared before it.
class IdCardHidSim : public ::testing::Test {
 protected:
  void SetUp() override {
    session::ResetReaderContext();
    session::Hid().Attach(device, clock);
    record = std::make_unique<MireqIdCardRecord>();
    std::memset(record.get(), 0, sizeof *record);
  }
  // Runs before the fixture's members are destroyed, so the context is reset while the device and
  // clock still exist.
  void TearDown() override { session::ResetReaderContext(); }

  void PutCard(const std::string& fixture) {
    sim::VirtualIdCard card;
    std::string error;
    // A failed load returns from this helper only: the card in the simulator stays as it was and
    // the calling test runs on.
    ASSERT_TRUE(sim::LoadIdCard(sim::IdCardFixtureDir() + "/" + fixture, card, error)) << error;
    simulator.WithReader([&](sim::Reader& r) { r.state().id.card = card; });
  }

  platform::FakeClock clock;
  sim::Simulator simulator;
  sim::VirtualHid device{simulator, clock};
  std::unique_ptr<MireqIdCardRecord> record;
};

TEST_F(IdCardHidSim, CardsOfBothKindsFillTheRecord) {
  struct Case {
    const char* fixture;
    const char* id_number;
    const char* tag;
    const char* english_name;
  } cases[] = {
      {"resident_id.card", "110101199001051239", "N", ""},
      {"foreign_id.card", "USA110090010101", "I", "SMITH,JOHN"},
  };
  for (const Case& c : cases) {
    PutCard(c.fixture);
    // Wiped for each card, so a value left by the previous one cannot satisfy the checks.
    std::memset(record.get(), 0, sizeof *record);
    ASSERT_EQ(IDCardReadInfo_TK(record.get(), 0, 0, 0, 2, 1), 0) << c.fixture;
    EXPECT_STREQ(record->cardID, c.id_number);
    EXPECT_STREQ(record->ID_CardTag, c.tag);
    EXPECT_STREQ(record->En_name, c.english_name);
  }
  // Shows that the reads really went out through the virtual HID device.
  EXPECT_FALSE(device.output_reports().empty());
}

TEST_F(IdCardHidSim, FingerprintVariantCopiesTheFingerprintData) {
  PutCard("resident_id.card");
  std::array<std::uint8_t, 1024> fingerprint{};
  simulator.WithReader([&](sim::Reader& r) {
    for (std::size_t i = 0; i < fingerprint.size(); ++i) {
      fingerprint[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    // Must follow PutCard, which replaces the whole card and with it this data.
    r.state().id.card->fingerprint = fingerprint;
  });
  ASSERT_EQ(IDCardReadInfo_TK(record.get(), 1, 0, 0, 2, 1), 0);
  EXPECT_EQ(std::memcmp(record->fingerprint, fingerprint.data(), fingerprint.size()), 0);
}

TEST_F(IdCardHidSim, NoCardFailsAndLeavesTheRecord) {
  std::memset(record.get(), 0x5A, sizeof *record);
  record->photoPath[0] = '\0';
  const auto before = std::make_unique<MireqIdCardRecord>(*record);
  EXPECT_NE(IDCardReadInfo_TK(record.get(), 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(std::memcmp(record.get(), before.get(), sizeof *record), 0);
}

TEST_F(IdCardHidSim, SamIdentityAndSerialNumber) {
  PutCard("resident_id.card");
  simulator.WithReader([](sim::Reader& r) {
    r.state().id.card->serial_number = {0x12, 0x34, 0x56, 0x78};
  });
  unsigned char length = 0;
  char sam[37] = {};
  ASSERT_EQ(IDCardReadSam(&length, sam), 0);
  // Lengths count characters without the terminator: 36 in a 37-byte buffer here, and 8 below for
  // four serial bytes.
  EXPECT_EQ(length, 36);
  EXPECT_STREQ(sam, "05.01-20110516-0003061574-2132802125");
  char serial[65] = {};
  ASSERT_EQ(IDCardReadSerialNum(&length, serial), 0);
  EXPECT_EQ(length, 8);
  EXPECT_STREQ(serial, "12345678");
}

}  // namespace
}  // namespace mireq
