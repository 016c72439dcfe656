#include "listen_address.h"

#include <winsock2.h>

namespace mireq::bridge {

void HoldAddressAlone(boost::asio::ip::tcp::acceptor& acceptor) {
  // With SO_REUSEADDR, Windows lets another program bind the same address and port over the
  // bridge's and take the pages' requests; exclusive use forbids that. Lingering connections do
  // not keep a restarted listener from its port there.
  acceptor.set_option(
      boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true));
}

}  // namespace mireq::bridge
