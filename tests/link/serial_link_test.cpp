// The serial link against a real pty: what the reader side sees on the wire.
#include "link/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/receivers.h"

namespace mireq::link {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// The reader's end of a pty; the link opens the other end as COM kPort.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
  }
  ~Pty() { CloseMaster(); }
  const std::string& path() const { return path_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  void Send(const ByteVec& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the link has written: at least count bytes (bytes written to a pty reach the master
  // a little later, whatever the writer drained), then whatever else has come by then. Gives up
  // after a few seconds, a guard against hanging rather than a time being tested.
  ByteVec Received(std::size_t count = 0) {
    ByteVec all;
    std::uint8_t buffer[256];
    for (int waits = 0; all.size() < count && waits < 500; ++waits) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 10) != 1 || !(pfd.revents & POLLIN)) continue;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) all.insert(all.end(), buffer, buffer + n);
    }
    pollfd pfd{master_, POLLIN, 0};
    while (poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN)) {
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      all.insert(all.end(), buffer, buffer + n);
    }
    return all;
  }
  termios Settings() const {
    termios tio{};
    tcgetattr(master_, &tio);
    return tio;
  }

 private:
  int master_ = -1;
  std::string path_;
};

constexpr int kPort = 37;

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("MIREQ_COM37", pty_.path().c_str(), 1); }
  void TearDown() override { unsetenv("MIREQ_COM37"); }

  Pty pty_;
  SerialLink link_;
};

