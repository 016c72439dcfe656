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

int Connect(const std::string& path) {
  sockaddr_un address{};
  if (path.empty() || path.size() >= sizeof address.sun_path) return -1;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads the server's hello; false when it does not come or is not one.
bool ReadHello(int fd, std::size_t& input, std::size_t& output) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kHelloWaitMs) != 1) return false;
  std::array<std::uint8_t, 4> hello{};
  if (::recv(fd, hello.data(), hello.size(), 0) != static_cast<ssize_t>(hello.size())) {
    return false;
  }
  input = hello[0] << 8 | hello[1];
  output = hello[2] << 8 | hello[3];
  return input >= 2 && output >= 2 && input <= kMaxReport && output <= kMaxReport;
}

class SocketDevice final : public HidDevice {
 public:
  explicit SocketDevice(int fd) : fd_(fd) {}
  ~SocketDevice() override { ::close(fd_); }

  HidIo WriteReport(std::span<const std::uint8_t> report) override {
    const ssize_t n = ::send(fd_, report.data(), report.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(report.size())) return HidIo::kOk;
    if (n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)) {
      return HidIo::kNotConnected;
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
    if (ready < 0) return {HidIo::kFailed, 0};
    const ssize_t n = ::recv(fd_, report.data(), report.size(), MSG_TRUNC);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return {HidIo::kNotConnected, 0};
    if (n < 0) return {HidIo::kFailed, 0};
    return {HidIo::kOk, std::min(static_cast<std::size_t>(n), report.size())};
  }

  // poll() consumes nothing: a read that timed out leaves nothing in flight.
  void CancelRead() override {}

 private:
  int fd_;
};

class SocketHost final : public HidHost {
 public:
  explicit SocketHost(std::string path) : path_(std::move(path)) {}

  // The socket stands for one reader with the reader's identifiers.
  std::optional<HidDeviceInfo> Find(std::uint16_t vendor, std::uint16_t product) override {
    if (vendor != 0x0483 || product != 0x5750) return std::nullopt;
    const int fd = Connect(path_);
    if (fd < 0) return std::nullopt;
    HidDeviceInfo info{path_, 0, 0};
    const bool ok = ReadHello(fd, info.input_report_length, info.output_report_length);
    ::close(fd);
    if (!ok) return std::nullopt;
    return info;
  }

  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    const int fd = Connect(path);
    if (fd < 0) return nullptr;
    std::size_t input = 0;
    std::size_t output = 0;
    if (!ReadHello(fd, input, output)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<SocketDevice>(fd);
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<HidHost> MakeSocketHidHost(const std::string& path) {
  return std::make_unique<SocketHost>(path);
}

}  // namespace mireq::platform
