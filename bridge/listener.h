// Accepts connections on one loopback address: another user's program is turned away at once,
// the others get a slot of the connection table (which may push an older connection out) and an
// HTTP session.
#pragma once

#include <cstdint>
#include <memory>

#include "server_state.h"

namespace mireq::bridge::network {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(Shared& shared, tcp::acceptor acceptor)
      : shared_(shared), acceptor_(std::move(acceptor)) {}

  void Accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted) return;
      if (!ec) {
        self->Admit(std::move(socket));
        return self->Accept();
      }
      // Out of file descriptors, say: trying again at once would only spin.
      self->retry_.expires_after(std::chrono::milliseconds(50));
      self->retry_.async_wait([self](beast::error_code wait_ec) {
        if (!wait_ec) self->Accept();
      });
    });
  }

  void Close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  void Admit(tcp::socket socket);

  Shared& shared_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_{acceptor_.get_executor()};
};

// An acceptor bound to address and port, held alone (listen_address.h), v6 only for ::1.
tcp::acceptor Bind(asio::io_context& io, const asio::ip::address& address, std::uint16_t port);

}  // namespace mireq::bridge::network
