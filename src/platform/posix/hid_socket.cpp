// A HID device reached through a local socket instead of hidraw: the reader simulator serves
// its virtual HID device this way (mireq-sim --hid-socket PATH), so that programs using the
// shared library can talk HID to it. Chosen only when MIREQ_HID_SIM names the socket.
//
// Wire: a SOCK_SEQPACKET stream of whole reports, report ID first. On connecting, the server
// first sends 4 bytes: input and output report lengths (big-endian 16-bit each).
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/posix/hid_hosts.h"

namespace mireq::platform {
namespace {

constexpr int kHelloWaitMs = 1000;
constexpr std::size_t kMaxReport = 4096;

int Connect(const std::string& path, OsError& error) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = DeviceError(OsCause::kOther, "connect to", path, "not a usable socket path");
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = LastOsError("connect to", path);
    return -1;
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = LastOsError("connect to", path, true);
    // Nobody listens: the simulated reader is not running.
    if (error.code == ECONNREFUSED) error.cause = OsCause::kAbsent;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the server's hello; false when it does not come or is not one.
bool ReadHello(int fd, const std::string& path, std::size_t& input, std::size_t& output,
               OsError& error) {
  error = DeviceError(OsCause::kOther, "connect to", path, "no report lengths from the server");
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kHelloWaitMs) != 1) return false;
  std::array<std::uint8_t, 4> hello{};
  if (::recv(fd, hello.data(), hello.size(), 0) != static_cast<ssize_t>(hello.size())) {
    return false;
  }
  input = hello[0] << 8 | hello[1];
  output = hello[2] << 8 | hello[3];
  if (input < 2 || output < 2 || input > kMaxReport || output > kMaxReport) return false;
  error = {};
  return true;
}

class SocketDevice final : public HidDevice {
 public:
  SocketDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~SocketDevice() override { ::close(fd_); }

  OsError last_error() const override { return error_; }

  HidIo WriteReport(std::span<const std::uint8_t> report) override {
    const ssize_t n = ::send(fd_, report.data(), report.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(report.size())) return HidIo::kOk;
    if (n < 0) {
      error_ = LastOsError("write", path_);
      if (error_.cause == OsCause::kHangUp) return HidIo::kNotConnected;
    } else {
      error_ = DeviceError(OsCause::kOther, "write", path_, "the report went out in part");
    }
    return HidIo::kFailed;
  }

  HidRead ReadReport(std::span<std::uint8_t> report, std::chrono::milliseconds limit) override {
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do {
      ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, limit.count())));
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return {HidIo::kTimedOut, 0};
    if (ready < 0) {
      error_ = LastOsError("read", path_);
      return {HidIo::kFailed, 0};
    }
    const ssize_t n = ::recv(fd_, report.data(), report.size(), MSG_TRUNC);
    if (n == 0) {
      error_ = DeviceError(OsCause::kHangUp, "read", path_, "the other end closed the socket");
      return {HidIo::kNotConnected, 0};
    }
    if (n < 0) {
      const int code = errno;
      error_ = OsErrorOf(code, "read", path_);
      return {code == ECONNRESET ? HidIo::kNotConnected : HidIo::kFailed, 0};
    }
    return {HidIo::kOk, std::min(static_cast<std::size_t>(n), report.size())};
  }

  // poll() consumes nothing: a read that timed out leaves nothing in flight.
  void CancelRead() override {}

 private:
  int fd_;
  std::string path_;
  OsError error_;
};

class SocketHost final : public HidHost {
 public:
  explicit SocketHost(std::string path) : path_(std::move(path)) {}

  // The socket stands for one reader with the reader's identifiers.
  std::optional<HidDeviceInfo> Find(std::uint16_t vendor, std::uint16_t product) override {
    error_ = DeviceError(OsCause::kAbsent, "find", path_, "the simulated reader has other ids");
    if (vendor != 0x0483 || product != 0x5750) return std::nullopt;
    const int fd = Connect(path_, error_);
    if (fd < 0) return std::nullopt;
    HidDeviceInfo info{path_, 0, 0};
    const bool ok =
        ReadHello(fd, path_, info.input_report_length, info.output_report_length, error_);
    ::close(fd);
    if (!ok) return std::nullopt;
    return info;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    const int fd = Connect(path, error_);
    if (fd < 0) return nullptr;
    std::size_t input = 0;
    std::size_t output = 0;
    if (!ReadHello(fd, path, input, output, error_)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<SocketDevice>(fd, path);
  }

  OsError last_error() const override { return error_; }

 private:
  std::string path_;
  OsError error_;
};

}  // namespace

std::unique_ptr<HidHost> MakeSocketHidHost(const std::string& path) {
  return std::make_unique<SocketHost>(path);
}

}  // namespace mireq::platform
