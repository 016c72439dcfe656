// The local web bridge's own cost: calls per second of a method that needs no reader over one
// WebSocket, and an ID card read through the bridge next to the same read called directly on
// a control in the same run (the reader is the simulator's virtual HID device on a fake clock,
// so the reader's own time is nearly nothing and the difference is the bridge's share).
// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calls.h"
#include "host/control/dispatch_table.h"
#include "idcard/head_photo.h"
#include "link/reader_context.h"
#include "pairing.h"
#include "platform/fake_clock.h"
#include "server.h"
#include "sim/id_card_state.h"
#include "sim/simulator.h"
#include "sim/virtual_hid.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace fs = std::filesystem;
using mireq::bridge::Json;

constexpr char kOrigin[] = "http://localhost:8000";

// The simulated reader as the HID device, the bridge on a free port, and one paired WebSocket.
struct Rig {
  Rig() {
    mireq::link::ResetReaderContext();
    mireq::sim::VirtualIdCard card;
    std::string error;
    if (!mireq::sim::LoadIdCard(mireq::sim::IdCardFixtureDir() + "/resident_id.card", card,
                                error)) {
      std::abort();
    }
    simulator.WithReader([&](mireq::sim::Reader& r) { r.state().id.card = card; });
    hid = std::make_unique<mireq::sim::VirtualHid>(simulator, clock);
    mireq::link::Hid().Attach(*hid, clock);
    if (mireq::PhotoDecoder::ForProcess().Prepare(mireq::PhotoChain::kSinglePhoto) != 0) {
      decoder_ready = false;
    }
    folder = fs::temp_directory_path() / ("bridge_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "images");
    previous = fs::current_path();
    fs::current_path(folder);

    mireq::bridge::ServerOptions options;
    options.ipv6 = false;
    options.origins.Add(kOrigin);
    options.image_folder = folder / "images";
    pairing.OnRequest([this](const std::string& origin) { pairing.Approve(origin); });
    server = std::make_unique<mireq::bridge::Server>(
        std::move(options),
        std::make_unique<mireq::bridge::Worker>(
            std::make_unique<mireq::control::CMireq_GetCardInfoCtrl>(), 8),
        pairing);
    server->Start();
    ws.next_layer().connect(
        asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), server->port()));
    ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& request) { request.set("Origin", kOrigin); }));
    ws.handshake("127.0.0.1:" + std::to_string(server->port()), "/ws");
    token = Exchange({{"id", 0}, {"pair", true}})["token"];
  }
  ~Rig() {
    beast::error_code ignored;
    ws.close(websocket::close_code::normal, ignored);
    server->Stop();
    fs::current_path(previous);
    fs::remove_all(folder);
    mireq::link::ResetReaderContext();
  }

  // Sends request and returns the answer, skipping progress messages.
  Json Exchange(Json request) {
    if (!token.empty()) request["token"] = token;
    ws.write(asio::buffer(request.dump()));
    for (;;) {
      buffer.consume(buffer.size());
      ws.read(buffer);
      Json reply = Json::parse(beast::buffers_to_string(buffer.data()));
      if (!reply.contains("progress")) return reply;
    }
  }

  mireq::platform::FakeClock clock;
  mireq::sim::Simulator simulator;
  std::unique_ptr<mireq::sim::VirtualHid> hid;
  bool decoder_ready = true;
  fs::path folder;
  fs::path previous;
  mireq::bridge::Pairing pairing;
  std::unique_ptr<mireq::bridge::Server> server;
  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws{io};
  beast::flat_buffer buffer;
  std::string token;
};

void BM_WebSocketGetDllVersion(benchmark::State& state) {
  Rig rig;
  const Json call = {{"id", 1}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};
  for (auto _ : state) {
    Json reply = rig.Exchange(call);
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WebSocketGetDllVersion)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IdCardReadDirect(benchmark::State& state) {
  Rig rig;
  if (!rig.decoder_ready) return state.SkipWithError("photo decoder missing");
  mireq::control::CMireq_GetCardInfoCtrl control;
  const fs::path head = rig.folder / "images" / "head.jpg";
  const std::vector<mireq::control::Variant> args = {mireq::control::Variant::Text(head.string()),
                                                     mireq::control::Variant::I4(1),
                                                     mireq::control::Variant::I4(1)};
  const auto dispid = *mireq::control::DispIdOfName("c_IDCardReadInfo");
  for (auto _ : state) {
    mireq::control::Variant result;
    mireq::control::Invoke(control, dispid, mireq::control::kMethod, args, &result);
    if (result.integer() != 0) return state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_IdCardReadDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_IdCardReadThroughBridge(benchmark::State& state) {
  Rig rig;
  if (!rig.decoder_ready) return state.SkipWithError("photo decoder missing");
  const Json call = {{"id", 1}, {"method", "c_IDCardReadInfo"}, {"params", {"", 1, 1}}};
  for (auto _ : state) {
    Json reply = rig.Exchange(call);
    if (reply["result"] != 0) return state.SkipWithError("read failed");
  }
}
BENCHMARK(BM_IdCardReadThroughBridge)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
