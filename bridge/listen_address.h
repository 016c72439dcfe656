// How the bridge's listening sockets hold their address against other programs.
#pragma once

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/ip/tcp.hpp>

namespace mireq::bridge {

// Sets the options an acceptor needs before bind: the port is the bridge's alone, and a
// restarted bridge gets it back at once.
void HoldAddressAlone(boost::asio::ip::tcp::acceptor& acceptor);

}  // namespace mireq::bridge
