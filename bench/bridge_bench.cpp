// The local web bridge's own cost: calls per second of a method that needs no reader over one
// WebSocket, and an ID card read through the bridge next to the same read called directly on
// a control in the same run (the reader is the simulator's virtual HID device on a fake clock,
// so the reader's own time is nearly nothing and the difference is the bridge's share). And a
// paired page's call while another process holds 500 idle connections to the bridge (args:
// idle sockets, 1 when that process reopens each one the bridge closes), next to none; and
// 2000, more than the bridge has room for, so that it must keep pushing them out.
// Boost 1.74 Asio uses std::exchange without including <utility>.
#include <utility>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge_rig.h"
#include "host/control/dispatch_table.h"
#include "idcard/head_photo.h"
#include "session/reader_context.h"
#include "sim/id_card_state.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
namespace fs = std::filesystem;
using mireq::bridge::Json;

using mireq::bench::kRigOrigin;

// The simulated reader holding the resident ID card behind the bridge; its images go to a
// scratch folder, which is also the working folder.
struct Rig {
  Rig() {
    mireq::sim::VirtualIdCard card;
    std::string error;
    if (!mireq::sim::LoadIdCard(mireq::sim::IdCardFixtureDir() + "/resident_id.card", card,
                                error)) {
      std::abort();
    }
    folder = fs::temp_directory_path() / ("bridge_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder / "images");
    previous = fs::current_path();
    fs::current_path(folder);
    bridge = std::make_unique<mireq::bench::BridgeRig>(
        [&](mireq::sim::Reader& r) { r.state().id.card = card; }, folder / "images");
    if (mireq::session::Context().photo_decoder.Prepare(mireq::idcard::PhotoChain::kSinglePhoto) !=
        0) {
      decoder_ready = false;
    }
  }
  ~Rig() {
    bridge.reset();
    fs::current_path(previous);
    fs::remove_all(folder);
  }

  Json Exchange(Json request) { return bridge->Exchange(std::move(request)); }

  fs::path folder;
  fs::path previous;
  std::unique_ptr<mireq::bench::BridgeRig> bridge;
  bool decoder_ready = true;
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

// Another process holding count idle connections to port: opened before the constructor
// returns, closed when it ends. With reopen, each connection the bridge closes is opened again
// at once, as a program trying to crowd pages out would.
class IdleSocketHolder {
 public:
  IdleSocketHolder(std::uint16_t port, int count, bool reopen) {
    if (count == 0) return;
    // Files enough for both sides: the holder's sockets and the bridge's table in this process.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    int ready[2];
    int stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) std::abort();
    // Everything the child needs is made here: after fork it may not allocate.
    std::vector<pollfd> polls(static_cast<std::size_t>(count) + 1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    child_ = ::fork();
    if (child_ < 0) std::abort();
    if (child_ == 0) {
      // Only its own: a copy of one of the bridge's sockets would keep that connection open.
      for (int fd = 3; fd < 65536; ++fd) {
        if (fd != ready[1] && fd != stop[0]) ::close(fd);
      }
      auto open = [&address] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return fd;
      };
      for (int i = 0; i < count; ++i) polls[i] = {open(), POLLIN, 0};
      polls[count] = {stop[0], POLLIN, 0};
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      for (;;) {
        ::poll(polls.data(), polls.size(), -1);
        if (polls[count].revents != 0) ::_exit(0);
        for (int i = 0; i < count; ++i) {
          if (polls[i].revents == 0) continue;
          // Closed by the bridge (or it answered something): drop it, and maybe open again.
          ::close(polls[i].fd);
          polls[i].fd = reopen ? open() : -1;
        }
      }
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    char byte;
    if (::read(ready[0], &byte, 1) != 1) std::abort();
    ::close(ready[0]);
  }
  ~IdleSocketHolder() {
    if (child_ <= 0) return;
    ::close(stop_);
    ::waitpid(child_, nullptr, 0);
  }
  IdleSocketHolder(const IdleSocketHolder&) = delete;
  IdleSocketHolder& operator=(const IdleSocketHolder&) = delete;

 private:
  pid_t child_ = 0;
  int stop_ = -1;
};

// One paired call on a new HTTP connection, as a page's fetch would make it; null when the
// connection was lost on the way.
Json HttpCall(std::uint16_t port, const std::string& token) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  beast::error_code ec;
  socket.connect(asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (ec) return nullptr;
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  http::request<http::string_body> request{http::verb::post, "/call", 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(http::field::origin, kRigOrigin);
  request.body() =
      Json{{"id", 1}, {"token", token}, {"method", "c_GetDllVersion"}, {"params", Json::array()}}
          .dump();
  request.prepare_payload();
  http::write(socket, request, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!ec) http::read(socket, buffer, response, ec);
  if (ec) return nullptr;
  return Json::parse(response.body(), nullptr, false);
}

void BM_PairedHttpCallBesideIdleSockets(benchmark::State& state) {
  Rig rig;
  IdleSocketHolder holder(rig.bridge->server->port(), static_cast<int>(state.range(0)),
                          state.range(1) != 0);
  // A call whose connection was lost (pushed out before its request was read) counts as lost;
  // a page would have to try again.
  std::int64_t lost = 0;
  for (auto _ : state) {
    Json reply = HttpCall(rig.bridge->server->port(), rig.bridge->token);
    if (reply.is_null()) {
      ++lost;
    } else if (reply["result"] != 0) {
      return state.SkipWithError("call refused");
    }
  }
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_PairedHttpCallBesideIdleSockets)
    ->Args({0, 0})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_PairedWebSocketCallBesideIdleSockets(benchmark::State& state) {
  Rig rig;
  IdleSocketHolder holder(rig.bridge->server->port(), static_cast<int>(state.range(0)),
                          state.range(1) != 0);
  const Json call = {{"id", 1}, {"method", "c_GetDllVersion"}, {"params", Json::array()}};
  for (auto _ : state) {
    Json reply = rig.Exchange(call);
    if (reply["result"] != 0) return state.SkipWithError("call refused");
  }
}
BENCHMARK(BM_PairedWebSocketCallBesideIdleSockets)
    ->Args({0, 0})
    ->Args({500, 0})
    ->Args({500, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
