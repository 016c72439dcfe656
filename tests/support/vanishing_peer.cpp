/*
 * Acts as a link's far end and hangs up partway through a reply, stamping the time just before the
 * close so that a caller can measure the delay. The pty half runs on the caller's thread and
 * serves one exchange. The socket half runs Serve() on its own thread from constructor to
 * destructor, giving a short answer on each connection that sends something; closed_at_ is atomic
 * there because the two threads share it.
 */
#include "support/vanishing_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace mireq::testing {

VanishingPty::VanishingPty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  path_ = ptsname(master_);
}

VanishingPty::~VanishingPty() {
  if (master_ >= 0) ::close(master_);
}

void VanishingPty::AnswerInPartAndClose(std::size_t count, const std::vector<std::uint8_t>& part) {
  std::size_t seen = 0;
  std::uint8_t buffer[256];
  // A guard against hanging, not a time being tested.
  for (int waits = 0; seen < count && waits < 500; ++waits) {
    pollfd p{master_, POLLIN, 0};
    // A silent poll costs 10 ms, so 500 of them give up after about 5 seconds.
    if (::poll(&p, 1, 10) != 1 || !(p.revents & POLLIN)) continue;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) seen += static_cast<std::size_t>(n);
  }
  if (!part.empty()) (void)!::write(master_, part.data(), part.size());
  closed_at_ = std::chrono::steady_clock::now();
  ::close(master_);
  // Keeps the destructor from closing this descriptor number again, when it may already belong to
  // something else.
  master_ = -1;
}

VanishingHidSocket::VanishingHidSocket(std::string path, std::vector<std::uint8_t> part,
                                       std::size_t report_length)
    : path_(std::move(path)), part_(std::move(part)), report_length_(report_length) {
  ::unlink(path_.c_str());
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 4) != 0) {
    ::close(listener_);
    listener_ = -1;
    return;
  }
  // Started last, since Serve() uses listener_ at once.
  thread_ = std::thread([this] { Serve(); });
}

VanishingHidSocket::~VanishingHidSocket() {
  // Shutdown makes the blocked accept fail, so Serve() returns and the join can finish; the
  // descriptor is closed only after that.
  if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  ::unlink(path_.c_str());
}

// One connection at a time: the host's search connects and leaves, then the link's own
// connection writes its command and is answered in part.
void VanishingHidSocket::Serve() {
  for (;;) {
    const int peer = ::accept(listener_, nullptr, nullptr);
    if (peer < 0) return;
    const auto length = static_cast<std::uint8_t>(report_length_);
    const std::uint8_t hello[4] = {0, length, 0, length};
    ::send(peer, hello, sizeof hello, MSG_NOSIGNAL);
    std::vector<std::uint8_t> report(report_length_);
    const ssize_t n = ::recv(peer, report.data(), report.size(), 0);
    if (n > 0) {
      std::fill(report.begin(), report.end(), 0);
      // Byte 0 stays zero: with 65-byte reports, a 3-byte part fills bytes 1 to 3, and one over 64
      // bytes is cut.
      std::copy_n(part_.begin(), std::min(part_.size(), report.size() - 1), report.begin() + 1);
      ::send(peer, report.data(), report.size(), MSG_NOSIGNAL);
      closed_at_ = std::chrono::steady_clock::now();
    }
    ::close(peer);
  }
}

}  // namespace mireq::testing
