#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "peer_user.h"

namespace mireq::bridge {
namespace {

constexpr long long kNotFound = -1;
constexpr long long kNoAnswer = -2;  // the kernel's socket diagnostics are not there

// The owner of one socket, looked up by its four-tuple in the kernel (sock_diag): one question,
// whatever the number of connections, where reading /proc/net/tcp costs a line per socket.
long long OwnerByDiagnostics(const TcpEnd& peer, const TcpEnd& local, int family) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return kNoAnswer;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& request = message.request;
  request.sdiag_family = static_cast<std::uint8_t>(family);
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = htons(peer.port);
  request.id.idiag_dport = htons(local.port);
  auto put = [family](const TcpEnd& end, __be32* into) {
    if (family == AF_INET) {
      std::memcpy(into, end.address.data(), 4);
    } else if (end.v6) {
      std::memcpy(into, end.address.data(), 16);
    } else {
      auto* bytes = reinterpret_cast<std::uint8_t*>(into);
      bytes[10] = 0xff;
      bytes[11] = 0xff;
      std::memcpy(bytes + 12, end.address.data(), 4);
    }
  };
  put(peer, request.id.idiag_src);
  put(local, request.id.idiag_dst);
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  timeval patience{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  long long owner = kNoAnswer;
  if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) == static_cast<ssize_t>(sizeof message)) {
    alignas(nlmsghdr) char answer[8192];
    const ssize_t n = ::recv(fd, answer, sizeof answer, 0);
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer);
    if (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) && NLMSG_OK(header, static_cast<unsigned>(n))) {
      if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
          header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        owner = static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid;
      } else if (header->nlmsg_type == NLMSG_ERROR &&
                 header->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
        owner = error == ENOENT ? kNotFound : kNoAnswer;
      }
    }
  }
  ::close(fd);
  return owner;
}

long long OwnerByTable(const TcpEnd& peer, const TcpEnd& local, bool v4_table) {
  std::ifstream in(v4_table ? "/proc/net/tcp" : "/proc/net/tcp6");
  if (!in) return kNotFound;
  const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return OwnerInSocketTable(table, v4_table, peer, local);
}

}  // namespace

PeerUser PeerUserOf(const TcpEnd& peer, const TcpEnd& local) {
  // An IPv4 peer's socket may be an IPv6 one (dual-stack): look in both families.
  for (const bool v4 : {true, false}) {
    if (v4 && peer.v6) continue;
    long long uid = OwnerByDiagnostics(peer, local, v4 ? AF_INET : AF_INET6);
    if (uid == kNoAnswer) uid = OwnerByTable(peer, local, v4);
    if (uid < 0) continue;
    return uid == static_cast<long long>(::geteuid()) ? PeerUser::kSame : PeerUser::kOther;
  }
  return PeerUser::kNotListed;
}

bool PeerAllowed(PeerUser user) {
  return user == PeerUser::kSame;
}

}  // namespace mireq::bridge
