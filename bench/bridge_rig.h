// The local web bridge in this benchmark's process: the simulated reader as the HID device on
// a fake clock, the bridge on a free loopback port allowing one origin, and one WebSocket to it
// that paired itself. Shared by the bridge's benchmark and the soak.
#pragma once

// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "calls.h"
#include "host/control/dispatch_table.h"
#include "pairing.h"
#include "platform/fake_clock.h"
#include "server.h"
#include "session/reader_context.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace mireq::bench {

inline constexpr char kRigOrigin[] = "http://localhost:8000";

class BridgeRig {
 public:
  // load puts the cards the benchmark needs into the simulated reader.
  BridgeRig(const std::function<void(sim::Reader&)>& load, const std::filesystem::path& images) {
    session::ResetReaderContext();
    simulator.WithReader(load);
    hid = std::make_unique<sim::VirtualHid>(simulator, clock);
    session::Hid().Attach(*hid, clock);

    bridge::ServerOptions options;
    options.ipv6 = false;
    options.origins.Add(kRigOrigin);
    options.image_folder = images;
    pairing.OnRequest(
        [this](const bridge::WaitingRequest& request) { pairing.ApproveRequest(request.id); });
    server = std::make_unique<bridge::Server>(
        std::move(options),
        std::make_unique<bridge::Worker>(std::make_unique<control::CMireq_GetCardInfoCtrl>(), 8),
        pairing);
    server->Start();
    namespace asio = boost::asio;
    namespace websocket = boost::beast::websocket;
    ws.next_layer().connect(
        asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), server->port()));
    ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set("Origin", kRigOrigin); }));
    ws.handshake("127.0.0.1:" + std::to_string(server->port()), "/ws");
    token = Exchange({{"id", 0}, {"pair", true}})["token"];
  }
  ~BridgeRig() {
    boost::beast::error_code ignored;
    ws.close(boost::beast::websocket::close_code::normal, ignored);
    server->Stop();
    session::ResetReaderContext();
  }
  BridgeRig(const BridgeRig&) = delete;
  BridgeRig& operator=(const BridgeRig&) = delete;

  // Sends request (with the pairing's token once there is one) and returns the answer,
  // skipping progress messages.
  bridge::Json Exchange(bridge::Json request) {
    if (!token.empty()) request["token"] = token;
    ws.write(boost::asio::buffer(request.dump()));
    for (;;) {
      buffer.consume(buffer.size());
      ws.read(buffer);
      bridge::Json reply = bridge::Json::parse(boost::beast::buffers_to_string(buffer.data()));
      if (!reply.contains("progress")) return reply;
    }
  }

  platform::FakeClock clock;
  sim::Simulator simulator;
  std::unique_ptr<sim::VirtualHid> hid;
  bridge::Pairing pairing;
  std::unique_ptr<bridge::Server> server;
  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws{io};
  boost::beast::flat_buffer buffer;
  std::string token;
};

}  // namespace mireq::bench
