// Whether the program at the other end of a loopback connection runs as the bridge's own user.
// Every local program reaches 127.0.0.1, those of the machine's other users included (a
// terminal server, a shared counter PC): the bridge serves its own user's programs only. Linux:
// the kernel names the user of the peer's socket (sock_diag, one lookup by the connection's
// addresses; /proc/net/tcp and tcp6 where that is missing);
// Windows: the extended TCP table names the peer's process, whose token names its user.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace mireq::bridge {

// One end of a TCP connection. An IPv4 address is in the first four bytes.
struct TcpEnd {
  bool v6 = false;
  std::array<std::uint8_t, 16> address{};
  std::uint16_t port = 0;
};

enum class PeerUser {
  kSame,       // the bridge's own user
  kOther,      // another user
  kUnknown,    // the peer's process is known but not its user (see PeerAllowed)
  kNotListed,  // the system lists no such connection (see PeerAllowed)
};

// Whether the bridge serves a peer of that kind. Linux lists every live socket of every user, so
// only kSame is served. Windows: every peer but kOther (a process of another user, or one this
// user may not open); the table names no Windows process for a native program under Wine (the
// Linux test driver), which is let through.
bool PeerAllowed(PeerUser user);

// peer: the other program's end of the connection; local: the bridge's end.
PeerUser PeerUserOf(const TcpEnd& peer, const TcpEnd& local);

// Linux: the user id owning the socket whose own end is peer and whose far end is local, from
// the text of /proc/net/tcp (v4 = true) or /proc/net/tcp6; -1 when no line matches. An IPv4
// peer may be in tcp6 too, as an IPv4-mapped address (a dual-stack socket).
long long OwnerInSocketTable(std::string_view table, bool v4_table, const TcpEnd& peer,
                             const TcpEnd& local);

}  // namespace mireq::bridge