TEST_F(SerialLinkTest, OpenRefusesBadNumbersAndMissingDevices) {
  struct Case {
    const char* name;
    int port;
    const char* path;  // for MIREQ_COM<port>, or nullptr
    Result result;
    bool still_open;  // a bad number is refused before the open link is touched
  };
  const Case cases[] = {
      {"port 0", 0, nullptr, MIREQ_E_BAD_PORT_NUMBER, true},
      {"negative port", -5, nullptr, MIREQ_E_BAD_PORT_NUMBER, true},
      {"no such device", 38, "/nonexistent/tty", MIREQ_E_OPEN_PORT_FAILED, false},
      {"not a serial device", 38, "/dev/null", MIREQ_E_OPEN_PORT_FAILED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
    if (c.path != nullptr) setenv("MIREQ_COM38", c.path, 1);
    EXPECT_EQ(link_.Open(c.port, 9600), c.result);
    EXPECT_EQ(link_.IsOpen(), c.still_open);
    // From a closed link, every failure leaves it closed.
    link_.Close();
    EXPECT_EQ(link_.Open(c.port, 9600), c.result);
    EXPECT_FALSE(link_.IsOpen());
    unsetenv("MIREQ_COM38");
  }
}

TEST_F(SerialLinkTest, OpenAppliesRaw8N1AtTheRequestedSpeed) {
  ASSERT_EQ(link_.Open(kPort, 115200), MIREQ_OK);
  const termios tio = pty_.Settings();
  EXPECT_EQ(cfgetospeed(&tio), B115200);
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  // Reopening at another speed closes the old handle first.
  ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
  const termios again = pty_.Settings();
  EXPECT_EQ(cfgetospeed(&again), B9600);
}

TEST_F(SerialLinkTest, WriteChecksInOrderAndSendsExactBytes) {
  const std::uint8_t frame[] = {0x02, 0x30, 0x03, 0x0D, 0x0A, 0x11, 0x13, 0xFF};
  EXPECT_EQ(link_.Write(nullptr, 0), MIREQ_E_PORT_NOT_OPEN) << "closed comes first";
  EXPECT_EQ(link_.Write(frame, 3), MIREQ_E_PORT_NOT_OPEN);
  ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
  EXPECT_EQ(link_.Write(nullptr, 0), MIREQ_OK) << "count 0 comes before the null check";
  EXPECT_EQ(link_.Write(nullptr, 3), MIREQ_E_NULL_POINTER);
  EXPECT_TRUE(pty_.Received().empty());
  // Control characters go through untouched (no flow control, no CR/LF mapping). Anything the
  // refused writes had sent would arrive first and show here.
  ASSERT_EQ(link_.Write(frame, sizeof frame), MIREQ_OK);
  EXPECT_EQ(pty_.Received(sizeof frame), ByteVec(std::begin(frame), std::end(frame)));
}

TEST_F(SerialLinkTest, WritesAreNeverDroppedFromTheOutput) {
  ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
  // The reader side reads nothing in between: an output flush at a write would lose the first.
  ASSERT_EQ(link_.WriteExtensionPortSwitch('B'), MIREQ_OK);
  const std::uint8_t command[] = {0x02, 0x31, 0x03};
  ASSERT_EQ(link_.Write(command, sizeof command), MIREQ_OK);
  EXPECT_EQ(pty_.Received(6), ByteVec({0x1B, 0x25, 0x42, 0x02, 0x31, 0x03}));
}

TEST_F(SerialLinkTest, ExtensionPortSwitchOnlyForAToSmallK) {
  ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
  for (char c : {'0', '@', 'l', '\0'}) EXPECT_EQ(link_.WriteExtensionPortSwitch(c), MIREQ_OK);
  EXPECT_TRUE(pty_.Received().empty());
  // Anything the refused letters had sent would arrive first and show here.
  ASSERT_EQ(link_.WriteExtensionPortSwitch('k'), MIREQ_OK);
  EXPECT_EQ(pty_.Received(3), ByteVec({0x1B, 0x25, 'k'}));
}

TEST_F(SerialLinkTest, WriteThrowsAwayStaleInput) {
  ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
  const ByteVec stale = {0x02, '0', '0', '0', '2', '5', '5', '5', '5', '0', '0', 0x03};
  pty_.Send(stale);
  const std::uint8_t command[] = {0x02, 0x30, 0x03};
  ASSERT_EQ(link_.Write(command, sizeof command), MIREQ_OK);
  const ByteVec reply = {0x02, '0', '0', '0', '2', '0', '0', '0', '0', '0', '0', 0x03};
  pty_.Send(reply);
  std::vector<std::uint8_t> out(64);
  std::size_t length = 0;
  ASSERT_EQ(ReceiveTextFrame(link_, out.size(), out, length, 1, kStxEtx, kFrameOptions), MIREQ_OK);
  EXPECT_EQ(std::string(out.begin(), out.begin() + length), "0002000000");
}

TEST_F(SerialLinkTest, FailedWriteClosesTheLink) {
  ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
  pty_.CloseMaster();  // the reader is gone: writes fail
  const std::uint8_t command[] = {0x02, 0x30, 0x03};
  EXPECT_EQ(link_.Write(command, sizeof command), MIREQ_E_OPEN_PORT_FAILED);
  EXPECT_FALSE(link_.IsOpen());
  EXPECT_EQ(link_.Write(command, sizeof command), MIREQ_E_PORT_NOT_OPEN);
}

TEST_F(SerialLinkTest, CloseIsIdempotent) {
  link_.Close();
  ASSERT_EQ(link_.Open(kPort, 9600), MIREQ_OK);
  link_.Close();
  link_.Close();
  EXPECT_FALSE(link_.IsOpen());
  std::vector<std::uint8_t> out(16);
  std::size_t length = 0;
  EXPECT_EQ(ReceiveCounted(link_, 4, out, length, 1), MIREQ_E_PORT_NOT_OPEN);
}

TEST(SerialPortPath, ComNumbersMapToTtySUnlessTheEnvironmentSaysOtherwise) {
  unsetenv("MIREQ_COM3");
  EXPECT_EQ(platform::SerialPort::DevicePath(1), "/dev/ttyS0");
  EXPECT_EQ(platform::SerialPort::DevicePath(3), "/dev/ttyS2");
  EXPECT_EQ(platform::SerialPort::DevicePath(0), "");
  setenv("MIREQ_COM3", "/dev/ttyUSB0", 1);
  EXPECT_EQ(platform::SerialPort::DevicePath(3), "/dev/ttyUSB0");
  unsetenv("MIREQ_COM3");
}

}  // namespace
}  // namespace mireq::link
