// Mireq_GetLastErrorText as an integrator calls it: the reason of the thread's last failure
// below the protocol, cleared by the next call, with the buffer rules of every export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <thread>

#include "Mireq_GetCardInfo.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string LastErrorText() {
  char text[MIREQ_LAST_ERROR_TEXT_SIZE];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(Mireq_GetLastErrorText(text, sizeof text), 0);
  return text;
}

class LastErrorText_ : public ::testing::Test {
 protected:
  void SetUp() override { setenv("MIREQ_COM41", "/nonexistent/ttyUSB41", 1); }
  void TearDown() override {
    Dev_Disconnect();
    unsetenv("MIREQ_COM41");
  }
};

TEST_F(LastErrorText_, NamesTheDeviceAndReasonOfAFailedConnectUntilTheNextCall) {
  EXPECT_EQ(Dev_Connect(41, '0', 9600), MIREQ_E_OPEN_PORT_FAILED) << "the code is unchanged";
  EXPECT_THAT(LastErrorText(), StartsWith("open /nonexistent/ttyUSB41: No such file or directory"));
  // Reading it does not clear it; the next call of the module does.
  EXPECT_THAT(LastErrorText(), HasSubstr("no such device"));
  char version[32];
  ASSERT_EQ(GetDllVersion(version), 0);
  EXPECT_EQ(LastErrorText(), "");
}

TEST_F(LastErrorText_, EachThreadHasItsOwn) {
  EXPECT_EQ(Dev_Connect(41, '0', 9600), MIREQ_E_OPEN_PORT_FAILED);
  std::string seen_elsewhere = "unset";
  std::thread([&] { seen_elsewhere = LastErrorText(); }).join();
  EXPECT_EQ(seen_elsewhere, "");
  EXPECT_THAT(LastErrorText(), HasSubstr("/nonexistent/ttyUSB41"));
}

TEST_F(LastErrorText_, BufferRules) {
  EXPECT_EQ(Dev_Connect(41, '0', 9600), MIREQ_E_OPEN_PORT_FAILED);
  const std::string text = LastErrorText();
  const int needed = static_cast<int>(text.size()) + 1;
  EXPECT_EQ(Mireq_GetLastErrorText(nullptr, 64), MIREQ_E_NULL_POINTER);
  char buffer[MIREQ_LAST_ERROR_TEXT_SIZE];
  for (int size : {0, -1, needed - 1}) {
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(Mireq_GetLastErrorText(buffer, size), MIREQ_E_BUFFER_TOO_SMALL) << size;
    EXPECT_EQ(buffer[0], 'x') << "nothing is written when it does not fit";
  }
  std::memset(buffer, 'x', sizeof buffer);
  ASSERT_EQ(Mireq_GetLastErrorText(buffer, needed), MIREQ_OK);
  EXPECT_EQ(std::string(buffer), text);
}

}  // namespace
