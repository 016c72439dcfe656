// The social-security and health card exports on a serial port against the simulated reader on
// a real pty, with the card models of the simulator in its contact slot.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Mireq_GetCardInfo.h"
#include "session/reader_context.h"
#include "sim/record_cards.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

std::string Str(const sim::Bytes& b) {
  return std::string(b.begin(), b.end());
}

class CardFilesSerialTest : public SimulatedReaderTest {
 protected:
  // The reads here use the port that Dev_Connect opened. The recording is cleared afterwards, so
  // Steps starts with the first command of the read itself.
  void SetUp() override {
    SimulatedReaderTest::SetUp();
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    reader().ClearRecording();
  }

  void Insert(std::shared_ptr<sim::RecordCard> card) {
    reader().WithReader([&](sim::Reader& r) { r.state().ic.contact.Insert(std::move(card)); });
  }

  // Handler names of what the reader heard, in order ("ic-contact-on", "ic-apdu", ...).
  std::vector<std::string> Steps() {
    std::vector<std::string> steps;
    for (const sim::Event& e : Heard()) {
      // Switch frames are told by their family and get one fixed name, whatever handler name the
      // event carries.
      steps.push_back(e.family == sim::Family::kExtensionSwitch ? "switch" : e.handler);
    }
    return steps;
  }

  std::string Slot(std::size_t offset) const { return std::string(data.data() + offset); }
  // The text at each offset of the caller's buffer.
  void ExpectSlots(std::initializer_list<std::pair<std::size_t, std::string>> slots) const {
    // Names the offset on a mismatch, since the loop runs every check from the same source line.
    for (const auto& [offset, text] : slots) EXPECT_EQ(Slot(offset), text) << "at " << offset;
  }

  // The last health slot starts at 950 and ends with the buffer. It starts as zeros, so unwritten
  // slots read as empty.
  std::array<char, 1000> data{};
};

TEST_F(CardFilesSerialTest, SocialSecurityEf05ReadsEveryRecordAndClosesThePort) {
  Insert(sim::MakeSocialSecurityCard());
  ASSERT_EQ(GetEF05data(data.data(), 3), 0);
  ExpectSlots({{0, "110000D15600000501000123456789AB"},
               {50, "31"},
               {100, "322E3030"},
               {150, "11000000"},
               {200, "20200315"},
               {250, "20300315"},
               {300, "A12345678"}});
  EXPECT_FALSE(session::Serial().IsOpen());
  const std::vector<std::string> steps = Steps();
  // One power-on, two selections, seven records and one power-off: eleven commands, with no switch
  // frames as no extension port is set.
  ASSERT_EQ(steps.size(), 1u + 2u + 7u + 1u);
  EXPECT_EQ(steps.front(), "ic-contact-on");
  EXPECT_EQ(steps.back(), "ic-contact-off");
}

TEST_F(CardFilesSerialTest, SocialSecurityEf06WithoutExtendedName) {
  Insert(sim::MakeSocialSecurityCard({.without_extended_name = true}));
  ASSERT_EQ(GetEF06data(data.data(), 3), 0);
  // The 30-byte name: 张三 and zero bytes, copied as they are.
  ExpectSlots({{0, "110101199001011234"},
               {50, Str(sim::kGbkZhangSan)},
               {100, ""},
               {150, "1"},
               {200, "01"},
               {250, "110101"},
               {300, "19900101"}});
}

// The same failure as over the table of answers, now through the export: -7 is returned, the
// number already read stays, and the card is still powered off before the port closes.
TEST_F(CardFilesSerialTest, FailureAtTheNameKeepsTheNumberAndPowersTheCardOff) {
  Insert(sim::MakeSocialSecurityCard({.without_name = true}));
  EXPECT_EQ(GetEF06data(data.data(), 3), -7);
  ExpectSlots({{0, "110101199001011234"}, {50, ""}});
  EXPECT_EQ(Steps().back(), "ic-contact-off");
  EXPECT_FALSE(session::Serial().IsOpen());
}

// With an extension port set, a switch frame goes out before the power-on and again before the
// first APDU. The power-off follows the last APDU directly.
TEST_F(CardFilesSerialTest, ExtensionPortPrecedesEveryCardCommandButNotThePowerOff) {
  Insert(sim::MakeSocialSecurityCard());
  session::Context().extension_port = 'B';
  ASSERT_EQ(GetEF05data(data.data(), 3), 0);
  const std::vector<std::string> steps = Steps();
  // Guards the fixed indexes below; a shorter list would be read past its end.
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(steps[0], "switch");
  EXPECT_EQ(steps[1], "ic-contact-on");
  EXPECT_EQ(steps[2], "switch");
  EXPECT_EQ(steps[3], "ic-apdu");
  EXPECT_EQ(steps[steps.size() - 2], "ic-apdu");
  EXPECT_EQ(steps.back(), "ic-contact-off");
}

// Slot 100 holds the raw GBK bytes, while slot 150 shows six record bytes as twelve hex digits.
TEST_F(CardFilesSerialTest, HealthCardFillsItsSlotsAndLeavesTheValidityDateEmpty) {
  Insert(sim::MakeHealthCard());
  ASSERT_EQ(Get_Ht_EF05data(data.data(), 3), 0);
  ExpectSlots({{0, "01"},
               {50, "0100"},
               {100, Str(sim::kGbkHealthCommission)},
               {150, "110000001234"},
               {200, "A55A0102"},
               {700, "20210630"},
               {750, ""},
               {800, "H110101199001011234"},
               {850, "00001234"},
               {900, "WS2021000000001"},
               {950, "110100"}});
}

TEST_F(CardFilesSerialTest, HealthCardFailures) {
  struct Case {
    const char* name;
    sim::HealthVariant variant;
    int result;
  };
  const Case cases[] = {
      {"no city number", {.without_city_number = true}, -7},
      {"directory refused", {.refuse_directory = true}, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Insert(sim::MakeHealthCard(c.variant));
    // A read closes the port when it ends, so each case has to connect again. Clearing the
    // recording then keeps the previous case's commands out of Steps.
    ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
    reader().ClearRecording();
    data.fill(0);
    EXPECT_EQ(Get_Ht_EF05data(data.data(), 3), c.result);
    EXPECT_EQ(Steps().back(), "ic-contact-off");
    // Only a missing city number leaves this slot filled, since that record is read last. A
    // refused directory ends the read before any record.
    if (c.result == -7) {
      EXPECT_EQ(Slot(900), "WS2021000000001");
    }
  }
}

TEST_F(CardFilesSerialTest, PortThatDoesNotOpenIsStepOne) {
  // Undoes the connection made in SetUp, so the read fails at its open step and the reader hears
  // no command.
  ASSERT_EQ(Dev_Disconnect(), 0);
  EXPECT_EQ(GetEF05data(data.data(), 3), -1);
  EXPECT_TRUE(Steps().empty());
}

}  // namespace
}  // namespace mireq::testing
