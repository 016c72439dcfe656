// Dev_Connect and Dev_Disconnect on ID-reader library ports, and binding the library: which
// file, from where, the codes of each caller when the library or an entry is missing, and
// trying again after a failed binding.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "idcard/id_library_read.h"
#include "support/id_library_stand_in.h"

namespace mireq::testing {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

class LibraryConnect : public LibraryTest {};

TEST_F(LibraryConnect, OpensThePortAndAsksForTheSam) {
  ASSERT_EQ(Dev_Connect(1001, '0', 115200), 0);
  EXPECT_THAT(Calls(),
              ElementsAre("sdtapi SDT_OpenPort 1001 = 144", "sdtapi SDT_GetSAMStatus 1001 = 144"));
  EXPECT_TRUE(session::Context().library_port_open);
  EXPECT_EQ(session::PortNumber(), 1001);
  EXPECT_EQ(session::BaudRate(), 115200);
}

TEST_F(LibraryConnect, FailuresAreMinus1UntilAConnectSucceededThenTheLibrarysOwnValue) {
  struct Case {
    const char* switches;
    bool connected_before;
    int result;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"port-not-opening", false, -1, {"sdtapi SDT_OpenPort 1002 = 1"}},
      {"sam-not-ready",
       false,
       -1,
       {"sdtapi SDT_OpenPort 1002 = 144", "sdtapi SDT_GetSAMStatus 1002 = 2"}},
      {"port-not-opening", true, 1, {"sdtapi SDT_OpenPort 1002 = 1"}},
      {"sam-not-ready",
       true,
       2,
       {"sdtapi SDT_OpenPort 1002 = 144", "sdtapi SDT_GetSAMStatus 1002 = 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.switches) + (c.connected_before ? " after a connect" : ""));
    session::Context().library_port_open = c.connected_before;
    Switch(c.switches);
    ClearCalls();
    EXPECT_EQ(Dev_Connect(1002, '0', 9600), c.result);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(session::Context().library_port_open, c.connected_before);
    EXPECT_EQ(session::PortNumber(), 1002) << "stored before anything is tried";
  }
}

TEST_F(LibraryConnect, DisconnectClosesOnlyPorts1001To1016AndPassesTheLibrarysValue) {
  struct Case {
    int port;
    int result;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {1001, 144, {"sdtapi SDT_ClosePort 1001 = 144"}},
      {1016, 144, {"sdtapi SDT_ClosePort 1016 = 144"}},
      {1017, 0, {}},
      {2000, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    ASSERT_EQ(Dev_Connect(c.port, '0', 9600), 0);
    ClearCalls();
    EXPECT_EQ(Dev_Disconnect(), c.result);
    EXPECT_EQ(Calls(), c.calls);
    EXPECT_EQ(session::PortNumber(), -1);
    EXPECT_EQ(session::BaudRate(), -1);
    EXPECT_TRUE(session::Context().library_port_open) << "only the card reads clear it";
  }
}

TEST_F(LibraryConnect, HidPortsTakeTheHidLibraryFile) {
  EXPECT_EQ(session::IdReaderLibraryFile(1001), platform::LibraryFileName("sdtapi"));
  EXPECT_EQ(session::IdReaderLibraryFile(2000), platform::LibraryFileName("sdtapi"));
  EXPECT_EQ(session::IdReaderLibraryFile(2001), platform::LibraryFileName("HID_sdtapi"));
  EXPECT_EQ(session::IdReaderLibraryFile(2016), platform::LibraryFileName("HID_sdtapi"));
  EXPECT_EQ(session::IdReaderLibraryFile(2017), platform::LibraryFileName("sdtapi"));
  EXPECT_EQ(session::IdReaderLibraryFile(3), platform::LibraryFileName("sdtapi"));
}

// Each caller's codes, with the library port 1001 and an empty record path that the card read
// never reaches (its folder check comes first, so it gets a real one).
struct CallerCodes {
  int connect, disconnect, read, info;
};

class LibraryBinding : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // A library stays loaded once bound, and the loader hands it out again for the same path
    // even after the file is gone, so each run (--gtest_repeat too) takes a folder of its own:
    // beside the scratch folder, which is new for each run, so file listings there stay clean.
    folder_ = fs::current_path().string() + "-library";
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    BindFrom(folder_.string() + "/");
    session::Context().port_number = 1001;
  }
  void TearDown() override {
    fs::remove_all(folder_);
    LibraryTest::TearDown();
  }

  // Puts file into the folder under the library's own name.
  void Install(const std::string& file) {
    fs::copy_file(file, folder_ / platform::LibraryFileName("sdtapi"),
                  fs::copy_options::overwrite_existing);
  }

  // The code of each caller, with a fresh binding for each.
  CallerCodes Codes() {
    CallerCodes codes{};
    auto fresh = [&] {
      BindFrom(folder_.string() + "/");
      session::Context().port_number = 1001;
    };
    fresh();
    codes.connect = Dev_Connect(1001, '0', 9600);
    fresh();
    codes.disconnect = Dev_Disconnect();
    fresh();
    auto record = Record("zp.jpg");
    fs::create_directories("zp.jpg");  // a path without a folder part must exist itself
    codes.read = idcard::ReadIdCardThroughLibrary(photos_, record.get(), false, 0, 1);
    fresh();
    std::array<char, 64> text{};
    idcard::IdInfoArgs args;
    codes.info = idcard::GetIdCardInfo(photos_, text, args);
    return codes;
  }

  fs::path folder_;
};

TEST_F(LibraryBinding, NoLibraryGivesEachCallersCodeAndTheNextCallTriesAgain) {
  const CallerCodes codes = Codes();
  EXPECT_EQ(codes.connect, -1006);
  EXPECT_EQ(codes.disconnect, -1006);
  EXPECT_EQ(codes.read, -106);
  EXPECT_EQ(codes.info, -6);
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(session::PortNumber(), 1001) << "a disconnect that cannot bind changes nothing";

  Install(kModuleFolder + platform::LibraryFileName("sdtapi"));
  EXPECT_EQ(Dev_Connect(1001, '0', 9600), 0);
}

TEST_F(LibraryBinding, AMissingEntryGivesEachCallersCode) {
  Install(StandInVariant("SDT_ReadBaseFPMsg"));
  const CallerCodes codes = Codes();
  EXPECT_EQ(codes.connect, -1007);
  EXPECT_EQ(codes.disconnect, -1007);
  EXPECT_EQ(codes.read, -107);
  EXPECT_EQ(codes.info, -7);
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(session::IdLibrary().IsBound());
}

TEST_F(LibraryBinding, TheSamIdentityEntryIsRequiredOnlyByTheReads) {
  Install(StandInVariant("SDT_GetSAMIDToStr"));
  const CallerCodes codes = Codes();
  EXPECT_EQ(codes.connect, 0);
  EXPECT_EQ(codes.disconnect, 144);
  EXPECT_EQ(codes.read, -107);
  EXPECT_EQ(codes.info, -7);
}

}  // namespace
}  // namespace mireq::testing
