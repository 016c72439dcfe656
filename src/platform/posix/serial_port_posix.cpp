#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/serial_port.h"

namespace mireq::platform {
namespace {

// How long a write may take before it counts as failed, like the write time-out the reader's
// Windows driver is given.
constexpr int kWriteTimeoutMs = 5000;

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

bool SpeedFor(int baud, speed_t& speed) {
  switch (baud) {
    case 1200:
      speed = B1200;
      return true;
    case 2400:
      speed = B2400;
      return true;
    case 4800:
      speed = B4800;
      return true;
    case 9600:
      speed = B9600;
      return true;
    case 19200:
      speed = B19200;
      return true;
    case 38400:
      speed = B38400;
      return true;
    case 57600:
      speed = B57600;
      return true;
    case 115200:
      speed = B115200;
      return true;
    case 230400:
      speed = B230400;
      return true;
    case 460800:
      speed = B460800;
      return true;
    case 921600:
      speed = B921600;
      return true;
    default:
      return false;
  }
}

// Raw 8N1 at the requested speed; reads return at once with what is queued. False when the
// terminal refused the settings (errno tells why).
bool Configure(int fd, int baud) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return false;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  speed_t speed;
  if (SpeedFor(baud, speed)) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string SerialPort::DevicePath(int port_number) {
  if (port_number <= 0) return {};
  const std::string name = "MIREQ_COM" + std::to_string(port_number);
  if (const char* path = std::getenv(name.c_str()); path != nullptr && *path != '\0') return path;
  return "/dev/ttyS" + std::to_string(port_number - 1);
}

bool SerialPort::OpenPath(const std::string& path, int baud) {
  Close();
  path_ = path;
  error_ = {};
  // Non-blocking so that neither the open (modem lines) nor a write can hang the caller.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error_ = LastOsError("open", path, true);
    return false;
  }
  if (!isatty(fd)) {
    error_ = DeviceError(OsCause::kNotADevice, "open", path, "not a serial device");
    ::close(fd);
    return false;
  }
  // A terminal that refuses the settings still opens, as it always has; the reason is kept.
  if (!Configure(fd, baud)) error_ = LastOsError("configure", path);
  tcflush(fd, TCIFLUSH);
  handle_ = fd;
  return true;
}

void SerialPort::Close() {
  if (handle_ < 0) return;
  ::close(Fd(handle_));
  handle_ = -1;
}

bool SerialPort::IsOpen() const {
  return handle_ >= 0;
}

std::ptrdiff_t SerialPort::Write(std::span<const std::uint8_t> bytes) {
  if (handle_ < 0) return -1;
  const int fd = Fd(handle_);
  const std::int64_t deadline = NowMs() + kWriteTimeoutMs;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      error_ = LastOsError("write", path_);
      return -1;
    }
    const std::int64_t left = deadline - NowMs();
    if (left <= 0) {
      error_ = DeviceError(OsCause::kOther, "write", path_, "the device took no more bytes");
      break;
    }
    pollfd pfd{fd, POLLOUT, 0};
    if (::poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
      error_ = LastOsError("write", path_);
      return -1;
    }
  }
  // Wait until the bytes are on the line; never flush output (it would drop them).
  while (tcdrain(fd) != 0 && errno == EINTR) {
  }
  return static_cast<std::ptrdiff_t>(done);
}

std::size_t SerialPort::BytesQueued() {
  if (handle_ < 0) return 0;
  int queued = 0;
  if (::ioctl(Fd(handle_), FIONREAD, &queued) != 0 || queued < 0) return 0;
  return static_cast<std::size_t>(queued);
}

std::ptrdiff_t SerialPort::ReadQueued(std::span<std::uint8_t> into) {
  if (handle_ < 0) return -1;
  if (into.empty()) return 0;
  for (;;) {
    const ssize_t n = ::read(Fd(handle_), into.data(), into.size());
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error_ = LastOsError("read", path_);
    return -1;
  }
}

void SerialPort::PurgeInput() {
  if (handle_ >= 0) tcflush(Fd(handle_), TCIFLUSH);
}

WaitResult SerialPort::WaitReadable(std::int64_t timeout_ms) {
  if (handle_ < 0) return WaitResult::kError;
  if (timeout_ms < 0) timeout_ms = 0;
  pollfd pfd{Fd(handle_), POLLIN, 0};
  const int ready = ::poll(&pfd, 1, static_cast<int>(std::min<std::int64_t>(timeout_ms, 1 << 30)));
  if (ready < 0) {
    if (errno == EINTR) return WaitResult::kTimeout;
    error_ = LastOsError("wait", path_);
    return WaitResult::kError;
  }
  if (ready == 0) return WaitResult::kTimeout;
  // A hung-up port also reports POLLIN (a read would not block: it fails). Bytes that came
  // before the hang-up are read first; only an empty hung-up port is done with.
  if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    if (BytesQueued() > 0) return WaitResult::kReadable;
    const char* what = (pfd.revents & POLLHUP)   ? "the device hung up (POLLHUP)"
                       : (pfd.revents & POLLERR) ? "the device reported an error (POLLERR)"
                                                 : "the port is no longer valid (POLLNVAL)";
    error_ = DeviceError(OsCause::kHangUp, "wait", path_, what);
    return WaitResult::kHangUp;
  }
  return WaitResult::kReadable;
}

}  // namespace mireq::platform
