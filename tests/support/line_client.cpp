/*
 * Opens the pty as a non-blocking raw terminal and moves bytes through it, using poll where it has
 * to wait. The constructor sets the speed and then discards stale input, so reading starts with
 * what arrives afterwards. Write returns after the output has drained; Read stops at a byte count
 * or a deadline, and ReadQueued stops as soon as a read brings nothing.
 */
#include "support/line_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace mireq::testing {

namespace {

speed_t SpeedOf(int rate) {
  switch (rate) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B9600;
  }
}

}  // namespace

LineClient::LineClient(const std::string& path, int rate) {
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "open " + path);
  SetRate(rate);
  ::tcflush(fd_, TCIFLUSH);
}

LineClient::~LineClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LineClient::SetRate(int rate) {
  termios tio{};
  ::tcgetattr(fd_, &tio);
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, SpeedOf(rate));
  ::cfsetospeed(&tio, SpeedOf(rate));
  ::tcsetattr(fd_, TCSANOW, &tio);
}

void LineClient::Write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno != EAGAIN) throw std::system_error(errno, std::generic_category(), "write");
    if (n > 0) done += static_cast<std::size_t>(n);
    // A full output buffer gives EAGAIN; wait up to 100 ms for room, then try the rest again.
    if (n <= 0) {
      pollfd p = {fd_, POLLOUT, 0};
      ::poll(&p, 1, 100);
    }
  }
  ::tcdrain(fd_);
}

Bytes LineClient::Read(std::size_t count, std::chrono::milliseconds limit) {
  Bytes out;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (out.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the loop head, where the remaining time is
    // worked out anew.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::uint8_t buffer[512];
    // Never takes more than was asked for: with 600 wanted and 512 read, the next read asks for at
    // most 88 and leaves later bytes queued.
    const std::size_t want = std::min(sizeof buffer, count - out.size());
    const ssize_t n = ::read(fd_, buffer, want);
    if (n > 0) out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

Bytes LineClient::ReadQueued() {
  Bytes out;
  std::uint8_t buffer[512];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

}  // namespace mireq::testing
