// The bridge served on a free loopback port, with the simulated reader behind it as the HID
// device (fake clock), and a plain HTTP and WebSocket client that sets Host and Origin as a
// browser (or an attacker's page) would.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calls.h"
#include "pairing.h"
#include "platform/fake_clock.h"
#include "server.h"
#include "sim/virtual_hid.h"
#include "support/simulated_reader.h"

namespace mireq::bridge {

inline constexpr char kAppOrigin[] = "https://app.example";
inline constexpr char kOtherAllowedOrigin[] = "http://localhost:8000";

struct HttpAnswer {
  int status = 0;
  std::optional<std::string> allow_origin;  // Access-Control-Allow-Origin, when sent
  std::string allow_private_network;
  std::string pairing_code;  // from an interim answer, when one came
  std::string body;
  Json json;  // body parsed (null when it is not JSON)
};

// The server's clock: the test moves it while the network thread reads it.
class SteppedClock final : public platform::Clock {
 public:
  std::int64_t NowMs() override { return now_.load(); }
  void SleepMs(std::int64_t ms) override { Advance(ms); }
  void Advance(std::int64_t ms) { now_ += ms; }
  void Advance(std::chrono::milliseconds time) { now_ += time.count(); }

 private:
  std::atomic<std::int64_t> now_{1000};
};

// One HTTP request on a fresh connection to the bridge on port at address (127.0.0.1 when
// empty). An empty host or origin leaves the header out; extra headers are added after them.
HttpAnswer RequestAt(std::uint16_t port, boost::beast::http::verb verb, const std::string& target,
                     const std::string& body, const std::string& origin, const std::string& host,
                     const std::vector<std::pair<std::string, std::string>>& extra = {},
                     const std::string& address = {});

// What a pairing request meets at the bridge.
enum class PairAnswer { kApprove, kDeny, kNone };

class BridgeTest : public mireq::testing::SimulatedReaderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server (SetUp does it with the defaults). The server's time moves only with
  // server_clock_, and its deadlines are checked only by server_->Sweep().
  void StartServer(std::size_t queue_limit = 4, std::size_t max_request = 64 * 1024);
  void StartServer(ServerOptions options, std::size_t queue_limit = 4);
  // The options StartServer uses.
  ServerOptions Options(std::size_t max_request = 64 * 1024);

  std::string Host() const;
  // One HTTP request on a fresh connection. An empty host or origin leaves the header out;
  // extra headers are added after them (a second Host, say).
  HttpAnswer Request(boost::beast::http::verb verb, const std::string& target,
                     const std::string& body, const std::string& origin, const std::string& host,
                     const std::vector<std::pair<std::string, std::string>>& extra = {});
  HttpAnswer Post(const std::string& target, const std::string& body,
                  const std::string& origin = kAppOrigin) {
    return Request(boost::beast::http::verb::post, target, body, origin, Host());
  }
  // The HTTP status a WebSocket upgrade request on /ws gets.
  int UpgradeStatus(const std::string& origin, const std::string& host);
  // Pairs origin over HTTP (approved at the bridge) and returns its token.
  std::string Pair(const std::string& origin = kAppOrigin);
  // Occupies the worker, as a long card read would, until the returned promise is set.
  std::promise<void> HoldWorker();
  // A request carrying the token, over HTTP; the reply's JSON.
  Json Call(Json request, const std::string& token, const std::string& origin = kAppOrigin);

  void PutIdCard(const std::string& fixture);

  // Waits until as many pairing requests wait at the bridge.
  void AwaitWaitingPairings(std::size_t count);

  std::unique_ptr<Server> server_;
  SteppedClock server_clock_;
  Pairing pairing_;
  PairAnswer pair_answer_ = PairAnswer::kApprove;
  int pair_requests_ = 0;
  platform::FakeClock clock_;
  std::unique_ptr<sim::VirtualHid> hid_;
  std::filesystem::path folder_;  // the test's current folder
  std::filesystem::path images_;  // the bridge's image folder
  std::filesystem::path work_;    // the bridge's work folder, the test's current folder
  std::filesystem::path previous_;
};

// A plain connection to the bridge that sends what it is told and can tell whether the bridge
// has closed it.
class RawClient {
 public:
  // receive_buffer: the socket's receive buffer size, when not the system's default.
  explicit RawClient(std::uint16_t port, int receive_buffer = 0);
  void Send(const std::string& bytes);
  // What the bridge sent next (waits a few seconds at most); empty when it closed.
  std::string Receive();
  // True once the bridge has closed the connection (waits for it a few seconds at most, so a
  // bridge that keeps it open fails the test instead of hanging it).
  bool ClosedByBridge();

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_{io_};
};

// A WebSocket client of the bridge.
class WsClient {
 public:
  // Connects and upgrades; false when the bridge refused.
  bool Connect(std::uint16_t port, const std::string& origin, const std::string& host);
  void Send(const Json& message);
  void SendText(const std::string& text);
  // The next message, skipping "waiting" progress (those come by the clock); null when the
  // bridge closed the connection, with the close code in close_code().
  Json Receive();
  int close_code() const { return close_code_; }
  void Close();

 private:
  boost::asio::io_context io_;
  std::optional<boost::beast::websocket::stream<boost::asio::ip::tcp::socket>> ws_;
  boost::beast::flat_buffer buffer_;
  int close_code_ = 0;
};

}  // namespace mireq::bridge
