// The MIREQ_PCSC setting: its forms, the mistakes it refuses, and where the process finds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "session/pcsc_setting.h"

namespace mireq::session {
namespace {

struct SettingCase {
  const char* text;
  bool enabled;
  const char* contact;
  const char* contactless;
  const char* second_contact;
  bool refused;
};

TEST(PcscSetting, ParsesEachForm) {
  const SettingCase cases[] = {
      {"", false, "", "", "", false},
      {"   ", false, "", "", "", false},
      {"Counter Reader 00 00", true, "Counter Reader 00 00", "Counter Reader 00 00",
       "Counter Reader 00 00", false},
      {" * ", true, "*", "*", "*", false},
      {"contact=A 00 00;contactless=B 01 00", true, "A 00 00", "B 01 00", "", false},
      {" contactless = B ; ", true, "", "B", "", false},
      {"contact=A;second-contact=*", true, "A", "", "*", false},
      {"contcat=A", true, "", "", "", true},
      {"contact=A;contact=B", true, "", "", "", true},
      {"contact=;contactless=B", true, "", "", "", true},
      {"contact", true, "contact", "contact", "contact", false},  // a reader may be named so
  };
  for (const SettingCase& c : cases) {
    const PcscSetting s = ParsePcscSetting(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(s.enabled, c.enabled);
    EXPECT_EQ(s.contact, c.contact);
    EXPECT_EQ(s.contactless, c.contactless);
    EXPECT_EQ(s.second_contact, c.second_contact);
    EXPECT_EQ(!s.error.empty(), c.refused) << s.error;
  }
}

TEST(PcscSetting, RefusalSaysWhatIsWrong) {
  EXPECT_EQ(ParsePcscSetting("contcat=A").error,
            "MIREQ_PCSC: unknown slot \"contcat\" (contact, contactless, second-contact)");
  EXPECT_EQ(ParsePcscSetting("contact=A;contact=B").error, "MIREQ_PCSC: slot contact named twice");
}

TEST(PcscSetting, ConfValueTakesTheLastLineOfTheKeyAndSkipsComments) {
  const char* text =
      "# readers of this counter\n"
      "MIREQ_PCSC = first\n"
      "OTHER=x\n"
      "  # MIREQ_PCSC=commented\n"
      "MIREQ_PCSC=contact=A;contactless=B\r\n";
  EXPECT_EQ(ConfValue(text, "MIREQ_PCSC"), "contact=A;contactless=B");
  EXPECT_EQ(ConfValue(text, "OTHER"), "x");
  EXPECT_EQ(ConfValue(text, "MIREQ_PCSC_X"), std::nullopt);
  EXPECT_EQ(ConfValue("MIREQ_PCSC\n", "MIREQ_PCSC"), std::nullopt);
}

class ProcessSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of each test's own: ctest runs the tests of this fixture side by side.
    folder_ = std::filesystem::path(::testing::TempDir()) /
              (std::string("pcsc_setting_") +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
    unsetenv("MIREQ_PCSC");
  }
  void TearDown() override {
    unsetenv("MIREQ_PCSC");
    std::filesystem::remove_all(folder_);
  }
  std::string Folder() const { return folder_.string() + "/"; }
  void WriteConf(const std::string& text) { std::ofstream(folder_ / "mireq.conf") << text; }

  std::filesystem::path folder_;
};

TEST_F(ProcessSetting, NoneWithoutVariableOrFile) {
  EXPECT_FALSE(ProcessPcscSetting(Folder()).enabled);
}

TEST_F(ProcessSetting, FileBesideTheModule) {
  WriteConf("MIREQ_PCSC=Reader A\n");
  EXPECT_EQ(ProcessPcscSetting(Folder()).contact, "Reader A");
}

TEST_F(ProcessSetting, EnvironmentWinsEvenWhenEmpty) {
  WriteConf("MIREQ_PCSC=Reader A\n");
  setenv("MIREQ_PCSC", "Reader B", 1);
  EXPECT_EQ(ProcessPcscSetting(Folder()).contact, "Reader B");
  setenv("MIREQ_PCSC", "", 1);
  EXPECT_FALSE(ProcessPcscSetting(Folder()).enabled);
}

}  // namespace
}  // namespace mireq::session
