#include "link/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/receivers.h"
#include "platform/fake_clock.h"
#include "support/scripted_byte_source.h"

namespace mireq::trace {
namespace {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("mireq_trace_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
    std::filesystem::remove(path_);
  }
  void TearDown() override {
    Configure("");
    std::filesystem::remove(path_);
  }
  std::string Log() const {
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Receives one 12-byte reply through a receiver, as the link layer does.
  void ReceiveReply() {
    platform::FakeClock clock;
    testing::ScriptedByteSource port(clock);
    port.Arrive(1, {'N', 'A', 'M', 'E', ' ', 'Z', 'H', 'A', 'N', 'G', ' ', '3'});
    std::vector<std::uint8_t> out(12);
    std::size_t length = 0;
    ASSERT_EQ(link::ReceiveCountedTwoSeconds(port, 12, out, length), MIREQ_OK);
  }

  std::filesystem::path path_;
};

TEST_F(TraceTest, OffUnlessAsked) {
  for (const char* setting : {"", "0"}) {
    Configure(setting);
    EXPECT_FALSE(Enabled()) << setting;
  }
  for (const char* setting : {"1", "full"}) {
    Configure(setting);
    EXPECT_TRUE(Enabled()) << setting;
  }
}

TEST_F(TraceTest, FramesAreLoggedInHexWithDirection) {
  Configure(path_.string());
  const std::uint8_t frame[] = {0x02, 0x30, 0x3A, 0x03};
  Frame("serial", Direction::kSent, frame);
  Frame("hid", Direction::kReceived, frame, "timeout");
  EXPECT_EQ(Log(),
            "mireq serial > 02 30 3A 03 (4 bytes)\n"
            "mireq hid < 02 30 3A 03 (4 bytes) timeout\n");
}

TEST_F(TraceTest, PersonalRepliesShowTheirLengthOnlyUnlessFullIsAsked) {
  struct Case {
    std::string setting;
    bool personal;
    std::string line;
  };
  const Case cases[] = {
      {path_.string(), false, "mireq serial < 4E 41 4D 45 20 5A 48 41 4E 47 20 33 (12 bytes)\n"},
      {path_.string(), true, "mireq serial < (personal data, 12 bytes)\n"},
      {"full:" + path_.string(), true,
       "mireq serial < 4E 41 4D 45 20 5A 48 41 4E 47 20 33 (12 bytes)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting + (c.personal ? " personal" : ""));
    std::filesystem::remove(path_);
    Configure(c.setting);
    if (c.personal) {
      PersonalData scope;
      ReceiveReply();
    } else {
      ReceiveReply();
    }
    EXPECT_EQ(Log(), c.line);
  }
}

TEST_F(TraceTest, CommandsAreShownEvenInsideAPersonalScope) {
  Configure(path_.string());
  PersonalData scope;
  const std::uint8_t command[] = {0x32, 0x50};
  Frame("serial", Direction::kSent, command);
  EXPECT_EQ(Log(), "mireq serial > 32 50 (2 bytes)\n");
}

}  // namespace
}  // namespace mireq::trace
