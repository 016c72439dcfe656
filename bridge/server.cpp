#include "server.h"

#include <future>
#include <iostream>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "listener.h"
#include "server_state.h"

namespace mireq::bridge {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using network::Bind;
using network::ConnectionId;
using network::Listener;
using network::Shared;
using tcp = asio::ip::tcp;

// On the network thread: what the sweep does.
void SweepNow(Shared& shared) {
  for (ConnectionId id : shared.table.Expired(shared.Now())) shared.Close(id);
  shared.origin_data.Purge();
}

void ScheduleSweep(Shared& shared, asio::steady_timer& timer) {
  timer.expires_after(shared.options.sweep_interval);
  timer.async_wait([&shared, &timer](beast::error_code ec) {
    if (ec) return;
    SweepNow(shared);
    ScheduleSweep(shared, timer);
  });
}

}  // namespace

struct Server::Impl {
  explicit Impl(ServerOptions options) : shared(std::move(options)) {}
  Shared shared;
  asio::steady_timer sweep_timer{shared.io};
  std::vector<std::shared_ptr<Listener>> listeners;
  std::thread thread;
  bool ipv6 = false;
  bool stopped = false;
};

Server::Server(ServerOptions options, std::unique_ptr<Worker> worker, Pairing& pairing)
    : impl_(std::make_unique<Impl>(std::move(options))) {
  impl_->shared.worker = std::move(worker);
  impl_->shared.pairing = &pairing;
  // An origin the user revoked loses what it still had too.
  OriginData& data = impl_->shared.origin_data;
  pairing.OnRevoke([&data](const std::string& origin) { data.Forget(origin); });
}

Server::~Server() {
  Stop();
  impl_->shared.pairing->OnRevoke({});
}

void Server::Start() {
  Shared& shared = impl_->shared;
  std::optional<tcp::acceptor> bound;
  try {
    bound.emplace(Bind(shared.io, asio::ip::address_v4::loopback(), shared.options.port));
  } catch (const boost::system::system_error& e) {
    // In the standard library's terms, so that the program can tell a taken port by its code.
    if (e.code() == asio::error::address_in_use) {
      throw std::system_error(std::make_error_code(std::errc::address_in_use), e.what());
    }
    throw std::system_error(std::make_error_code(std::errc::io_error), e.what());
  }
  tcp::acceptor v4 = std::move(*bound);
  shared.port = v4.local_endpoint().port();
  impl_->listeners.push_back(std::make_shared<Listener>(shared, std::move(v4)));
  if (shared.options.ipv6) {
    try {
      impl_->listeners.push_back(std::make_shared<Listener>(
          shared, Bind(shared.io, asio::ip::address_v6::loopback(), shared.port)));
      impl_->ipv6 = true;
    } catch (const boost::system::system_error& e) {
      std::cerr << "mireq-bridge: not listening on [::1]: " << e.what() << "\n";
    }
  }
  for (auto& listener : impl_->listeners) listener->Accept();
  if (shared.options.sweep_interval.count() > 0) ScheduleSweep(shared, impl_->sweep_timer);
  impl_->thread = std::thread([&shared] { shared.io.run(); });
}

void Server::Stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  Shared& shared = impl_->shared;
  // The worker first: its last answers still find the network thread running.
  shared.worker->Stop();
  shared.pairing->ExpireAll();
  asio::post(shared.io, [this] {
    impl_->sweep_timer.cancel();
    for (auto& listener : impl_->listeners) listener->Close();
  });
  if (impl_->thread.joinable()) {
    // Give the last answers their turn, then end every session.
    asio::post(impl_->shared.io, [&shared] { shared.io.stop(); });
    impl_->thread.join();
  }
}

void Server::Sweep() {
  std::promise<void> done;
  asio::post(impl_->shared.io, [this, &done] {
    SweepNow(impl_->shared);
    done.set_value();
  });
  done.get_future().wait();
}

std::uint16_t Server::port() const {
  return impl_->shared.port;
}
bool Server::listening_on_ipv6() const {
  return impl_->ipv6;
}
Worker& Server::worker() {
  return *impl_->shared.worker;
}

}  // namespace mireq::bridge
