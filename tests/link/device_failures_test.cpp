// Failures of real devices through the real platform code: each keeps its Result code, and the
// thread's last error text names the device, the system's reason and what to do about it. A
// reader that goes away in the middle of a reply ends the wait at once: on the fake clock the
// receivers run on, no budget is spent.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/last_error.h"
#include "link/hid_link.h"
#include "link/receivers.h"
#include "link/serial_link.h"
#include "platform/fake_clock.h"
#include "platform/posix/hid_hosts.h"
#include "support/vanishing_peer.h"

namespace mireq::link {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::filesystem::path Scratch(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) /
         ("device-failures-" + std::to_string(::getpid()) + "-" + name);
}

struct OpenOutcome {
  Result result;
  std::string text;
};

OpenOutcome OpenAs(const std::string& path) {
  SerialLink link;
  ClearLastErrorText();
  const Result result = link.OpenPath(path, 9600);
  return {result, LastErrorText()};
}

// Opens path in a child process that runs as the unprivileged user "nobody" when this one
// runs as root, so a permission the machine's root would override is really refused.
OpenOutcome OpenAsUnprivileged(const std::string& path) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {MIREQ_OK, "pipe failed"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      ::_exit(2);
    }
    const OpenOutcome outcome = OpenAs(path);
    const std::string message = std::to_string(outcome.result) + "|" + outcome.text;
    (void)!::write(pipe_fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string message;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::size_t bar = message.find('|');
  if (bar == std::string::npos) return {MIREQ_OK, "the child could not drop its rights"};
  return {std::stoi(message.substr(0, bar)), message.substr(bar + 1)};
}

TEST(DeviceFailures, OpeningSaysWhichDeviceAndWhy) {
  const std::string forbidden = Scratch("mode-000").string();
  std::ofstream(forbidden) << "x";
  ::chmod(forbidden.c_str(), 0);
  const std::string regular = Scratch("regular-file").string();
  std::ofstream(regular) << "not a port";

  struct Case {
    const char* name;
    std::string path;
    bool unprivileged;
    const char* reason;
    const char* hint;
  };
  const Case cases[] = {
      {"missing path", "/nonexistent/ttyUSB9", false, "No such file or directory (errno 2)",
       "no such device"},
      {"no permission", forbidden, true, "Permission denied (errno 13)", "dialout"},
      {"regular file as port", regular, false, "not a serial device", "not a serial port"},
      {"a device that is no tty", "/dev/null", false, "not a serial device", "not a serial port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenOutcome outcome = c.unprivileged ? OpenAsUnprivileged(c.path) : OpenAs(c.path);
    EXPECT_EQ(outcome.result, MIREQ_E_OPEN_PORT_FAILED);
    EXPECT_THAT(outcome.text,
                AllOf(StartsWith("open " + c.path + ": "), HasSubstr(c.reason), HasSubstr(c.hint)));
  }
  std::filesystem::remove(forbidden);
  std::filesystem::remove(regular);
}

TEST(DeviceFailures, APtyThatHangsUpMidReplyEndsTheWaitAtOnce) {
  testing::VanishingPty pty;
  platform::FakeClock clock;
  SerialLink link(clock);
  ASSERT_EQ(link.OpenPath(pty.path(), 9600), MIREQ_OK);
  const std::array<std::uint8_t, 3> command = {0x02, 0x30, 0x03};
  ASSERT_EQ(link.Write(command), MIREQ_OK);
  // Half of a nibble reply that announces more.
  pty.AnswerInPartAndClose(command.size(), {0x02, '0', '0', '0', '8', '0', '0'});

  ClearLastErrorText();
  std::array<std::uint8_t, 64> reply{};
  std::size_t length = 0;
  const std::int64_t before = clock.NowMs();
  EXPECT_EQ(ReceiveTextFrame(link, 64, reply, length, 20, kStxEtx, kFrameOptions),
            MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(clock.NowMs() - before, 0) << "none of the 20.3 s budget is waited out";
  EXPECT_THAT(LastErrorText(), AllOf(StartsWith("wait " + pty.path() + ": "), HasSubstr("hung up"),
                                     HasSubstr("the reader went away")));

  // The next command opens the device again first; the pty is gone for good, so that fails
  // with the code a failed write always gave, and says so.
  EXPECT_EQ(link.Write(command), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_THAT(LastErrorText(), StartsWith("open " + pty.path() + ": "));
}

TEST(DeviceFailures, AHidSocketClosedMidReplyEndsTheExchangeAtOnce) {
  const std::string path = Scratch("hid.sock").string();
  // The start of a raw frame that announces 256 bytes of body: more than one report holds.
  testing::VanishingHidSocket server(path, {0x02, 0x01, 0x00, 0x00, 0x00, 0x31});
  auto host = platform::MakeSocketHidHost(path);
  platform::FakeClock clock;
  HidLink link(*host, clock);
  const std::array<std::uint8_t, 8> query = {0x02, 0x00, 0x03, 0x31, 0x11, 0x00, 0x20, 0x03};
  std::array<std::uint8_t, 256> reply{};
  std::size_t length = 0;

  ClearLastErrorText();
  const std::int64_t before = clock.NowMs();
  EXPECT_EQ(HidExchange(link, query, reply, length, 20), MIREQ_E_REPLY_TIMEOUT);
  EXPECT_EQ(clock.NowMs() - before, 0) << "none of the 21 s budget is waited out";
  EXPECT_FALSE(link.IsOpen()) << "the next exchange looks for the reader again";
  EXPECT_THAT(LastErrorText(),
              AllOf(StartsWith("read " + path + ": "), HasSubstr("closed the socket"),
                    HasSubstr("the reader went away")));
}

TEST(DeviceFailures, NoHidReaderSaysWhereItLooked) {
  const std::string path = Scratch("no-such.sock").string();
  auto host = platform::MakeSocketHidHost(path);
  HidLink link(*host);
  ClearLastErrorText();
  link.Open();
  EXPECT_FALSE(link.IsOpen());
  EXPECT_THAT(LastErrorText(), AllOf(StartsWith("connect to " + path + ": "),
                                     HasSubstr("(errno 2)"), HasSubstr("no such device")));
}

}  // namespace
}  // namespace mireq::link
