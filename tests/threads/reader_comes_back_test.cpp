// A reader pulled and plugged back under the same name (the pty behind the simulator's
// symlink, the HID socket): the next call after it is back succeeds, with neither a new
// Dev_Connect nor a new process; a call while it is away fails cleanly.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "threads/reader_on_both_links.h"

namespace mireq::testing {
namespace {

constexpr int kCycles = 100;

using ReaderComesBack = ReaderOnBothLinks;

TEST_P(ReaderComesBack, TheNextCallAfterEveryPlugSucceeds) {
  const std::vector<Call> calls = MixedCalls();
  const Call& firmware = calls[0];
  const std::string expected = firmware.run();
  ASSERT_EQ(expected.rfind("0:", 0), 0u) << expected;

  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    Pull();
    // Every other time the program calls while the reader is away.
    if (cycle % 2 == 1) {
      EXPECT_NE(firmware.run(), expected);
    }
    Plug();
    ASSERT_EQ(firmware.run(), expected);
  }
  // The card read, which changes the line's speed on the serial route, works as well.
  const Call& read = calls[1];
  const std::string read_expected = read.run();
  Pull();
  Plug();
  EXPECT_EQ(read.run(), read_expected);
}

std::string LastErrorText() {
  std::array<char, MIREQ_LAST_ERROR_TEXT_SIZE> text{};
  EXPECT_EQ(Mireq_GetLastErrorText(text.data(), static_cast<int>(text.size())), 0);
  return text.data();
}

// Why a call failed is the calling thread's own: another thread's calls meanwhile, which clear
// their own text, leave it as it was.
TEST_P(ReaderComesBack, AThreadsLastErrorTextOutlivesOtherThreadsCalls) {
  const std::vector<Call> calls = MixedCalls();
  const Call& firmware = calls[0];
  const std::string expected = firmware.run();
  Pull();
  ASSERT_NE(firmware.run(), expected);
  const std::string why = LastErrorText();
  ASSERT_NE(why, "");
  Plug();
  std::thread other([&] {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(firmware.run(), expected);
    EXPECT_EQ(LastErrorText(), "");
  });
  other.join();
  EXPECT_EQ(LastErrorText(), why);
}

INSTANTIATE_TEST_SUITE_P(BothLinks, ReaderComesBack, ::testing::Values(Link::kSerial, Link::kHid),
                         [](const auto& info) { return std::string(LinkName(info.param)); });

}  // namespace
}  // namespace mireq::testing
