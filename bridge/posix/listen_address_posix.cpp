#include "listen_address.h"

namespace mireq::bridge {

void HoldAddressAlone(boost::asio::ip::tcp::acceptor& acceptor) {
  // A restarted bridge binds at once although connections of the last one linger in TIME_WAIT;
  // Linux still lets no second program listen on the same address and port.
  acceptor.set_option(boost::asio::socket_base::reuse_address(true));
}

}  // namespace mireq::bridge
