#include "sim/hid_socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/clock.h"
#include "sim/virtual_hid.h"

namespace mireq::sim {
namespace {

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A socket left by an earlier run that nobody listens on any more is replaced; any other file
// at the path, or a socket still served, is refused.
void RemoveStaleSocket(const sockaddr_un& address) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at the path is refused below as not being a
  // socket.
  if (::lstat(address.sun_path, &st) != 0) return;
  if (!S_ISSOCK(st.st_mode)) {
    errno = EEXIST;
    Fail("HID socket path exists and is not a socket");
  }
  const int probe = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (probe < 0) Fail("socket");
  const bool served =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  if (served) {
    // Fail() builds its exception from errno, so it has to be set here after the successful
    // connect.
    errno = EADDRINUSE;
    Fail("HID socket path is served by another simulator");
  }
  ::unlink(address.sun_path);
}

}  // namespace

HidSocketServer::HidSocketServer(Simulator& simulator, std::string path)
    : simulator_(simulator), path_(std::move(path)) {
  sockaddr_un address{};
  // Room is kept for the terminating zero, which the zeroed address supplies after the copy.
  if (path_.empty() || path_.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    Fail("HID socket path");
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  RemoveStaleSocket(address);
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (listener_ < 0) Fail("socket");
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 1) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    // close() may change errno, so the cause is saved first and put back for Fail().
    const int error = errno;
    ::close(listener_);
    errno = error;
    Fail("HID socket");
  }
  struct stat bound {};
  if (::lstat(path_.c_str(), &bound) == 0) bound_inode_ = bound.st_ino;
  thread_ = std::thread([this] { Run(); });
}

HidSocketServer::~HidSocketServer() {
  const char stop = 'x';
  // The byte makes the pipe readable, which ends a poll() that may be waiting without a timeout.
  [[maybe_unused]] const auto n = ::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  // Only our own socket: whatever replaced it meanwhile is someone else's.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == bound_inode_) {
    ::unlink(path_.c_str());
  }
}

void HidSocketServer::Run() {
  platform::Clock& clock = platform::SystemClock();
  VirtualHid hid(simulator_, clock);
  int client = -1;
  std::array<std::uint8_t, 4096> report;
  for (;;) {
    int timeout = -1;
    if (client >= 0) {
      while (const auto ready = hid.PopReady(clock.NowMs())) {
        if (::send(client, ready->data(), ready->size(), MSG_NOSIGNAL) < 0) break;
      }
      if (const auto next = hid.NextReadyMs()) {
        timeout = static_cast<int>(std::max<std::int64_t>(0, *next - clock.NowMs()));
      }
    }
    std::array<pollfd, 3> fds = {pollfd{wake_[0], POLLIN, 0}, pollfd{listener_, POLLIN, 0},
                                 pollfd{client, POLLIN, 0}};
    const int ready = ::poll(fds.data(), client >= 0 ? 3 : 2, timeout);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (accepted >= 0) {
        if (client >= 0) ::close(client);
        client = accepted;
        hid.Reset();
        const std::uint8_t hello[] = {0, kHidReportLength, 0, kHidReportLength};
        ::send(client, hello, sizeof hello, MSG_NOSIGNAL);
      }
      continue;
    }
    if (client >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::recv(client, report.data(), report.size(), 0);
      if (n <= 0) {
        ::close(client);
        client = -1;
        continue;
      }
      hid.Write(std::span(report.data(), static_cast<std::size_t>(n)));
      // Nobody reads this device's list of output reports: kept, it grew by every report for
      // as long as the server ran.
      hid.ClearOutputReports();
    }
  }
  if (client >= 0) ::close(client);
}

}  // namespace mireq::sim
