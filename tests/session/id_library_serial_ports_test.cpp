// Reads through the ID-reader library on COM port numbers, with the simulated reader on a pty
// as COM3: what happens to the serial link before and after the library has the port, the
// baud step, the extension-port switch and the success beep.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "idcard/id_library_read.h"
#include "support/id_library_stand_in.h"
#include "support/simulated_reader.h"

namespace mireq::testing {
namespace {

using ::testing::ElementsAre;

class LibraryOnComPorts : public LibraryTestOn<SimulatedReaderTest> {
 protected:
  std::vector<std::string> HeardHandlers() {
    std::vector<std::string> handlers;
    for (const sim::Event& e : Heard()) {
      handlers.push_back(e.handler.empty() ? sim::FamilyName(e.family) : e.handler);
    }
    return handlers;
  }
};

TEST_F(LibraryOnComPorts, ACardReadGivesTheSerialLinkBackOnCom1To15) {
  ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  ASSERT_TRUE(session::Serial().IsOpen());
  auto record = Record("zp/head.jpg");
  ASSERT_EQ(idcard::ReadIdCardThroughLibrary(photos_, record.get(), false, 0, 1), 0);
  EXPECT_THAT(
      Calls(),
      ElementsAre("sdtapi SDT_GetCOMBaud 3 = 144", "sdtapi SDT_SetCOMBaud 3 115200 9600 = 144",
                  "sdtapi SDT_OpenPort 3 = 144", "sdtapi SDT_GetSAMStatus 3 = 144",
                  "sdtapi SDT_StartFindIDCard 3 = 159", "sdtapi SDT_SelectIDCard 3 = 144",
                  "sdtapi SDT_ReadBaseMsg 3 = 144", "sdtapi SDT_ClosePort 3 = 144"));
  EXPECT_TRUE(session::Serial().IsOpen()) << "opened again for COM3";
  EXPECT_STREQ(record->cardID, "110101199001051239");
}

TEST_F(LibraryOnComPorts, Port16HasItsLibraryPortClosedInsteadOfTheSerialLinkReopened) {
  session::Context().port_number = 16;
  auto record = Record("zp/head.jpg");
  ASSERT_EQ(idcard::ReadIdCardThroughLibrary(photos_, record.get(), false, 0, 1), 0);
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_EQ(calls[0], "sdtapi SDT_GetCOMBaud 16 = 144") << "the baud step runs";
  EXPECT_EQ(calls[7], "sdtapi SDT_ClosePort 16 = 144");
  EXPECT_EQ(calls[8], "sdtapi SDT_ClosePort 16 = 144");
  EXPECT_FALSE(session::Serial().IsOpen());
}

TEST_F(LibraryOnComPorts, GetIDCardInfoSwitchesToTheExtensionPortAndBeepsAfterTheRead) {
  ASSERT_EQ(Dev_Connect(kComPort, 'A', 9600), 0);
  reader().ClearRecording();
  std::vector<char> text(MIREQ_ID_INFO_SIZE);
  ASSERT_EQ(GetIDCardInfo(text.data(), 0, 0, 0, ""), 0);
  EXPECT_EQ(std::string(text.data(), 2), "N|");
  // The switch before the library takes the port, the beep after it gave the port back.
  EXPECT_THAT(HeardHandlers(), ElementsAre("ext-switch", "beep"));
  EXPECT_TRUE(session::Serial().IsOpen());
  EXPECT_EQ(CallsOf("SDT_SetCOMBaud"), 1);
}

TEST_F(LibraryOnComPorts, GetIDCardInfoWithoutACardNeitherBeepsNorLosesTheLink) {
  ASSERT_EQ(Dev_Connect(kComPort, '0', 9600), 0);
  reader().ClearRecording();
  RemoveCard();
  std::vector<char> text(MIREQ_ID_INFO_SIZE);
  EXPECT_EQ(GetIDCardInfo(text.data(), 0, 0, 0, ""), -2);
  EXPECT_THAT(HeardHandlers(), ElementsAre());
  EXPECT_TRUE(session::Serial().IsOpen()) << "opened again at the end";
}

TEST_F(LibraryOnComPorts, AComPortThatDoesNotOpenForTheBeepIsMinus1) {
  session::Context().port_number = 0;  // a port number no serial link opens on
  std::vector<char> text(MIREQ_ID_INFO_SIZE, '\x7F');
  EXPECT_EQ(GetIDCardInfo(text.data(), 0, 0, 0, ""), -1);
  EXPECT_EQ(CallsOf("SDT_ReadBaseMsg"), 1);
  EXPECT_EQ(text[0], '\x7F');
}

}  // namespace
}  // namespace mireq::testing
