#include "listener.h"

#include <algorithm>

#include "http_session.h"
#include "listen_address.h"
#include "peer_user.h"

namespace mireq::bridge::network {
namespace {

TcpEnd EndOf(const tcp::endpoint& endpoint) {
  TcpEnd end;
  end.port = endpoint.port();
  const asio::ip::address address = endpoint.address();
  end.v6 = address.is_v6();
  if (end.v6) {
    end.address = address.to_v6().to_bytes();
  } else {
    const asio::ip::address_v4::bytes_type v4 = address.to_v4().to_bytes();
    std::copy(v4.begin(), v4.end(), end.address.begin());
  }
  return end;
}

bool OwnUsersPeer(const tcp::socket& socket) {
  beast::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return false;
  const tcp::endpoint local = socket.local_endpoint(ec);
  if (ec) return false;
  return PeerAllowed(PeerUserOf(EndOf(peer), EndOf(local)));
}

}  // namespace

void Listener::Admit(tcp::socket socket) {
  beast::error_code ignored;
  // Before anything else: another user's program gets nothing, not even a slot.
  if (!OwnUsersPeer(socket)) {
    socket.close(ignored);
    return;
  }
  const std::optional<ConnectionTable::Admission> admission =
      shared_.table.Admit(shared_.Now(), [this](ConnectionId id) { return shared_.Arriving(id); });
  if (!admission) {
    // Every slot is a paired page's or busy with a call: this one has to try again later.
    socket.close(ignored);
    return;
  }
  if (admission->evicted != 0) shared_.Close(admission->evicted);
  // Answers and progress messages are small writes in a row: without this, Nagle's
  // algorithm and the peer's delayed ACK hold each one back for tens of milliseconds.
  socket.set_option(tcp::no_delay(true), ignored);
  StartHttpSession(shared_, std::move(socket), Slot(shared_, admission->id));
}

tcp::acceptor Bind(asio::io_context& io, const asio::ip::address& address, std::uint16_t port) {
  tcp::endpoint endpoint(address, port);
  tcp::acceptor acceptor(io);
  acceptor.open(endpoint.protocol());
  HoldAddressAlone(acceptor);
  if (address.is_v6()) acceptor.set_option(asio::ip::v6_only(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  return acceptor;
}

}  // namespace mireq::bridge::network
