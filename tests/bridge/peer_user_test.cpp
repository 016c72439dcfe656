// The bridge serves its own user's programs only: the user of a loopback peer from the kernel's
// socket table, and a program of another user refused before anything else looks at it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <cerrno>
#include <string>

#include "bridge/bridge_fixture.h"
#include "peer_user.h"

namespace mireq::bridge {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TcpEnd V4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
  TcpEnd end;
  end.address = {a, b, c, d};
  end.port = port;
  return end;
}

TcpEnd V6Loopback(std::uint16_t port) {
  TcpEnd end;
  end.v6 = true;
  end.address[15] = 1;
  end.port = port;
  return end;
}

TEST(PeerUser, TheOwnerIsReadFromTheLineOfThePeersOwnSocket) {
  // The bridge's own socket (local 9020, far A6C5) belongs to uid 0; the peer's (local A6C5,
  // far 9020) to uid 1001. Ports 36549 and 36896.
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:9020 0100007F:A6C5 01 00000000:00000000 00:00000000 00000000     0        0 "
      "1 1 0 100 0 0 10 0\n"
      "   1: 0100007F:A6C5 0100007F:9020 01 00000000:00000000 00:00000000 00000000  1001        0 "
      "2 1 0 100 0 0 10 0\n";
  const TcpEnd peer = V4(127, 0, 0, 1, 0xA6C5);
  const TcpEnd bridge = V4(127, 0, 0, 1, 0x9020);
  EXPECT_EQ(OwnerInSocketTable(v4, true, peer, bridge), 1001);
  EXPECT_EQ(OwnerInSocketTable(v4, true, bridge, peer), 0);
  EXPECT_EQ(OwnerInSocketTable(v4, true, V4(127, 0, 0, 2, 0xA6C5), bridge), -1);
  EXPECT_EQ(OwnerInSocketTable(v4, true, V4(127, 0, 0, 1, 0xA6C6), bridge), -1);
  EXPECT_EQ(OwnerInSocketTable("", true, peer, bridge), -1);

  // IPv6, and an IPv4 peer on a dual-stack socket (::ffff:127.0.0.1).
  const std::string v6 =
      "  sl  local_address                         remote_address                        st "
      "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000001000000:A6C5 00000000000000000000000001000000:9020 01 "
      "00000000:00000000 00:00000000 00000000  1002        0 3 1 0\n"
      "   1: 0000000000000000FFFF00000100007F:B000 0000000000000000FFFF00000100007F:9020 01 "
      "00000000:00000000 00:00000000 00000000  1003        0 4 1 0\n";
  EXPECT_EQ(OwnerInSocketTable(v6, false, V6Loopback(0xA6C5), V6Loopback(0x9020)), 1002);
  EXPECT_EQ(OwnerInSocketTable(v6, false, V4(127, 0, 0, 1, 0xB000), bridge), 1003);
  // A v4 end is never looked for in the v4 table under a v6 address, nor the reverse.
  EXPECT_EQ(OwnerInSocketTable(v4, true, V6Loopback(0xA6C5), V6Loopback(0x9020)), -1);
}

TEST(PeerUser, AConnectionOfThisProcessIsOfItsOwnUser) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // A plain IPv4 socket, and a dual-stack IPv6 one reaching 127.0.0.1.
  for (const bool dual_stack : {false, true}) {
    SCOPED_TRACE(dual_stack ? "dual-stack" : "IPv4");
    tcp::socket client(io);
    boost::system::error_code ec;
    if (dual_stack) {
      client.open(tcp::v6(), ec);
      if (ec) GTEST_SKIP() << "no IPv6 here";
      client.set_option(asio::ip::v6_only(false));
      client.connect(tcp::endpoint(asio::ip::make_address("::ffff:127.0.0.1"),
                                   acceptor.local_endpoint().port()),
                     ec);
      if (ec) GTEST_SKIP() << "no dual-stack sockets here: " << ec.message();
    } else {
      client.connect(acceptor.local_endpoint());
    }
    tcp::socket served = acceptor.accept();
    const tcp::endpoint peer = served.remote_endpoint();
    TcpEnd peer_end = V4(127, 0, 0, 1, peer.port());
    TcpEnd local_end = V4(127, 0, 0, 1, served.local_endpoint().port());
    EXPECT_EQ(PeerUserOf(peer_end, local_end), PeerUser::kSame);
    // The bridge's own end is a socket of this user too; a port nobody holds is nobody's.
    EXPECT_EQ(PeerUserOf(local_end, peer_end), PeerUser::kSame);
    peer_end.port = static_cast<std::uint16_t>(peer_end.port + 1);
    EXPECT_EQ(PeerUserOf(peer_end, local_end), PeerUser::kNotListed);
    EXPECT_FALSE(PeerAllowed(PeerUser::kNotListed));
  }
}

// What another user's program gets from the bridge: 0 when the bridge closed the connection
// without a byte, 1 when it answered, 2 when it could not be reached or the switch failed, 4
// when the bridge kept the request.
int AsAnotherUser(std::uint16_t port, const std::string& request, uid_t uid) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) ::_exit(2);
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // A bridge that served it would hold the pairing request: that shows as a time-out.
    timeval patience{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    if (n > 0) ::_exit(1);
    ::_exit(n == 0 || errno == ECONNRESET ? 0 : 4);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

TEST_F(BridgeTest, AProgramOfAnotherUserIsRefusedBeforeAnythingElse) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run a child as another user";
  constexpr uid_t kNobody = 65534;
  const std::string pair = "POST /pair HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: " + kAppOrigin +
                           "\r\nContent-Length: 2\r\n\r\n{}";
  EXPECT_EQ(AsAnotherUser(server_->port(), pair, kNobody), 0);
  // Nobody was asked; this user's own program is served as ever.
  EXPECT_EQ(pair_requests_, 0);
  EXPECT_EQ(Pair().size(), 64u);
  EXPECT_EQ(pair_requests_, 1);
}

}  // namespace
}  // namespace mireq::bridge
